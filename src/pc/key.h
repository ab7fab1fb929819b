#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kv {

// One key as it travels from the host to the program: a text of code page 437 bytes, one byte
// for a key with a character code, a zero byte and the scan code for a key without one. Held by
// value, at most two bytes, so that handing a key on copies a word and never allocates. The
// empty key means none.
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

// The keys that the hosts and the replay scripts name.
namespace keys {
inline constexpr Key kEnter{"\r"};
inline constexpr Key kBackspace{"\b"};
inline constexpr Key kTab{"\t"};
inline constexpr Key kEsc{"\x1b"};
inline constexpr Key kUp{std::string_view("\0H", 2)};
inline constexpr Key kDown{std::string_view("\0P", 2)};
inline constexpr Key kLeft{std::string_view("\0K", 2)};
inline constexpr Key kRight{std::string_view("\0M", 2)};
inline constexpr Key kHome{std::string_view("\0G", 2)};
inline constexpr Key kEnd{std::string_view("\0O", 2)};
inline constexpr Key kPgUp{std::string_view("\0I", 2)};
inline constexpr Key kPgDn{std::string_view("\0Q", 2)};
inline constexpr Key kIns{std::string_view("\0R", 2)};
inline constexpr Key kDel{std::string_view("\0S", 2)};
// F1 … F10 are scan codes 0x3B … 0x44, F11 and F12 are 0x85 and 0x86.
constexpr Key FunctionKey(int n) {
  const char code[2] = {'\0', static_cast<char>(n <= 10 ? 0x3A + n : 0x85 + (n - 11))};
  return Key(std::string_view(code, 2));
}
// Ctrl+Break. Not a key the program ever reads: the screen turns it into a BreakRequest.
inline constexpr Key kBreak{std::string_view("\0\xff", 2)};
}  // namespace keys

}  // namespace kv
