#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The value of the number a text begins with, 0 when it begins with none. Whitespace before and
// inside the number is skipped; "&H" and "&O" (or "&" and an octal digit) begin hexadecimal and
// octal integers. A value beyond the range of a double gives the largest double of its sign.
double TextToNumber(std::string_view text);
// How many characters of the text its leading number uses (0 when there is none), whitespace
// before and inside it included, after it not, so that a caller can tell whether anything but
// blanks follows it.
std::size_t NumberLength(std::string_view text);

// Rounds to the nearest integer, halves to the even neighbour.
double RoundHalfEven(double value);

// The one item a typed line holds, or nullopt when the line holds more than one
// (a comma after an unquoted item, anything but blanks after a quoted one).
std::optional<std::string> LineItem(std::string_view line);

enum class NumberItemVerdict { kNumber, kNotANumber, kOverflow };
struct NumberItem {
  NumberItemVerdict verdict = NumberItemVerdict::kNotANumber;
  float value = 0.0f;
};
// Judges an item for a numeric answer: a number followed by nothing but blanks; empty gives 0.
NumberItem ParseNumberItem(std::string_view item);

}  // namespace kv
