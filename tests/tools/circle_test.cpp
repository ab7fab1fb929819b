/*
 * Types the circle command's keys into tool mode and checks the picture, the prompts and the
 * shared values they leave. A test draws the circle it expects on the reference screen, and where
 * whole pages are compared, leftover prompt text or a stray pixel fails as well. The cases of a
 * table begin with SetUp, which redraws both screens and puts the cursor back, so that no circle
 * carries over from one case to the next. Keys without a closing q run out, and the checks then
 * see the screen as it stood at that moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/text_checks.h"
#include "support/tool_fixture.h"

namespace kv {
namespace {

constexpr std::string_view kRadiusMessage =
    "Please enter a radius of 1 OR larger.Letters are NOT accepted.";

// Tool mode on a framed canvas with the cursor at (200, 150).
class CircleTool : public testing::ToolFixture<> {
 protected:
  void SetUp() override {
    ToolFixture::SetUp();
    PlaceCursor(200, 150);
  }

  // The smallest rectangle, in canvas coordinates, holding every pixel of a colour.
  Rect Extent(int colour) const {
    // The box starts inside out, so the first pixel found sets all four sides; a colour that is
    // nowhere on the page leaves right and bottom at -1.
    Rect box{kScreenWidth, kScreenHeight, -1, -1};
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (At(screen_.Page(0), x, y) != colour) continue;
        // The canvas begins at page pixel (1, 1), hence the 1 taken off: page x 211 is canvas x
        // 210.
        box = {std::min(box.left, x - 1), std::min(box.top, y - 1), std::max(box.right, x - 1),
               std::max(box.bottom, y - 1)};
      }
    }
    return box;
  }
};

TEST_F(CircleTool, DrawsAroundTheCursorWithTheScreensAspectAndNothingElse) {
  // The radius is rounded half to even before the vertical one is taken from it. 10.5 becomes 10,
  // and 187/256 of 10 is 7.3, drawn as 7, where 10.5 itself would give 7.67 and so 8. 11.5 becomes
  // 12, which gives 8.77 and so 9.
  const struct {
    const char* radius;
    int across;  // the horizontal radius as drawn
    int down;    // the vertical one, 187/256 of it rounded half up
  } kCases[] = {{"1", 1, 1}, {"10", 10, 7}, {"100", 100, 73}, {"10.5", 10, 7}, {"11.5", 12, 9}};
  for (const auto& [radius, across, down] : kCases) {
    SCOPED_TRACE(radius);
    SetUp();
    EXPECT_EQ(Run(std::string("c4\n") + radius + "\nq"), Next::kDrawingMode);
    const Rect extent = Extent(4);
    EXPECT_EQ(extent.left, 200 - across);
    EXPECT_EQ(extent.right, 200 + across);
    EXPECT_EQ(extent.top, 150 - down);
    EXPECT_EQ(extent.bottom, 150 + down);

    reference_.DrawCircle(200, 150, std::stof(radius), 4);
    reference_.SetPixel(200, 150, kPen);
    EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));  // no prompt text is left
    EXPECT_EQ(shared_.PenColour, kPen);
    EXPECT_EQ(screen_.TextColour(), 15);
  }
}

TEST_F(CircleTool, ColourAnswerIsRoundedHalfToEven) {
  // 15.7 is accepted and shows as 15 although it rounds to 16, and 1abc counts as the number it
  // begins with.
  const struct {
    const char* answer;
    int colour;
  } kCases[] = {{"0", 0},   {"15", 15},  {"15.7", 15}, {"2.5", 2},
                {"3.5", 4}, {"1abc", 1}, {"0.4", 0}};
  for (const auto& [answer, colour] : kCases) {
    SCOPED_TRACE(answer);
    SetUp();
    Run(std::string("c") + answer + "\n20\n");
    // With radius 20 the circle's rightmost pixel is at canvas x 220, level with the centre.
    EXPECT_EQ(At(screen_.Page(0), 1 + 220, 1 + 150), colour);
  }
}

TEST_F(CircleTool, AfterAMoveTheCursorPixelGetsTheColourUnderTheCursor) {
  // The 6 steps the cursor to (201, 150). The pixel it leaves gets kPen back, which PlaceCursor
  // has already put on the reference.
  Run("6c4\n10\n");
  reference_.DrawCircle(201, 150, 10, 4);
  reference_.SetPixel(201, 150, kFill);
  EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
  EXPECT_TRUE(screen_.Page(1) == reference_.Page(0));  // what the undo would bring back
}

TEST_F(CircleTool, LargeRadiiDrawClippedAndTheCursorMayStandOffTheCanvas) {
  // The canvas ends at (637, 347), so x 638 and y 348 lie one pixel beyond it. 32766.5 rounds to
  // 32766 and still draws; 32767.5, refused in the overflow test, would round to 32768, one more
  // than a signed 16-bit number holds.
  const struct {
    int x;
    int y;
    const char* radius;
  } kCases[] = {{319, 174, "350"}, {319, 174, "999.0"}, {0, 0, "998"},     {0, 0, "30000"},
                {638, 100, "50"},  {300, 348, "40"},    {638, 348, "300"}, {0, 0, "32766.5"}};
  for (const auto& [x, y, radius] : kCases) {
    SCOPED_TRACE(radius);
    SetUp();
    PlaceCursor(x, y);
    EXPECT_EQ(Run(std::string("c12\n") + radius + "\nq"), Next::kDrawingMode);
    reference_.DrawCircle(x, y, std::stof(radius), 12);
    reference_.SetPixel(x, y, kPen);
    EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
    EXPECT_EQ(shared_.ModeEntryCount, 1);  // "999.0" is no cancel
  }
}

TEST_F(CircleTool, RadiusBelowOneShowsTheMessageInColourOneAndAsksAgain) {
  for (const char* radius : {"0.9", "-5", "abc", "", "0"}) {
    SCOPED_TRACE(radius);
    SetUp();
    host_.transcript.clear();
    Run(std::string("c4\n") + radius + "\n");
    // Stopped at the second radius prompt, with the message still standing below it.
    EXPECT_NE(host_.transcript.find(std::string(kRadiusMessage) + "\n" + std::string(64, ' ') +
                                    "\nRadius or 999 to exit? "),
              std::string::npos);
    EXPECT_TRUE(testing::TextInCell(screen_.Page(0), 23, 1, 1));
    EXPECT_EQ(screen_.TextColour(), 15);
  }
}

TEST_F(CircleTool, RadiusThatWouldOverflowIsAskedAgainAndDrawsNothing) {
  // 1e38 still fits a float and 1e300 only a double; both must end in the same message.
  for (const std::string radius : {"32768", "32767.5", "1e10", "1e38", "1e300"}) {
    SCOPED_TRACE(radius);
    SetUp();
    host_.transcript.clear();
    Run("c4\n" + radius + "\n");
    EXPECT_NE(
        host_.transcript.find("Overflow\n" + std::string(64, ' ') + "\nRadius or 999 to exit? "),
        std::string::npos);
    EXPECT_TRUE(testing::TextInCell(screen_.Page(0), 23, 1, 1));
    EXPECT_EQ(screen_.TextColour(), 15);

    // The picture is still there, and the next answer draws.
    SetUp();
    // The 5 answers the repeated radius prompt: after an overflow the colour is not asked for
    // again.
    EXPECT_EQ(Run("c4\n" + radius + "\n5\nq"), Next::kDrawingMode);
    reference_.DrawCircle(200, 150, 5, 4);
    reference_.SetPixel(200, 150, kPen);
    EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
  }
}

TEST_F(CircleTool, CancelRestoresThePictureAndRestartsToolMode) {
  // 999 cancels at either prompt: in the second case 16 is refused and 999 answers the repeated
  // colour prompt, in the third 4 is accepted and 999 answers the radius prompt.
  const struct {
    const char* answers;
    int text_colour;  // 15 only once a radius other than "999" was answered
  } kCases[] = {{"999\n", 9}, {"16\n999\n", 9}, {"4\n999\n", 9}, {"4\nabc\n999\n", 15}};
  for (const auto& [answers, text_colour] : kCases) {
    SCOPED_TRACE(answers);
    SetUp();
    // A start value other than 15 shows whether the tool has set the text colour.
    screen_.SetTextColour(9);
    EXPECT_EQ(Run(std::string("6c") + answers), Next::kToolMode);
    // The picture comes back with the cursor in it, white where the 6 moved it.
    reference_.SetPixel(201, 150, 15);
    EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
    EXPECT_EQ(screen_.TextColour(), text_colour);
    EXPECT_EQ(shared_.PenColour, kFill);
    EXPECT_FALSE(host_.KeysLeft());
  }
}

}  // namespace
}  // namespace kv
