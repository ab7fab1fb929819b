// Reads one input as the text of a number and checks the reader against what it promises and
// against the C library: a finite value of the number the text begins with, correctly rounded,
// the largest double of its sign beyond the range, and only the characters it counts matter.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pc/text_number.h"

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string WithoutWhitespace(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (!IsWhite(c)) kept += c;
  }
  return kept;
}

// Says which promise an input broke, for whoever reproduces it.
[[noreturn]] void Fail(const char* broken) {
  std::fprintf(stderr, "text_number_fuzz: %s\n", broken);
  std::abort();
}

double Saturated(double value) { return std::isinf(value) ? std::copysign(DBL_MAX, value) : value; }

// The value of a number's text, whitespace removed, by another route: strtod for the decimal
// form ("D" is the exponent letter "E" there) and for long hexadecimal numbers, exact integer
// arithmetic for the rest; NaN for a long octal number, which has no other route.
double Reference(std::string_view number) {
  bool negative = false;
  std::string_view rest = number;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  const std::string sign = negative ? "-" : "";
  if (rest.empty() || rest[0] != '&') {
    std::string decimal(rest);
    for (char& c : decimal) {
      if (c == 'd' || c == 'D') c = 'e';
    }
    return Saturated(std::strtod((sign + decimal).c_str(), nullptr));
  }
  rest.remove_prefix(1);
  int radix = 8;
  if (!rest.empty() && (rest[0] == 'h' || rest[0] == 'H')) {
    radix = 16;
    rest.remove_prefix(1);
  } else if (!rest.empty() && (rest[0] == 'o' || rest[0] == 'O')) {
    rest.remove_prefix(1);
  }
  const std::size_t first = rest.find_first_not_of('0');
  const std::string_view digits = first == rest.npos ? std::string_view() : rest.substr(first);
  const std::size_t max_digits = radix == 16 ? 16 : 21;  // what fits 64 bits
  if (digits.size() <= max_digits) {
    const std::uint64_t value =
        digits.empty() ? 0 : std::strtoull(std::string(digits).c_str(), nullptr, radix);
    const double magnitude = static_cast<double>(value);  // rounds to nearest, ties to even
    return negative ? -magnitude : magnitude;
  }
  if (radix == 16) {
    return Saturated(std::strtod((sign + "0x" + std::string(digits)).c_str(), nullptr));
  }
  return std::nan("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double value = kv::TextToNumber(text);
  const std::size_t length = kv::NumberLength(text);

  if (!std::isfinite(value)) Fail("the value is not finite");
  if (length > size) Fail("the length is beyond the text");
  if (length == 0 && value != 0.0) Fail("a value without a number");
  if (length > 0 && IsWhite(text[length - 1])) Fail("whitespace after the number is counted");

  // Only the counted characters matter, and without their whitespace they read the same.
  const std::string_view number = text.substr(0, length);
  if (kv::TextToNumber(number) != value || kv::NumberLength(number) != length) {
    Fail("the characters after the number matter");
  }
  const std::string compact = WithoutWhitespace(number);
  if (kv::TextToNumber(compact) != value || kv::NumberLength(compact) != compact.size()) {
    Fail("whitespace inside the number matters");
  }

  // A sign in front negates a number that has none.
  const std::size_t start = text.find_first_not_of(" \t\n\r");
  if (length > 0 && text[start] != '+' && text[start] != '-') {
    const std::string negated = "-" + std::string(text);
    if (kv::TextToNumber(negated) != -value || kv::NumberLength(negated) != length + 1) {
      Fail("a minus sign does not negate");
    }
  }

  if (length > 0) {
    const double reference = Reference(compact);
    if (!std::isnan(reference) && reference != value) {
      Fail("the value differs from the C library's");
    }
  }

  // Rounding halves to even is what the default floating-point rounding mode does.
  if (kv::RoundHalfEven(value) != std::nearbyint(value)) {
    Fail("rounding is not to nearest, halves to even");
  }

  // An answer to a numeric question is a finite single-precision value, or an overflow.
  const kv::NumberItem item = kv::ParseNumberItem(text);
  switch (item.verdict) {
    case kv::NumberItemVerdict::kNumber:
      if (!std::isfinite(item.value)) Fail("an answer is not finite");
      if (text.find_first_not_of(' ') != text.npos &&
          (length == 0 || text.substr(length).find_first_not_of(' ') != text.npos)) {
        Fail("a number answer with more than blanks after it");
      }
      break;
    case kv::NumberItemVerdict::kOverflow:
      if (std::fabs(value) <= FLT_MAX) Fail("an overflow of a value that fits");
      break;
    case kv::NumberItemVerdict::kNotANumber:
      if (item.value != 0.0f) Fail("a refused answer has a value");
      break;
  }

  // The one item of a typed line is never longer than the line.
  if (const auto line_item = kv::LineItem(text); line_item && line_item->size() > size) {
    Fail("the item is longer than the line");
  }
  return 0;
}
