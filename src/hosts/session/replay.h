#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pc/key.h"

namespace kv {

struct ReplayError {
  int line = 0;  // 1-based line of the script
  std::string message;
};

// Reads more of a script: up to size bytes into buffer; 0 at its end. Throws HostFailure when
// the script cannot be read.
using ReplayReader = std::function<std::size_t(char* buffer, std::size_t size)>;

class ReplaySource;

// Keys in the order they are typed. Clock readings stand between the keys: a reading is due once
// every key before it has been taken, and due readings answer the program's clock in order.
// A streamed script is parsed a piece at a time as its keys are taken, so that a long replay
// costs the same memory as a short one.
class KeyStream {
 public:
  KeyStream() = default;
  KeyStream(std::initializer_list<Key> keys) {
    for (const Key key : keys) Append(key);
  }
  // The keys of a script as they are read; name is for messages ("stdin", the path). An error
  // found on the way throws HostFailure ("NAME:LINE: MESSAGE", exit status 2) when it is reached.
  // keys: how many it types in all, when the script was counted beforehand (CheckReplay).
  static KeyStream Streamed(ReplayReader reader, std::string name,
                            std::optional<std::uint64_t> keys = std::nullopt);

  void Append(Key key) { Push(key); }
  void AppendClock(double seconds) { clocks_.push_back({parsed_, seconds}); }
  // No key left; readings may still be due.
  bool AtEnd() {
    if (next_ < keys_.size()) return false;
    // Most streams are held whole: one that is done is checked at every key after it.
    if (source_ == nullptr && !failure_) return true;
    return !ReadAhead();
  }
  // Every key and every reading taken: nothing left to give, ever.
  bool Spent() const {
    return next_ == keys_.size() && source_ == nullptr && !failure_ && clocks_.empty();
  }
  // The next key; the caller checks AtEnd first.
  Key Next() {
    ++taken_;
    return keys_[next_++];
  }
  // The first due reading not yet taken, or nullopt when none is due.
  std::optional<double> TakeClock();
  // Every key left, for tests and tools (of a stream held in memory).
  std::vector<std::string> Keys() const;
  // How many keys the stream types in all, taken or not, when that is known: always for one held
  // in memory, for a streamed script when it was counted.
  std::optional<std::uint64_t> KeyCount() const {
    if (source_ == nullptr && !failure_) return taken_ + (keys_.size() - next_);
    return counted_;
  }

 private:
  friend std::variant<KeyStream, ReplayError> ParseReplay(std::string_view utf8_script);
  struct ClockReading {
    std::uint64_t at = 0;  // the keys typed before it
    double seconds = 0.0;
  };

  void Push(Key key) {
    keys_.push_back(key);
    ++parsed_;
  }
  // Parses on until a key is left to take or the script ends; false at its end.
  bool ReadAhead();

  std::vector<Key> keys_;  // parsed; those from next_ on are not taken yet
  std::size_t next_ = 0;
  std::uint64_t parsed_ = 0;  // keys parsed so far, for the readings between them
  std::uint64_t taken_ = 0;
  std::deque<ClockReading> clocks_;
  std::shared_ptr<ReplaySource> source_;  // null: every key is in keys_
  std::optional<std::string> failure_;    // a bad item met, due once the keys before it are taken
  std::optional<std::uint64_t> counted_;  // the keys of a streamed script, counted beforehand
};

// The keys a replay script types, in order, as the program's key texts (pc/key.h), with its
// clock readings.
std::variant<KeyStream, ReplayError> ParseReplay(std::string_view utf8_script);
// Reads a whole script and keeps nothing: the first error, or nullopt when it is good; keys, if
// given, is set to the number of keys the script types.
std::optional<ReplayError> CheckReplay(const ReplayReader& reader, std::uint64_t* keys = nullptr);

// The script text that types a key: a line end for Enter, "{Up}" for a named key, "{{" for "{",
// the character that code page 437 shows for any other byte. Empty for a key no script can type.
std::string ReplayText(std::string_view key);
// The same for every key, looked up: for the record, which writes one a key.
class RecordedTexts {
 public:
  static const RecordedTexts& Get();
  const std::string& Of(Key key) const {
    // The byte of a one-byte key; 256 + the scan code of a two-byte one.
    if (key.Size() == 1) return texts_[static_cast<unsigned char>(key[0])];
    if (key.Size() == 2 && key[0] == '\0') return texts_[256 + static_cast<unsigned char>(key[1])];
    return texts_[512];
  }

 private:
  RecordedTexts();
  std::vector<std::string> texts_;
};
// The script item of a clock reading, with the digits that give back exactly this value.
std::string ClockItem(double seconds);

}  // namespace kv
