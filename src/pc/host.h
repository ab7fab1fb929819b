#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "disk/disk_key.h"
#include "disk/file_system.h"
#include "pc/key.h"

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
