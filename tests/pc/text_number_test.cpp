/*
 * Checks the path from a typed line to a number, one table of cases for each step. LineItem takes
 * the single item out of a line, TextToNumber and NumberLength give the value at the start of a
 * text and how many characters it used, and ParseNumberItem accepts an item only when nothing but
 * blanks follows the number and the value fits a float. RoundHalfEven is tested apart from these.
 * Values are compared exactly, without a tolerance, because correct rounding is part of what is
 * tested.
 */
#include "pc/text_number.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {
namespace {

// length counts the characters used, with whitespace before and inside the number but not after
// it. It is 0 when the text starts with no number, which tells "abc" from "0" although both have
// the value 0.
struct NumberCase {
  std::string text;
  double value;
  std::size_t length;
};

std::string Repeat(std::size_t count, char c) { return std::string(count, c); }

// A text with a run of count characters c between before and after.
std::string TextWithRun(std::string_view before, std::size_t count, char c,
                        std::string_view after = "") {
  std::string text(before);
  text.append(count, c);
  text += after;
  return text;
}

// An unfinished exponent or prefix is still part of the number: "1e" has length 2 and "&H" has
// length 2 with value 0. A bare "&" needs an octal digit after it, so "&8" has length 0 while
// "&O8" has length 2.
TEST(TextToNumberTest, ValueAndLengthOfEachForm) {
  const std::vector<NumberCase> cases = {
      // Answers the start-up questions meet.
      {"", 0.0, 0},
      {"0", 0.0, 1},
      {"00", 0.0, 2},
      {"0.0", 0.0, 3},
      {"-0", 0.0, 2},
      {"0.5", 0.5, 3},
      {"0.4", 0.4, 3},
      {"647.5", 647.5, 5},
      {"648", 648.0, 3},
      {"  12", 12.0, 4},
      {"1 2", 12.0, 3},
      {"abc", 0.0, 0},
      {"15.7", 15.7, 4},
      {"7 abc", 7.0, 1},
      {"1abc", 1.0, 1},
      {"-1", -1.0, 2},
      // Signs and points.
      {"+5", 5.0, 2},
      {"- 5", -5.0, 3},
      {".5", 0.5, 2},
      {"5.", 5.0, 2},
      {"-", 0.0, 0},
      {"+", 0.0, 0},
      {".", 0.0, 0},
      {"+.", 0.0, 0},
      {"-.e5", 0.0, 0},
      {"1.2.3", 1.2, 3},
      {"--1", 0.0, 0},
      // Whitespace before and inside, never counted after.
      {"\t\n\r 3", 3.0, 5},
      {"12  ", 12.0, 2},
      {"1 2 ", 12.0, 3},
      {"1\t.\n5", 1.5, 5},
      {"   ", 0.0, 0},
      // Exponents.
      {"1e3", 1000.0, 3},
      {"1E+3", 1000.0, 4},
      {"25e-1", 2.5, 5},
      {"1D2", 100.0, 3},
      {"2.5d-1", 0.25, 6},
      {"1 e 2", 100.0, 5},
      {"1e", 1.0, 2},
      {"1e+", 1.0, 3},
      {"1ex", 1.0, 2},
      {"1e5.5", 1e5, 3},
      {"1e5e5", 1e5, 3},
      {"0e999", 0.0, 5},
      // Type marks, commas and control characters end a number.
      {"12%", 12.0, 2},
      {"12&", 12.0, 2},
      {"3!", 3.0, 1},
      {"4#", 4.0, 1},
      {"1,2", 1.0, 1},
      {"5\x01", 5.0, 1},
      {"\x1b"
       "12",
       0.0, 0},
      {"\v1", 0.0, 0},
      // Hexadecimal and octal.
      {"&H1F", 31.0, 4},
      {"&h1f", 31.0, 4},
      {"&H1G", 1.0, 3},
      {"&H", 0.0, 2},
      {"&Hx", 0.0, 2},
      {"&O", 0.0, 2},
      {"&o17", 15.0, 4},
      {"&O8", 0.0, 2},
      {"&17", 15.0, 3},
      {"&178", 15.0, 3},
      {"&8", 0.0, 0},
      {"&", 0.0, 0},
      {"&X1", 0.0, 0},
      {"-&H10", -16.0, 5},
      {"+&10", 8.0, 4},
      {"&HFFFF", 65535.0, 6},
      {"&177777", 65535.0, 7},
      {"&HFFFFFFFF", 4294967295.0, 10},
      {"&H1.5", 1.0, 3},
  };
  for (const auto& [text, value, length] : cases) {
    EXPECT_EQ(TextToNumber(text), value) << '"' << text << '"';
    EXPECT_EQ(NumberLength(text), length) << '"' << text << '"';
  }
}

// The long texts check that digits are not cut off before rounding. 900 zeros and then a 1 still
// lift 2^53 + 1 off its tie, up to 2^53 + 2. The same rule holds in hexadecimal: 2^53 + 3 lies
// between 2^53 + 2 and 2^53 + 4 and goes to the latter, whose last bit is even.
TEST(TextToNumberTest, DecimalsRoundCorrectly) {
  const std::vector<NumberCase> cases = {
      {"0.1", 0.1, 3},
      {"0.3", 0.3, 3},
      {"123.456", 123.456, 7},
      {"2.2250738585072014e-308", 2.2250738585072014e-308, 23},
      {"4.9e-324", 4.9e-324, 8},
      {"1.7976931348623157e308", DBL_MAX, 22},
      // 2^53 + 1 lies halfway between two doubles: ties go to the even one...
      {"9007199254740993", 9007199254740992.0, 16},
      // ...unless any later digit, however far out, tips it over.
      {"9007199254740993.00000000000000000001", 9007199254740994.0, 37},
      {TextWithRun("9007199254740993.", 900, '0', "1"), 9007199254740994.0, 918},
      {TextWithRun("9007199254740993", 900, '0', "e-900"), 9007199254740992.0, 921},
      // Leading zeros on either side of the point carry no digits but keep the scale.
      {TextWithRun("", 300, '0', "42"), 42.0, 302},
      {TextWithRun("0.", 299, '0', "1e300"), 1.0, 306},
      {Repeat(255, '9'), 1e255, 255},
      {"&H20000000000001", 9007199254740992.0, 16},
      {"&H20000000000003", 9007199254740996.0, 16},
      {TextWithRun("&H1", 255, '0'), std::ldexp(1.0, 1020), 258},
  };
  for (const auto& [text, value, length] : cases) {
    EXPECT_EQ(TextToNumber(text), value) << '"' << text << '"';
    EXPECT_EQ(NumberLength(text), length) << '"' << text << '"';
  }
}

// Too large a value becomes the largest finite double with its sign, never infinity, and too small
// a one becomes 0. The range is judged on the whole number: 1 with 400 zeros and an exponent of
// -400 is exactly 1. 256 hexadecimal Fs make 2^1024 - 1, which would round up to 2^1024, just out
// of range.
TEST(TextToNumberTest, OutOfRangeSaturatesOrVanishes) {
  const std::vector<NumberCase> cases = {
      {"1e400", DBL_MAX, 5},
      {"-1e400", -DBL_MAX, 6},
      {"1.7976931348623159e308", DBL_MAX, 22},
      {"1e99999999999999999999999999999999", DBL_MAX, 34},
      {TextWithRun("1", 400, '0'), DBL_MAX, 401},
      {TextWithRun("-1", 400, '0', "d-400"), -1.0, 407},
      {"1e-400", 0.0, 6},
      {"1e-99999999999999999999999999999999", 0.0, 35},
      {TextWithRun("0.", 400, '0', "1"), 0.0, 403},
      {TextWithRun("&H", 300, 'F'), DBL_MAX, 302},
      {TextWithRun("-&O", 400, '7'), -DBL_MAX, 403},
      {TextWithRun("&H", 256, 'F'), DBL_MAX, 258},
  };
  for (const auto& [text, value, length] : cases) {
    EXPECT_EQ(TextToNumber(text), value) << '"' << text << '"';
    EXPECT_EQ(NumberLength(text), length) << '"' << text << '"';
  }
}

TEST(TextToNumberTest, LongTextsStayFinite) {
  // A number spread thinly over a very long text still reads as one number.
  std::string spread;
  // Makes 200000 characters that read as one number of 100000 nines, since whitespace between
  // digits is skipped.
  for (int i = 0; i < 100000; ++i) spread += " 9";
  EXPECT_EQ(TextToNumber(spread), DBL_MAX);
  EXPECT_EQ(NumberLength(spread), spread.size());
  // The 1 stands at decimal place 1000001, so the value is 10^(999999 - 1000001) = 0.01. Cutting
  // the exponent or the count of zeros to a smaller limit would break this balance.
  const std::string tiny = TextWithRun("0.", 1000000, '0', "1e999999");
  EXPECT_EQ(TextToNumber(tiny), 1e-2);
}

// Some values catch the shortcut of adding 0.5 and rounding down. 0.49999999999999994 + 0.5 is
// rounded to 1.0 in the addition itself, and 4503599627370497, already whole and odd, would move
// to the even number above it.
TEST(RoundHalfEvenTest, NearestWithHalvesToEven) {
  const std::vector<std::pair<double, double>> cases = {
      {0.0, 0.0},
      {0.4, 0.0},
      {0.5, 0.0},
      {0.49999999999999994, 0.0},
      {0.5000000000000001, 1.0},
      {1.5, 2.0},
      {2.5, 2.0},
      {3.0, 3.0},
      {15.5, 16.0},
      {15.7, 16.0},
      {647.5, 648.0},
      {-1.5, -2.0},
      {-2.5, -2.0},
      {-2.6, -3.0},
      {4503599627370495.5, 4503599627370496.0},
      {4503599627370497.0, 4503599627370497.0},
      {1e300, 1e300},
      {-DBL_MAX, -DBL_MAX},
  };
  for (const auto& [value, rounded] : cases) {
    EXPECT_EQ(RoundHalfEven(value), rounded) << value;
  }
}

TEST(RoundHalfEvenTest, KeepsTheSignOfZeroAndPassesNonNumbers) {
  for (const double value : {-0.5, -0.4, -0.0}) {
    EXPECT_EQ(RoundHalfEven(value), 0.0) << value;
    // -0.0 compares equal to 0.0, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(RoundHalfEven(value))) << value;
  }
  EXPECT_FALSE(std::signbit(RoundHalfEven(0.5)));
  EXPECT_EQ(RoundHalfEven(INFINITY), INFINITY);
  EXPECT_TRUE(std::isnan(RoundHalfEven(NAN)));
}

// Library rounding that follows the current mode would fail here: upward it turns 2.5 into 3, and
// downward it turns 2.6 into 2.
TEST(RoundHalfEvenTest, IgnoresTheRoundingMode) {
  const int saved = std::fegetround();
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    // volatile makes the values be read at run time, so the calls cannot be worked out in advance
    // under the default mode.
    volatile double half = 2.5;
    volatile double above = 2.6;
    volatile double negative = -1.5;
    const double results[] = {RoundHalfEven(half), RoundHalfEven(above), RoundHalfEven(negative)};
    // The mode is restored before the checks, so that comparing and printing do not run under an
    // unusual one.
    std::fesetround(saved);
    EXPECT_EQ(results[0], 2.0) << mode;
    EXPECT_EQ(results[1], 3.0) << mode;
    EXPECT_EQ(results[2], -2.0) << mode;
  }
}

// nullopt means the line does not hold exactly one item, while an empty line holds one empty item.
// Spaces, tabs and line feeds are skipped at the start but only spaces are dropped at the end, so
// "12\t" keeps its tab, and ParseNumberItem then refuses it.
TEST(LineItemTest, TakesTheOneItemOfALine) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", ""},
      {"   ", ""},
      {" \t\n ", ""},
      {"abc", "abc"},
      {"  12", "12"},
      {"\t\n 12", "12"},
      {"12   ", "12"},
      {"Y ", "Y"},
      {"1 2", "1 2"},
      {"7 abc", "7 abc"},
      // Only blanks are dropped at the end; a carriage return is not skipped at the start.
      {"12\t", "12\t"},
      {"\r12", "\r12"},
      {"\x01\x7f", "\x01\x7f"},
      // A comma makes a second item.
      {"1,2", std::nullopt},
      {",", std::nullopt},
      {"abc,", std::nullopt},
      {"  ,abc", std::nullopt},
      // Quoted items keep what is inside; only blanks may follow them.
      {"\"a,b\"", "a,b"},
      {"  \"  x  \"   ", "  x  "},
      {"\"abc", "abc"},
      {"\"abc  ", "abc  "},
      {"\"\"", ""},
      {"\"", ""},
      {"\"abc\"d", std::nullopt},
      {"\"abc\" ,", std::nullopt},
      {"\"abc\"\t", std::nullopt},
      {"\"a\"\"b\"", std::nullopt},
      // A quote that does not open the item is an ordinary character.
      {"a\"b,c\"", std::nullopt},
      {"a\"b\"", "a\"b\""},
      // The longest line the editor accepts.
      {Repeat(255, 'x'), Repeat(255, 'x')},
      {TextWithRun("", 254, 'x', ","), std::nullopt},
      {TextWithRun("\"", 253, ',', "\""), Repeat(253, ',')},
  };
  for (const auto& [line, item] : cases) {
    EXPECT_EQ(LineItem(line), item) << '"' << line << '"';
  }
}

// value is compared only when the verdict is kNumber; the 0 in the other rows is a filler.
struct ItemCase {
  std::string item;
  NumberItemVerdict verdict;
  float value;
};

// The verdicts follow NumberLength: "7 abc" uses one character and leaves text behind, and "-"
// uses none, so neither is a number. An empty or blank item is the exception and counts as 0.
TEST(ParseNumberItemTest, JudgesEachAnswer) {
  constexpr auto kNumber = NumberItemVerdict::kNumber;
  constexpr auto kNotANumber = NumberItemVerdict::kNotANumber;
  constexpr auto kOverflow = NumberItemVerdict::kOverflow;
  // Accepted values are rounded to float: 16777217 is 2^24 + 1, a tie that goes to 16777216. The
  // long decimal near the end is exactly 2^128 - 2^103, the halfway point itself, and already
  // overflows. 31 hexadecimal Fs round to 2^124, and 32 would reach 2^128.
  const std::vector<ItemCase> cases = {
      {"", kNumber, 0.0f},
      {"   ", kNumber, 0.0f},
      {"12", kNumber, 12.0f},
      {"12   ", kNumber, 12.0f},
      {"  12", kNumber, 12.0f},
      {"\t12", kNumber, 12.0f},
      {"1 2", kNumber, 12.0f},
      {"-3.5", kNumber, -3.5f},
      {"0.1", kNumber, 0.1f},
      {"1e", kNumber, 1.0f},
      {"&H1F", kNumber, 31.0f},
      {"&O", kNumber, 0.0f},
      {"16777217", kNumber, 16777216.0f},
      {"1e-50", kNumber, 0.0f},
      {"abc", kNotANumber, 0.0f},
      {"7 abc", kNotANumber, 0.0f},
      {"1abc", kNotANumber, 0.0f},
      {"12%", kNotANumber, 0.0f},
      {"12\t", kNotANumber, 0.0f},
      {"1.2.3", kNotANumber, 0.0f},
      {"-", kNotANumber, 0.0f},
      {".", kNotANumber, 0.0f},
      {"&", kNotANumber, 0.0f},
      {"&8", kNotANumber, 0.0f},
      // The float range ends halfway between FLT_MAX and 2^128, where rounding reaches infinity.
      {"3.4028235e38", kNumber, FLT_MAX},
      {"3.402823567e38", kNumber, FLT_MAX},
      {"-3.402823567e38", kNumber, -FLT_MAX},
      {"340282356779733661637539395458142568448", kOverflow, 0.0f},
      {"-3.4028236e38", kOverflow, 0.0f},
      {"1e39", kOverflow, 0.0f},
      {"1D400", kOverflow, 0.0f},
      {TextWithRun("&H", 32, 'F'), kOverflow, 0.0f},
      {TextWithRun("&H", 31, 'F'), kNumber, 0x1p124f},
  };
  for (const auto& [item, verdict, value] : cases) {
    const NumberItem result = ParseNumberItem(item);
    EXPECT_EQ(result.verdict, verdict) << '"' << item << '"';
    if (verdict == kNumber) {
      EXPECT_EQ(result.value, value) << '"' << item << '"';
    }
  }
}

}  // namespace
}  // namespace kv
