#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/text_checks.h"
#include "support/tool_fixture.h"

namespace kv {
namespace {

const std::string kSaved = "The ,L, coordinates have been saved.\n";
const std::string kAlready = "You have already defined this point.\n";
const std::string kNoPoint = "You must use the ,L, command to define the first coordinates.\n";
const std::string kChoice = "Press ,B, for a box or ,L, for a line. X to exit? ";

// Keeps the picture shown at every poll of a mode's key loop: pictures[i] is the one on screen
// when the i-th key of the loop was read, the last one the picture the keys left.
class PollPicturesHost : public testing::FakeHost {
 public:
  Key PollKey() override {
    if (frame() != nullptr) {
      Pixels& shown = pictures.emplace_back();
      std::copy_n(frame()->pixels, shown.size(), shown.begin());
    }
    return FakeHost::PollKey();
  }
  std::vector<Pixels> pictures;
};

// Tool mode on a framed canvas, entered from drawing mode with the cursor at (100, 100).
class LineBoxTool : public testing::ToolFixture<PollPicturesHost> {
 protected:
  void SetUp() override {
    ToolFixture::SetUp();
    PlaceCursor(100, 100);
    host_.pictures.clear();
  }
  void DrawPicture(Screen& screen) override {
    screen.DrawLine(0, 0, 637, 347, 2);  // something for the undo to bring back
  }
};

TEST_F(LineBoxTool, DrawsALineOrABoxFromTheMarkToTheCursor) {
  const struct {
    const char* moves;
    const char* choice;
    int x2;
    int y2;
  } kCases[] = {{"33366", "L", 105, 103}, {"777", "l", 97, 97}, {"1111", "B", 96, 104},
                {"99966", "b", 105, 97},  {"", "L", 100, 100},  {"", "b", 100, 100}};
  for (const auto& [moves, choice, x2, y2] : kCases) {
    SCOPED_TRACE(std::string(moves) + choice);
    SetUp();
    Run(std::string("l") + moves + "k" + choice + "\n4\n");
    const bool box = choice[0] == 'b' || choice[0] == 'B';
    if (box) {
      reference_.DrawBox(100, 100, x2, y2, 4);
    } else {
      reference_.DrawLine(100, 100, x2, y2, 4);
    }
    EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
    EXPECT_EQ(shared_.PenColour, 4);
    EXPECT_EQ(testing::Occurrences(host_.transcript, box ? "Input box color? " : "Line Color? "),
              1);
    EXPECT_NE(host_.transcript.find("Enter a Box or Line color Between and including 0-15\n"),
              std::string::npos);
  }
}

TEST_F(LineBoxTool, ChoiceAndColourAreAskedUntilAccepted) {
  Run("lk\nbox\nline\nb\n16\n-1\n00\n15.7\n");
  EXPECT_EQ(testing::Occurrences(host_.transcript, kChoice), 4);
  EXPECT_EQ(testing::Occurrences(host_.transcript, "Input box color? "), 4);
  EXPECT_EQ(shared_.PenColour, 16);  // drawn as 15
  EXPECT_EQ(At(screen_.Page(0), 101, 101), 15);
}

TEST_F(LineBoxTool, ExitDrawsNothingAndForgetsTheMark) {
  Run("l6kX\nk");
  reference_.SetPixel(101, 100, 15);
  EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
  EXPECT_EQ(host_.transcript, kSaved + std::string(73, ' ') + "\n" + kChoice + "X\n" + kNoPoint);
}

TEST_F(LineBoxTool, SecondMarkIsRefusedAndTheFirstStays) {
  Run("l66l66kL\n4\n");
  EXPECT_EQ(host_.transcript.substr(0, kSaved.size() + kAlready.size()), kSaved + kAlready);
  reference_.DrawLine(100, 100, 104, 100, 4);
  EXPECT_TRUE(screen_.Page(0) == reference_.Page(0));
}

TEST_F(LineBoxTool, OnlyTheTimedMessagesPause) {
  Run("lkl\n4\nk");
  EXPECT_EQ(host_.paused_steps, 2 * 30500);
  EXPECT_EQ(testing::Occurrences(host_.transcript, kNoPoint), 1);
}

// What "u" brings back depends on the last command that wrote the backup page.
TEST_F(LineBoxTool, UndoCopiesTheBackupBackAndRepaintsTheSecondPoint) {
  const struct {
    const char* name;
    const char* keys;       // the last one is the "u"
    std::size_t backed_up;  // the poll whose picture comes back
    int x2;                 // the second point, repainted in the pen colour
    int y2;
  } kCases[] = {
      {"line: one pixel of it stays", "l66kl\n4\nu", 3, 102, 100},
      {"box", "l33kB\n5\nU", 3, 102, 102},
      {"before any drawing, the entry's copy", "6u", 99, 0, 0},
      {"after a timed message, its picture", "6l6u", 1, 0, 0},
      {"k without a mark", "6k6u", 1, 0, 0},
      {"circle drawn: no change", "c4\n5\nu", 1, 0, 0},
      {"fill", "p4\n12\nu", 0, 0, 0},
      {"spray: every spray since the colour prompt", "s12\nyyyu", 0, 0, 0},
      {"spray colour kept with x", "s12\nyy6sx\nyu", 4, 0, 0},
  };
  for (const auto& [name, keys, backed_up, x2, y2] : kCases) {
    SCOPED_TRACE(name);
    SetUp();
    const Pixels entry_backup = screen_.Page(1);
    Run(keys);
    ASSERT_GE(host_.pictures.size(), 2u);
    Pixels expected = backed_up == 99 ? entry_backup : host_.pictures.at(backed_up);
    At(expected, 1 + x2, 1 + y2) = static_cast<std::uint8_t>(shared_.PenColour);
    EXPECT_TRUE(host_.pictures.back() == expected);
  }
}

TEST_F(LineBoxTool, UndoAfterAMoveShowsTheOldCursorAndNoneAtTheNewOne) {
  Run("6l6u");
  EXPECT_EQ(At(screen_.Page(0), 1 + 101, 1 + 100), 15);     // where the cursor was at "l"
  EXPECT_EQ(At(screen_.Page(0), 1 + 102, 1 + 100), kFill);  // where it is now
  EXPECT_EQ(shared_.CursorX, 102);
  EXPECT_EQ(shared_.PenColour, kFill);
}

TEST_F(LineBoxTool, RestartForgetsTheMark) {
  EXPECT_EQ(Run("lc999\n"), Next::kToolMode);
  host_.transcript.clear();
  Run("k");
  EXPECT_EQ(host_.transcript, kNoPoint);
}

}  // namespace
}  // namespace kv
