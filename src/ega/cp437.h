#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The character that a code page 437 byte shows on the screen (0x01-0x1F and 0x7F are the
// symbols the display draws for them; 0x00 is an empty cell, shown as a space).
char32_t Cp437Glyph(std::uint8_t code);
// The same character as UTF-8.
std::string Cp437GlyphUtf8(std::uint8_t code);
// The byte of code page 437 for a character, if it has one; control characters map to
// themselves.
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch);
// Code page 437 text as UTF-8; control characters stay themselves.
std::string Cp437ToUtf8(std::string_view text);

struct Utf8Char {
  char32_t ch = 0;
  std::size_t length = 0;  // 0: not valid UTF-8
};
// The one UTF-8 sequence starting at text[at], strictly: no overlong forms, no surrogates, nothing
// above U+10FFFF, nothing cut short.
Utf8Char DecodeUtf8(std::string_view text, std::size_t at);

}  // namespace kv
