#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv {

// Keys in the order they are typed, packed into one byte string: a key without a character code
// takes two bytes and begins with a zero byte, every other key is one byte. A long replay thus
// costs a byte or two a key.
class KeyStream {
 public:
  KeyStream() = default;
  KeyStream(std::initializer_list<std::string> keys) {
    for (const std::string& key : keys) Append(key);
  }
  void Append(std::string_view key) { bytes_.append(key); }
  bool AtEnd() const { return next_ >= bytes_.size(); }
  // The next key; the caller checks AtEnd first.
  std::string Next() {
    const std::size_t length = bytes_[next_] == '\0' ? 2 : 1;
    std::string key = bytes_.substr(next_, length);
    next_ += length;
    return key;
  }
  // Every key left, for tests and tools.
  std::vector<std::string> Keys() const {
    KeyStream copy = *this;
    std::vector<std::string> keys;
    while (!copy.AtEnd()) keys.push_back(copy.Next());
    return keys;
  }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

struct ReplayError {
  int line = 0;  // 1-based line of the script
  std::string message;
};

// The keys a replay script types, in order, as the program's key texts (host.h).
std::variant<KeyStream, ReplayError> ParseReplay(std::string_view utf8_script);

}  // namespace kv
