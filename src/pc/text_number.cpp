#include "pc/text_number.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace kv {

namespace {

// Enough significant digits to round any decimal correctly; further digits only count as sticky.
constexpr std::size_t kMaxDecimalDigits = 800;
// Beyond these decimal exponents of the leading digit the result is certain without converting.
constexpr std::int64_t kMaxDecimalPoint = 310;
constexpr std::int64_t kMinDecimalPoint = -330;
// An exponent field is clamped here; far past both limits above, so clamping changes nothing.
constexpr std::int64_t kExponentClamp = 1'000'000'000;
// More significant bits than this lie beyond the range of a double.
constexpr std::size_t kMaxIntegerBits = 1024;
// The float rounding of a value this large or larger is infinity: halfway from FLT_MAX to 2^128.
constexpr double kFloatOverflow = 0x1p128 - 0x1p103;

struct Scanned {
  double value = 0.0;
  std::size_t length = 0;  // 0: the text begins with no number
};

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

int HexDigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the text one significant character at a time, stepping over whitespace, which may stand
// before and anywhere inside a number.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // The next significant character, '\0' at the end.
  char Peek() {
    while (pos_ < text_.size() && IsWhite(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  // Takes the character Peek returned; the number now ends after it.
  void Take() {
    ++pos_;
    end_ = pos_;
  }
  std::size_t End() const { return end_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

double Saturate(double value) {
  if (std::isinf(value)) return std::copysign(DBL_MAX, value);
  return value;
}

// Decimal form: digits with at most one point, then an optional exponent. The digits go to strtod
// as an integer with an exponent, so no locale's decimal point can interfere.
Scanned ScanDecimal(Cursor& cursor, bool negative) {
  std::string digits;      // significant digits, leading zeros dropped
  bool sticky = false;     // a nonzero digit was dropped beyond kMaxDecimalDigits
  bool any_digit = false;  // a digit at all, zeros included
  std::int64_t point = 0;  // decimal exponent of the digit string read as 0.ddd
  bool after_point = false;
  for (;;) {
    const char c = cursor.Peek();
    if (IsDigit(c)) {
      cursor.Take();
      any_digit = true;
      if (digits.empty() && c == '0') {
        if (after_point) --point;
      } else {
        if (!after_point) ++point;
        if (digits.size() < kMaxDecimalDigits) {
          digits += c;
        } else if (c != '0') {
          sticky = true;
        }
      }
    } else if (c == '.' && !after_point) {
      cursor.Take();
      after_point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return {};

  std::int64_t exponent = 0;
  const char marker = cursor.Peek();
  if (marker == 'E' || marker == 'e' || marker == 'D' || marker == 'd') {
    cursor.Take();
    bool exponent_negative = false;
    const char sign = cursor.Peek();
    if (sign == '+' || sign == '-') {
      cursor.Take();
      exponent_negative = sign == '-';
    }
    while (IsDigit(cursor.Peek())) {
      const char c = cursor.Peek();
      cursor.Take();
      if (exponent < kExponentClamp) exponent = exponent * 10 + (c - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }

  Scanned result;
  result.length = cursor.End();
  if (digits.empty()) return result;  // zero, whatever its sign or exponent
  point += exponent;
  if (point > kMaxDecimalPoint) {
    result.value = negative ? -DBL_MAX : DBL_MAX;
    return result;
  }
  if (point < kMinDecimalPoint) return result;
  if (sticky) digits += '1';
  const std::int64_t scale = point - static_cast<std::int64_t>(digits.size());
  const std::string subject = (negative ? "-" : "") + digits + "e" + std::to_string(scale);
  result.value = Saturate(std::strtod(subject.c_str(), nullptr));
  return result;
}

// "&H" hexadecimal or "&O" octal, after the ampersand and its letter (if any) are taken. The value
// is collected as bits and handed to strtod in its hexadecimal form, which rounds correctly.
Scanned ScanRadix(Cursor& cursor, bool negative, int bits_per_digit) {
  std::string bits;  // most significant first, leading zeros dropped
  for (;;) {
    const char c = cursor.Peek();
    const int digit = bits_per_digit == 4 ? HexDigitValue(c) : (IsOctalDigit(c) ? c - '0' : -1);
    if (digit < 0) break;
    cursor.Take();
    for (int b = bits_per_digit - 1; b >= 0; --b) {
      const bool one = (digit >> b) & 1;
      if ((one || !bits.empty()) && bits.size() <= kMaxIntegerBits) bits += one ? '1' : '0';
    }
  }
  Scanned result;
  result.length = cursor.End();
  if (bits.empty()) return result;
  if (bits.size() > kMaxIntegerBits) {
    result.value = negative ? -DBL_MAX : DBL_MAX;
    return result;
  }
  std::string subject = negative ? "-0x" : "0x";
  const std::size_t lead = bits.size() % 4 == 0 ? 4 : bits.size() % 4;
  for (std::size_t i = 0; i < bits.size();) {
    const std::size_t width = i == 0 ? lead : 4;
    int nibble = 0;
    for (std::size_t k = 0; k < width; ++k) nibble = nibble * 2 + (bits[i + k] - '0');
    subject += "0123456789ABCDEF"[nibble];
    i += width;
  }
  result.value = Saturate(std::strtod(subject.c_str(), nullptr));
  return result;
}

Scanned Scan(std::string_view text) {
  Cursor cursor(text);
  bool negative = false;
  const char sign = cursor.Peek();
  if (sign == '+' || sign == '-') {
    cursor.Take();
    negative = sign == '-';
  }
  if (cursor.Peek() != '&') return ScanDecimal(cursor, negative);
  cursor.Take();
  const char letter = cursor.Peek();
  if (letter == 'H' || letter == 'h') {
    cursor.Take();
    return ScanRadix(cursor, negative, 4);
  }
  if (letter == 'O' || letter == 'o') {
    cursor.Take();
    return ScanRadix(cursor, negative, 3);
  }
  if (IsOctalDigit(letter)) return ScanRadix(cursor, negative, 3);
  return {};
}

bool AllBlanks(std::string_view text) { return text.find_first_not_of(' ') == text.npos; }

}  // namespace

double TextToNumber(std::string_view text) { return Scan(text).value; }

std::size_t NumberLength(std::string_view text) { return Scan(text).length; }

double RoundHalfEven(double value) {
  const double magnitude = std::fabs(value);
  // From 2^52 up every double is an integer already; NaN and infinity pass unchanged too.
  if (!(magnitude < 4503599627370496.0)) return value;
  double whole = std::floor(magnitude);
  const double fraction = magnitude - whole;  // exact: whole and magnitude are this close
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return std::copysign(whole, value);
}

std::optional<std::string> LineItem(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t\n");
  if (start == line.npos) return std::string();
  line.remove_prefix(start);
  if (line.front() == '"') {
    line.remove_prefix(1);
    const std::size_t close = line.find('"');
    if (close == line.npos) return std::string(line);
    if (!AllBlanks(line.substr(close + 1))) return std::nullopt;
    return std::string(line.substr(0, close));
  }
  if (line.find(',') != line.npos) return std::nullopt;
  return std::string(line.substr(0, line.find_last_not_of(' ') + 1));
}

NumberItem ParseNumberItem(std::string_view item) {
  NumberItem result;
  if (AllBlanks(item)) {
    result.verdict = NumberItemVerdict::kNumber;
    return result;
  }
  const Scanned number = Scan(item);
  if (number.length == 0 || !AllBlanks(item.substr(number.length))) return result;
  if (std::fabs(number.value) >= kFloatOverflow) {
    result.verdict = NumberItemVerdict::kOverflow;
    return result;
  }
  result.verdict = NumberItemVerdict::kNumber;
  // Between FLT_MAX and the overflow bound the nearest float is FLT_MAX itself.
  result.value = std::fabs(number.value) > FLT_MAX
                     ? std::copysign(FLT_MAX, static_cast<float>(number.value))
                     : static_cast<float>(number.value);
  return result;
}

}  // namespace kv
