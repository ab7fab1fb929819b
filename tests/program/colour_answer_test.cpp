#include "program/colour_answer.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(ColourAnswer, EachAnswersVerdictAndColourNumber) {
  const struct {
    const char* answer;
    bool accepted;
    int number;  // the value rounded to the nearest, halves to the even neighbour
  } kCases[] = {
      // Only the text "0" itself is accepted for black.
      {"0", true, 0},
      {"00", false, 0},
      {"0.0", false, 0},
      {"-0", false, 0},
      {" 0", false, 0},
      {"", false, 0},  // the spray's colour before any answer
      {"abc", false, 0},
      {"&H", false, 0},
      // Fractions round to the nearest, halves to even; an accepted one may round to 0 or 16.
      {"0.4", true, 0},
      {"0.5", true, 0},
      {"0.50001", true, 1},
      {"1.5", true, 2},
      {"2.5", true, 2},
      {"3.5", true, 4},
      {"14.5", true, 14},
      {"15", true, 15},
      {"15.49", true, 15},
      {"15.5", true, 16},
      {"15.7", true, 16},
      {"15.99", true, 16},
      {"16", false, 16},
      {"-0.5", false, 0},
      {"-1", false, -1},
      {"-1.5", false, -2},
      {"-2.5", false, -2},
      // Whatever the number reading takes: blanks, signs, trailing text, other radixes.
      {" 7 ", true, 7},
      {"1 2", true, 12},
      {"7 abc", true, 7},
      {"+5", true, 5},
      {"&H0F", true, 15},
      {"&H10", false, 16},
      {"&17", true, 15},
      {"&o7", true, 7},
      // Exponents.
      {"1e1", true, 10},
      {"25e-1", true, 2},
      {"35D-1", true, 4},
      {"1.55E1", true, 16},
      {"5e-1", true, 0},
      {"1.6e1", false, 16},
      // Far out of range: never accepted, and no overflow.
      {"1e10", false, 0},
      {"-1e10", false, 0},
      {"1e999", false, 0},
  };
  for (const auto& [answer, accepted, number] : kCases) {
    SCOPED_TRACE(::testing::Message() << '"' << answer << '"');
    EXPECT_EQ(ColourAnswerAccepted(answer), accepted);
    EXPECT_EQ(ColourNumber(answer), number);
  }
}

}  // namespace
}  // namespace kv
