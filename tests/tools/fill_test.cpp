#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "modes/modes.h"
#include "program/colour_answer.h"
#include "screen/errors.h"
#include "support/fake_host.h"

namespace kv {
namespace {

constexpr int kFill = 7;
constexpr int kBorder = 1;
constexpr int kPen = 13;
const std::string kMessage =
    "Please enter a Border and Fill color between (0-15) or X to Exit.     \n";
const std::string kBlankRow = std::string(70, ' ') + "\n";

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Tool mode with the cursor at (100, 100) inside a box outline of colour 4, beside a reference
// screen with the same picture.
class FillTool : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Screen* screen : {&screen_, &reference_}) {
      screen->SelectPages(0, 0);
      screen->SetViewport(1, 1, 638, 348, kFill, kBorder);
      screen->DrawBox(90, 90, 110, 110, 4);
      screen->SetTextColour(15);
      screen->CopyPage(0, 1);
    }
    shared_ = SharedValues{};
    PlaceCursor(100, 100);
    shared_.PenColour = kPen;
    host_.transcript.clear();
  }

  void PlaceCursor(int x, int y) {
    reference_.SetPixel(shared_.CursorX, shared_.CursorY, kFill);
    shared_.CursorX = static_cast<std::int16_t>(x);
    shared_.CursorY = static_cast<std::int16_t>(y);
    reference_.SetPixel(x, y, kPen);  // what the entry paints
  }

  std::optional<Next> Run(std::string_view keys) {
    host_.Type(keys);
    return testing::UntilKeysRunOut([&] { return ToolMode(screen_, shared_); });
  }

  testing::FakeHost host_;
  Screen screen_{host_};
  testing::FakeHost reference_host_;
  Screen reference_{reference_host_};
  SharedValues shared_;
};

TEST_F(FillTool, FillsTheRegionAroundTheCursorAndTakesItsColour) {
  Run("p4\n12\n");
  EXPECT_EQ(host_.transcript,
            kMessage + kBlankRow + "Border color? 4\n" + kBlankRow + "Fill color? 12\n");
  EXPECT_TRUE(screen_.Page(1) == reference_.Page(0));  // the undo takes the fill back
  reference_.FloodFill(100, 100, 12, 4);
  EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
  EXPECT_EQ(At(screen_.Page(0), 1 + 91, 1 + 109), 12);
  EXPECT_EQ(At(screen_.Page(0), 1 + 89, 1 + 100), kFill);
  EXPECT_EQ(shared_.PenColour, 12);
  EXPECT_EQ(screen_.TextColour(), 9);
}

TEST_F(FillTool, TheWhiteCursorPixelIsFilledLikeAnyOther) {
  Run("6P4\n12\n");
  reference_.SetPixel(101, 100, 15);
  reference_.FloodFill(101, 100, 12, 4);
  EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
  EXPECT_EQ(At(screen_.Page(0), 1 + 101, 1 + 100), 12);
}

TEST_F(FillTool, AcceptedAnswersFillAsTyped) {
  const struct {
    const char* border;
    const char* fill;
  } kCases[] = {{"0", "15"}, {"15", "0"}, {"4", "4"}, {"4", "15.7"}, {"4.4", "2.5"}};
  for (const auto& [border, fill] : kCases) {
    SCOPED_TRACE(std::string(border) + " " + fill);
    SetUp();
    Run(std::string("p") + border + "\n" + fill + "\n");
    reference_.FloodFill(100, 100, ColourNumber(fill), ColourNumber(border));
    EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
    EXPECT_EQ(shared_.PenColour, ColourNumber(fill));
  }
}

TEST_F(FillTool, RefusedBorderShowsTheMessageAgainAndRefusedFillOnlyItsPrompt) {
  Run("p16\n-1\n4\n16\n-1\n12\n");
  EXPECT_EQ(Count(host_.transcript, kMessage), 3);
  EXPECT_EQ(Count(host_.transcript, "Border color? "), 3);
  EXPECT_EQ(Count(host_.transcript, "Fill color? "), 3);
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
    EXPECT_EQ(Count(host_.transcript, "Fill color? ") > 0, fill_asked);
    EXPECT_EQ(screen_.TextColour(), 9);
  }
}

TEST_F(FillTool, BorderColouredStartPixelFillsNothingButSetsThePenColour) {
  Run("6p15\n3\n");
  reference_.SetPixel(101, 100, 15);
  EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
  EXPECT_EQ(shared_.PenColour, 3);
}

TEST_F(FillTool, StartOffTheCanvasFillsNothingButSetsThePenColour) {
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
  for (int y = 21 * kCellHeight; y < 22 * kCellHeight; ++y) {
    for (int x = 4 * kCellWidth; x < 5 * kCellWidth; ++x) blue |= At(screen_.Page(0), x, y) == 9;
  }
  EXPECT_TRUE(blue);  // the "C" of the circle prompt
}

}  // namespace
}  // namespace kv
