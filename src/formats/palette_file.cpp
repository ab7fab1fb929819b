/*
 * Writes the first 16 palette entries as lines of text and parses such text back. ReadPalette
 * moves one cursor through the bytes, taking for each number the leading blanks, the field and
 * then a single separator; text after the 16th is not looked at.
 */
#include "formats/palette_file.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "pc/text_number.h"

namespace kv {

namespace {

bool EndsNumber(std::uint8_t ch) { return ch == ',' || ch == ' ' || ch == '\r' || ch == '\n'; }

}  // namespace

std::string PaletteText(const PaletteTable& palette) {
  std::string text;
  for (std::size_t i = 0; i < kPaletteNumbers; ++i) {
    char number[32];
    // Seven significant digits at most, without trailing zeros: 63 is written as 63 and 0.5 as
    // 0.5.
    std::snprintf(number, sizeof number, "%.7G", static_cast<double>(palette[i]));
    text += number;
    text += "\r\n";
  }
  return text;
}

std::optional<PaletteNumbers> ReadPalette(std::span<const std::uint8_t> text) {
  PaletteNumbers numbers{};
  std::size_t at = 0;
  for (float& number : numbers) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\n')) ++at;
    if (at == text.size()) return std::nullopt;
    const std::size_t start = at;
    while (at < text.size() && !EndsNumber(text[at])) ++at;
    const std::string field(text.begin() + static_cast<std::ptrdiff_t>(start),
                            text.begin() + static_cast<std::ptrdiff_t>(at));
    const double value = TextToNumber(field);
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with values too large for a float.
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return std::nullopt;
    number = static_cast<float>(value);
    // One separator follows: blanks, then a comma or a line end (CR LF counting as one).
    while (at < text.size() && text[at] == ' ') ++at;
    // Taking just one separator keeps an empty field countable: in 1,,2 the second number is read
    // from empty text.
    if (at < text.size() && (text[at] == ',' || text[at] == '\n')) {
      ++at;
    } else if (at < text.size() && text[at] == '\r') {
      ++at;
      if (at < text.size() && text[at] == '\n') ++at;
    }
  }
  return numbers;
}

}  // namespace kv
