/*
 * Types the fill command's keys into tool mode: p, a border colour, then a fill colour, after
 * which the region around the cursor is flooded up to the border colour. A test makes the same
 * flood on the reference screen, or none where nothing should be filled, and compares the pages.
 * The pen colour is checked apart from the picture, because an accepted fill answer changes it
 * even when no pixel is painted.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "support/text_checks.h"
#include "support/tool_fixture.h"

namespace kv {
namespace {

// Padded with spaces to 70 columns, the width of the blank row.
const std::string kMessage =
    "Please enter a Border and Fill color between (0-15) or X to Exit.     \n";
const std::string kBlankRow = std::string(70, ' ') + "\n";

// Tool mode with the cursor at (100, 100) inside a box outline of colour 4.
class FillTool : public testing::ToolFixture<> {
 protected:
  void SetUp() override {
    ToolFixture::SetUp();
    PlaceCursor(100, 100);
  }
  // ToolFixture::SetUp calls this for both screens before it copies page 0 to page 1, so the
  // backup holds the box too.
  void DrawPicture(Screen& screen) override { screen.DrawBox(90, 90, 110, 110, 4); }
};

TEST_F(FillTool, FillsTheRegionAroundTheCursorAndTakesItsColour) {
  Run("p4\n12\n");
  EXPECT_EQ(host_.transcript,
            kMessage + kBlankRow + "Border color? 4\n" + kBlankRow + "Fill color? 12\n");
  // Must come before the reference is flooded below, while it still shows the picture without the
  // fill.
  EXPECT_TRUE(screen_.Page(1) == reference_.Page(0));  // the undo takes the fill back
  reference_.FloodFill(100, 100, 12, 4);
  EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
  // Page coordinates are canvas coordinates plus 1. (91, 109) is the lower left corner inside the
  // outline, and (89, 100) lies just outside its left side.
  EXPECT_EQ(At(screen_.Page(0), 1 + 91, 1 + 109), 12);
  EXPECT_EQ(At(screen_.Page(0), 1 + 89, 1 + 100), kFill);
  EXPECT_EQ(shared_.PenColour, 12);
  EXPECT_EQ(screen_.TextColour(), 9);
}

TEST_F(FillTool, TheWhiteCursorPixelIsFilledLikeAnyOther) {
  // The 6 moves the cursor, which leaves it white on the page; with border 4 that white pixel does
  // not stop the fill.
  Run("6P4\n12\n");
  reference_.SetPixel(101, 100, 15);
  reference_.FloodFill(101, 100, 12, 4);
  EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
  EXPECT_EQ(At(screen_.Page(0), 1 + 101, 1 + 100), 12);
}

TEST_F(FillTool, AcceptedAnswersFillAsTyped) {
  // The pen keeps the rounded answer even above 15: 15.7 is accepted, gives pen 16 and shows as
  // 15. With border 0 or 15 the box of colour 4 does not hold the fill in.
  const struct {
    const char* border;
    const char* fill;
    int border_colour;
    int pen;    // the fill answer's colour number
    int shown;  // the colour the fill shows
  } kCases[] = {{"0", "15", 0, 15, 15},
                {"15", "0", 15, 0, 0},
                {"4", "4", 4, 4, 4},
                {"4", "15.7", 4, 16, 15},
                {"4.4", "2.5", 4, 2, 2}};
  for (const auto& [border, fill, border_colour, pen, shown] : kCases) {
    SCOPED_TRACE(std::string(border) + " " + fill);
    SetUp();
    Run(std::string("p") + border + "\n" + fill + "\n");
    reference_.FloodFill(100, 100, shown, border_colour);
    EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
    EXPECT_EQ(shared_.PenColour, pen);
  }
}

TEST_F(FillTool, RefusedBorderShowsTheMessageAgainAndRefusedFillOnlyItsPrompt) {
  // 16 and -1 are refused at each prompt before 4 and 12 are taken, which makes three askings of
  // both; the message comes with the border prompt alone.
  Run("p16\n-1\n4\n16\n-1\n12\n");
  EXPECT_EQ(testing::Occurrences(host_.transcript, kMessage), 3);
  EXPECT_EQ(testing::Occurrences(host_.transcript, "Border color? "), 3);
  EXPECT_EQ(testing::Occurrences(host_.transcript, "Fill color? "), 3);
  EXPECT_EQ(shared_.PenColour, 12);
}

TEST_F(FillTool, ExitAtEitherPromptFillsNothing) {
  const struct {
    const char* answers;
    bool fill_asked;
  } kCases[] = {
      {"x\n", false}, {"X\n", false}, {"16\nx\n", false}, {"4\nx\n", true}, {"4\n16\nX\n", true}};
  for (const auto& [answers, fill_asked] : kCases) {
    SCOPED_TRACE(answers);
    SetUp();
    Run(std::string("p") + answers);
    EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
    EXPECT_EQ(shared_.PenColour, kPen);
    // Tells at which prompt the exit was taken.
    EXPECT_EQ(testing::Occurrences(host_.transcript, "Fill color? ") > 0, fill_asked);
    EXPECT_EQ(screen_.TextColour(), 9);
  }
}

TEST_F(FillTool, BorderColouredStartPixelFillsNothingButSetsThePenColour) {
  // The moved cursor is white, colour 15, so the start pixel itself counts as border.
  Run("6p15\n3\n");
  reference_.SetPixel(101, 100, 15);
  EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
  EXPECT_EQ(shared_.PenColour, 3);
}

TEST_F(FillTool, StartOffTheCanvasFillsNothingButSetsThePenColour) {
  // The key steps the cursor one pixel past the last column, 637, or the last row, 347.
  for (const auto& [x, y, key] : {std::tuple{637, 100, "6"}, std::tuple{100, 347, "2"}}) {
    SCOPED_TRACE(key);
    SetUp();
    PlaceCursor(x, y);
    Run(std::string(key) + "p1\n12\n");
    EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
    EXPECT_EQ(shared_.PenColour, 12);
  }
}

TEST_F(FillTool, LaterPromptsShowInColourNine) {
  Run("p4\n12\nc");
  bool blue = false;
  // Text row 22, column 5, in page pixels. Neither the picture nor the fill uses colour 9, so one
  // such pixel can only come from the prompt.
  for (int y = 21 * kCellHeight; y < 22 * kCellHeight; ++y) {
    for (int x = 4 * kCellWidth; x < 5 * kCellWidth; ++x) blue |= At(screen_.Page(0), x, y) == 9;
  }
  EXPECT_TRUE(blue);  // the "C" of the circle prompt
}

}  // namespace
}  // namespace kv
