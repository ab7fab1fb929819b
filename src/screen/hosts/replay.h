#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv {

// Keys in the order they are typed, packed into one byte string: a key without a character code
// takes two bytes and begins with a zero byte, every other key is one byte. A long replay thus
// costs a byte or two a key. Clock readings stand between the keys: a reading is due once every
// key before it has been taken, and due readings answer the program's clock in order.
class KeyStream {
 public:
  KeyStream() = default;
  KeyStream(std::initializer_list<std::string> keys) {
    for (const std::string& key : keys) Append(key);
  }
  void Append(std::string_view key) { bytes_.append(key); }
  void AppendClock(double seconds) { clocks_.push_back({bytes_.size(), seconds}); }
  // No key left; readings may still be due.
  bool AtEnd() const { return next_ >= bytes_.size(); }
  // The next key; the caller checks AtEnd first.
  std::string Next() {
    const std::size_t length = bytes_[next_] == '\0' ? 2 : 1;
    std::string key = bytes_.substr(next_, length);
    next_ += length;
    return key;
  }
  // The first due reading not yet taken, or nullopt when none is due.
  std::optional<double> TakeClock() {
    if (next_clock_ >= clocks_.size() || clocks_[next_clock_].at > next_) return std::nullopt;
    return clocks_[next_clock_++].seconds;
  }
  // Every key left, for tests and tools.
  std::vector<std::string> Keys() const {
    KeyStream copy = *this;
    std::vector<std::string> keys;
    while (!copy.AtEnd()) keys.push_back(copy.Next());
    return keys;
  }

 private:
  struct ClockReading {
    std::size_t at = 0;  // where in bytes_ it stands
    double seconds = 0.0;
  };

  std::string bytes_;
  std::size_t next_ = 0;
  std::vector<ClockReading> clocks_;
  std::size_t next_clock_ = 0;
};

struct ReplayError {
  int line = 0;  // 1-based line of the script
  std::string message;
};

// The keys a replay script types, in order, as the program's key texts (host.h), with its clock
// readings.
std::variant<KeyStream, ReplayError> ParseReplay(std::string_view utf8_script);

// The script text that types a key: a line end for Enter, "{Up}" for a named key, "{{" for "{",
// the character that code page 437 shows for any other byte. Empty for a key no script can type.
std::string ReplayText(std::string_view key);
// The script item of a clock reading, with the digits that give back exactly this value.
std::string ClockItem(double seconds);

}  // namespace kv
