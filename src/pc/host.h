#pragma once

#include <cassert>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "disk/disk_key.h"
#include "disk/file_system.h"

namespace kv {

// The shown page as the host sees it: 640 × 350 colour numbers, row by row.
struct Frame {
  static constexpr int kRows = 350;
  struct Rows {
    int top = 0;
    int bottom = -1;  // none when below top
  };

  const std::uint8_t* pixels = nullptr;
  // Changes whenever the shown picture may have changed, so a host redraws only then.
  std::uint64_t generation = 0;
  // The rows that may have changed since the host last took them: kept by the screen, taken by
  // a host that redraws only what changed. They may hold more than changed, never less.
  mutable Rows dirty{0, kRows - 1};

  // Rows top to bottom of the shown page may have changed; clipped to the page.
  void Changed(int top, int bottom) {
    top = top < 0 ? 0 : top;
    bottom = bottom >= kRows ? kRows - 1 : bottom;
    if (top < dirty.top) dirty.top = top;
    if (bottom > dirty.bottom) dirty.bottom = bottom;
    ++generation;
  }
  void ChangedAll() { Changed(0, kRows - 1); }
  // The rows changed since the last call, for the host; the frame then counts afresh.
  Rows TakeDirty() const {
    const Rows rows = dirty;
    dirty = {kRows, -1};
    return rows;
  }
};

// Keys reach the program as texts of code page 437 bytes: one byte for a key with a character
// code, a zero byte and the scan code for a key without one.
namespace keys {
inline const std::string kEnter = "\r";
inline const std::string kBackspace = "\b";
inline const std::string kTab = "\t";
inline const std::string kEsc = "\x1b";
inline const std::string kUp{"\0H", 2};
inline const std::string kDown{"\0P", 2};
inline const std::string kLeft{"\0K", 2};
inline const std::string kRight{"\0M", 2};
inline const std::string kHome{"\0G", 2};
inline const std::string kEnd{"\0O", 2};
inline const std::string kPgUp{"\0I", 2};
inline const std::string kPgDn{"\0Q", 2};
inline const std::string kIns{"\0R", 2};
inline const std::string kDel{"\0S", 2};
// F1 … F10 are scan codes 0x3B … 0x44, F11 and F12 are 0x85 and 0x86.
inline std::string FunctionKey(int n) {
  const int code = n <= 10 ? 0x3A + n : 0x85 + (n - 11);
  return std::string{'\0', static_cast<char>(code)};
}
// Not a key the program ever sees: the screen turns it into a BreakRequest.
inline const std::string kBreak{"\0\xff", 2};
}  // namespace keys

// One key as it travels from the host to the program: its text (above), at most two bytes, held
// by value so that handing a key on copies a word and never allocates. The empty key means none.
class Key {
 public:
  constexpr Key() = default;
  constexpr Key(std::string_view text)  // NOLINT(google-explicit-constructor): keys are texts
      : code_(Code(text)) {}
  constexpr Key(const char* text) : Key(std::string_view(text)) {}  // NOLINT
  Key(const std::string& text) : Key(std::string_view(text)) {}     // NOLINT

  constexpr std::size_t Size() const { return code_ & 0xFFu; }
  constexpr bool Empty() const { return code_ == 0; }
  constexpr char operator[](std::size_t at) const {
    return static_cast<char>((code_ >> (8 * (at + 1))) & 0xFFu);
  }
  std::string Text() const {
    std::string text;
    for (std::size_t at = 0; at < Size(); ++at) text += (*this)[at];
    return text;
  }
  friend constexpr bool operator==(Key a, Key b) { return a.code_ == b.code_; }
  friend std::ostream& operator<<(std::ostream& out, Key key) {
    for (std::size_t at = 0; at < key.Size(); ++at) {
      const auto byte = static_cast<unsigned char>(key[at]);
      if (byte >= 0x20 && byte < 0x7F) {
        out << static_cast<char>(byte);
      } else {
        out << "\\x"
            << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
      }
    }
    return out;
  }

 private:
  // The length in the low byte, then the bytes: equal keys have equal codes.
  static constexpr std::uint32_t Code(std::string_view text) {
    assert(text.size() <= 2);
    std::uint32_t code = static_cast<std::uint32_t>(text.size());
    for (std::size_t at = 0; at < text.size() && at < 2; ++at) {
      code |= std::uint32_t{static_cast<unsigned char>(text[at])} << (8 * (at + 1));
    }
    return code;
  }

  std::uint32_t code_ = 0;
};

namespace keys {
inline constexpr Key kBreakKey{std::string_view("\0\xff", 2)};
}  // namespace keys

// What the program is doing, for a host that names it (the window's title).
enum class ProgramMode { kStarting, kDrawing, kToolMode };

// The PC the program runs on: display, keyboard, speaker, clock, disk and the length of a pause.
// The screen facility is the only caller.
class Host {
 public:
  virtual ~Host() = default;

  // The screen hands over the frame it keeps up to date; nullptr when it goes away.
  virtual void AttachFrame(const Frame* frame) = 0;
  // The next key typed, or the empty key when none is waiting. May wait for an event while the
  // frame shows nothing new and no key is waiting (the window does, to stay idle); returns at
  // once when a key is waiting. Throws HostStop to end the run.
  virtual Key PollKey() = 0;
  // Waits for the next key. Throws HostStop to end the run.
  virtual Key WaitKey() = 0;
  // Discards the keys typed but not yet read.
  virtual void FlushKeys() = 0;
  // A counted pause of empty steps: 30 µs a step in the window, no time headless.
  virtual void Pause(long steps) = 0;
  // Waits for a sounding tone to end, starts this one and returns.
  virtual void Tone(int hertz, double seconds) = 0;
  // The time of day in seconds since midnight, with its fraction.
  virtual double Clock() = 0;
  // Text the program prints (code page 437); "\n" where it ends a line.
  virtual void Transcribe(std::string_view text) = 0;
  // The program has begun start-up or entered a mode. Changes nothing the program sees.
  virtual void ModeEntered(ProgramMode mode) { static_cast<void>(mode); }
  // The file system the disk stands on (disk/disk.h): where the program's files are read and
  // written.
  virtual FileSystem& Files() = 0;
  // The key that signs the disk's journals (disk/disk_key.h). A host that keeps one for the
  // user returns it here, so that a save cut short is recovered by the next run.
  virtual const DiskKey& JournalKey() { return ProcessDiskKey(); }
  // The running program's own executable file, which the restart after a full-screen save
  // starts again; empty when the host does not know it.
  virtual std::string ProgramPath() const { return {}; }
};

}  // namespace kv
