/*
 * Replays typed answers and keys through the whole program and checks the resulting screen pixels,
 * transcript and exit status, then calls the error report and drawing mode directly for cases a
 * replay reaches less easily. DrawFrom answers the start questions and passes the remaining keys
 * to drawing mode. Expected positions are screen coordinates, one more than the canvas coordinates
 * typed at the start. The Warning fixture skips the questions and builds its own framed canvas,
 * and its tests end with HostStop when the typed keys run out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/error_report.h"
#include "modes/modes.h"
#include "support/fake_host.h"
#include "support/headless_run.h"
#include "support/text_checks.h"

namespace kv {
namespace {

using testing::RunHeadless;

// Starts drawing at canvas (x, y) in pen colour 4 on fill 0, border 1, then types the keys.
testing::HeadlessRun DrawFrom(int x, int y, const std::string& keys) {
  // The answers go in the order the questions come: X, Y, pen colour, border, fill, then "n" for
  // loading a picture. A missing or refused answer would make the program read drawing keys as
  // answers.
  return RunHeadless(std::to_string(x) + "\n" + std::to_string(y) + "\n4\n1\n0\nn\n" + keys);
}

TEST(DrawingMode, EveryStepLeavesATrailAndMarksTheCursor) {
  const auto run = DrawFrom(100, 100, "66322");
  // Screen pixel = canvas + 1.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {101, 101}, {102, 101}, {103, 101}, {104, 102}, {104, 103}}) {
    EXPECT_EQ(run.Pixel(x, y), 4) << x << "," << y;
  }
  // The five moves go from canvas (100, 100) over (101, 100), (102, 100), (103, 101) and (103,
  // 102) to (103, 103), so the colour-15 mark stands on screen pixel (104, 104) and each pixel
  // left behind has the pen colour.
  EXPECT_EQ(run.Pixel(104, 104), 15);
  EXPECT_EQ(run.Pixel(104, 105), 0);
}

TEST(DrawingMode, MovesStayWithinTheirBounds) {
  const std::vector<std::tuple<int, int, std::string, int, int>> cases = {
      // start, keys (a refused move, then an accepted one), where the mark stands on the screen
      {1, 1, "46", 3, 2},
      {1, 1, "82", 2, 3},
      {1, 1, "73", 3, 3},
      {1, 1, "13", 3, 3},
      {1, 347, "28", 2, 347},
      {1, 347, "39", 3, 347},
      {5, 5, "5", 6, 6},
      {637, 5, "6", -1, -1},   // onto column 638, right of the visible
                               // canvas
      {638, 5, "44", 637, 6},  // from unseen column 638 back onto the canvas
  };
  // The second key shows that a refused move changed nothing. From (1, 1), "4" would reach column
  // 0 and is refused, then "6" reaches canvas (2, 1), which is screen (3, 2).
  for (const auto& [x, y, keys, mark_x, mark_y] : cases) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + " " + keys);
    const auto run = DrawFrom(x, y, keys);
    int found_x = -1, found_y = -1;
    // The scan leaves out the outer ring, where canvas column 638 falls, so a cursor there is
    // reported as -1. Trail, fill and border use colours 4, 0 and 1, so a pixel of 15 can only be
    // the mark.
    for (int sy = 1; sy < 349; ++sy) {
      for (int sx = 1; sx < 639; ++sx) {
        // The comma joins both assignments into one statement under the "if"; with a semicolon
        // there, found_y would be set for each pixel.
        if (run.Pixel(sx, sy) == 15) found_x = sx, found_y = sy;
      }
    }
    EXPECT_EQ(found_x, mark_x);
    EXPECT_EQ(found_y, mark_y);
  }
  // Leaving column 637 paints it in the pen colour.
  EXPECT_EQ(DrawFrom(637, 5, "6").Pixel(638, 6), 4);
}

TEST(DrawingMode, StartPositionOnColumnZeroMovesInwardButNotBack) {
  // 0.5 rounds to 0: "6" moves to 1 and paints column 0; "4" back onto 0 is refused.
  const auto run = RunHeadless("0.5\n100\n4\n1\n0\nn\n64");
  // Screen column 1 is canvas column 0, painted when "6" left it; the mark on screen column 2
  // shows that "4" did not move it back.
  EXPECT_EQ(run.Pixel(1, 101), 4);
  EXPECT_EQ(run.Pixel(2, 101), 15);
}

TEST(DrawingMode, OtherKeysDoNothing) {
  const auto plain = DrawFrom(100, 100, "6");
  // The Enter near the end closes the quit question with an answer other than "y", so drawing goes
  // on. Only the pictures are compared, because the question still appears in the transcript.
  const auto busy = DrawFrom(100, 100, "6{Up}{Left}{F1}{F12}abdexz0QnNq\n{Esc}");
  EXPECT_EQ(plain.shown, busy.shown);
}

TEST(DrawingMode, ColourChooserStartsAtZeroAndWraps) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"cy", 0},
      {"cnny", 2},
      {"CNnY", 2},
      {"c" + std::string(16, 'n') + "y", 0},
      {"c" + std::string(17, 'n') + "y", 1},
      {"cn5s6q{F1}nY", 2},  // other keys are ignored
  };
  for (const auto& [keys, colour] : cases) {
    SCOPED_TRACE(keys);
    // The closing "6" leaves the start pixel and paints it in the pen colour, which makes the
    // choice visible. The start pen is 4, so even the result 0 proves that the pen changed.
    const auto run = DrawFrom(100, 100, keys + "6");
    EXPECT_EQ(run.Pixel(101, 101), colour);
  }
}

TEST(DrawingMode, ColourChooserLeavesThePictureAsItWas) {
  const auto before = DrawFrom(100, 100, "66");
  const auto after = DrawFrom(100, 100, "66cnnny");
  EXPECT_EQ(before.shown, after.shown);
  // The prompt is printed once for the whole choice, not again for each "n".
  EXPECT_EQ(testing::Occurrences(after.transcript,
                                 "Press N for next color or Y to use current color in box.\n"),
            1);
}

TEST(DrawingMode, PreviewBoxShowsTheCandidate) {
  const auto run = DrawFrom(100, 100, "cnnn");  // the replay ends inside the chooser
  // Three presses of "n" from 0 give candidate 3. The probe (585, 25) is the midpoint between the
  // box corners (569, 9) and (601, 41), which are checked for the outline's 15.
  EXPECT_EQ(run.Pixel(585, 25), 3);
  EXPECT_EQ(run.Pixel(569, 9), 15);
  EXPECT_EQ(run.Pixel(601, 41), 15);
}

TEST(DrawingMode, QuitQuestion) {
  // Only "y" and "Y" end the program; the keys after it are then never read.
  for (const std::string answer : {"y", "Y"}) {
    const auto run = DrawFrom(100, 100, "q" + answer + "\n6");
    EXPECT_EQ(run.status, 0);
    // Had the "6" been read, the mark would stand on screen (102, 101) and the pixel would be 15.
    EXPECT_EQ(run.Pixel(102, 101), 0) << answer;
  }
  for (const std::string answer : {"yes", "n", "", "a,b\nn"}) {
    const auto run = DrawFrom(100, 100, "6q" + answer + "\n6");
    // The first "6" puts the mark on screen column 102 and the one after the question moves it to
    // 103, which proves that drawing went on from the same place.
    EXPECT_EQ(run.Pixel(103, 101), 15) << answer;
    EXPECT_EQ(run.Pixel(102, 101), 4) << answer;
  }
  const auto redo = DrawFrom(100, 100, "qa,b\nn\n");
  EXPECT_NE(redo.transcript.find("Are you sure? a,b\nRedo from start\nAre you sure? n\n"),
            std::string::npos);
}

TEST(DrawingMode, CtrlBreakEndsWithTheReport) {
  // The "x" is the key press the report waits for before it ends the program.
  const auto run = DrawFrom(100, 100, "6{Ctrl+Break}x");
  EXPECT_EQ(run.status, 1);
  const std::string ending = "\n*Break*\n\nHit any key to return to system";
  // This must stop the test on failure: with a shorter transcript the subtraction below would wrap
  // around and substr would throw.
  ASSERT_GE(run.transcript.size(), ending.size());
  EXPECT_EQ(run.transcript.substr(run.transcript.size() - ending.size()), ending);
}

TEST(ErrorReport, NamesTheErrorAndTheModule) {
  testing::FakeHost host({"k"});
  Screen screen(host);
  screen.SelectPages(0, 0);
  const ProgramError error(ErrorNumber::kIllegalFunctionCall, "SetViewport");
  EXPECT_EQ(ReportError(screen, &error), 1);
  // The host's single key has been used up, so the report did wait for a key press.
  EXPECT_FALSE(host.KeysLeft());
  const std::string head =
      "\nIllegal function call in line No line number in module KAVRUN2  at address ";
  ASSERT_EQ(host.transcript.substr(0, head.size()), head);
  const std::string address = host.transcript.substr(head.size(), 9);
  EXPECT_EQ(address.size(), 9u);
  EXPECT_EQ(address[4], ':');
  // The address is four digits, a colon and four digits. Testing for not-lowercase lets 0-9 and
  // A-F pass but rejects a-f.
  for (const int i : {0, 1, 2, 3, 5, 6, 7, 8}) {
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(address[i])) &&
                !std::islower(static_cast<unsigned char>(address[i])));
  }
  EXPECT_EQ(host.transcript.substr(head.size() + 9), "\n\nHit any key to return to system");
  // The same failing operation always reports the same address.
  testing::FakeHost again({"k"});
  Screen other(again);
  other.SelectPages(0, 0);
  ReportError(other, &error);
  EXPECT_EQ(again.transcript, host.transcript);
}

class Warning : public ::testing::Test {
 protected:
  Warning() {
    screen.SelectPages(0, 0);
    screen.SetViewport(1, 1, 638, 348, 0, 1);
    shared.CursorX = 100;
    shared.CursorY = 100;
    shared.PenColour = 4;
  }
  // The host is declared before the screen because members are built in that order and the screen
  // is constructed from the host.
  testing::FakeHost host;
  Screen screen{host};
  SharedValues shared;
};

TEST_F(Warning, ShownAtTheEntryThatPassesTheCount) {
  shared.ModeEntryCount = 179;
  EXPECT_THROW(DrawingMode(screen, shared), HostStop);
  EXPECT_EQ(shared.ModeEntryCount, 180);
  EXPECT_EQ(host.transcript, "");

  host.Type("ab6");  // two presses dismiss the warning, then drawing goes on
  // Taken after the first entry and before the second, so comparing with it shows that the
  // warning's text is gone from the page afterwards.
  const Pixels before = screen.Page(0);
  EXPECT_THROW(DrawingMode(screen, shared), HostStop);
  EXPECT_EQ(shared.ModeEntryCount, 181);
  EXPECT_NE(
      host.transcript.find("Okay it's time to save your program and chain over to a file with\n"
                           "more stack space.  Use the F command in the Special Menu.  You can\n"
                           "still save a Partial Screen picture after you chain so don't worry!\n"
                           "Hit any key to continue\n"),
      std::string::npos);
  EXPECT_EQ(host.paused_steps, 210000);
  EXPECT_EQ(screen.TextColour(), 12);
  Pixels expected = before;
  // The "6" turns the pixel it leaves into pen colour 4 and puts the mark on the next one;
  // everything else must match the earlier copy.
  At(expected, 101, 101) = 4;
  At(expected, 102, 101) = 15;
  EXPECT_EQ(screen.Page(0), expected);
}

TEST_F(Warning, CountStopsAtTheLargest16BitValue) {
  shared.ModeEntryCount = 32767;
  // The count is past the limit, so the warning appears on this entry too and takes these two
  // presses.
  host.Type("ab");
  EXPECT_THROW(DrawingMode(screen, shared), HostStop);
  EXPECT_EQ(shared.ModeEntryCount, 32767);
}

}  // namespace
}  // namespace kv
