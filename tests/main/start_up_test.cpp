#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/headless_run.h"
#include "support/text_checks.h"

namespace kv {
namespace {

using testing::kPlainStart;
using testing::RunHeadless;

TEST(StartUp, TitleThenQuestionsThenAFramedCanvas) {
  const auto run = RunHeadless(kPlainStart);
  EXPECT_EQ(run.status, 0);  // the replay ran out in drawing mode
  EXPECT_EQ(testing::Occurrences(run.transcript, "KAVRUN2 -- a paint program for the EGA\n"), 45);
  EXPECT_NE(run.transcript.find("It is expected that you have read the manual! There are many\n"
                                "little functions and tricks to help speed things up.  It also\n"
                                "contains all the commands and up coming features.\n"),
            std::string::npos);
  EXPECT_NE(run.transcript.find("Enter X Coordinate:? 100\n"), std::string::npos);
  EXPECT_NE(run.transcript.find("Give Fill Color:? 0\n"), std::string::npos);
  EXPECT_NE(run.transcript.find("Do you wish to load in a previous picture. (Y/N)? n\n"),
            std::string::npos);
  // Border 1 on the screen's outer ring, fill 0 inside, nothing at the cursor.
  EXPECT_EQ(run.Pixel(0, 0), 1);
  EXPECT_EQ(run.Pixel(639, 349), 1);
  EXPECT_EQ(run.Pixel(639, 0), 1);
  EXPECT_EQ(run.Pixel(1, 1), 0);
  EXPECT_EQ(run.Pixel(101, 101), 0);
  EXPECT_EQ(run.Pixel(320, 300), 0);  // the title's line is gone with the cleared screen
}

TEST(StartUp, TitleLeavesItsLastLineInColour15) {
  // Stop at the first question: the title's screen is still shown.
  const auto run = RunHeadless("");
  EXPECT_EQ(run.Pixel(0, 300), 15);
  EXPECT_EQ(run.Pixel(639, 300), 15);
  EXPECT_EQ(testing::Occurrences(run.transcript, "Enter X Coordinate:? "), 1);
}

// Starts with the given X and Y answers (each line one attempt) and presses "5" in drawing mode,
// which marks the cursor; returns how often X was asked and where the mark is on the screen.
struct Placed {
  int x_asked = 0;
  int y_asked = 0;
  int mark_x = -1;  // screen column of the colour-15 mark, -1 when it is not visible
  int mark_y = -1;
};
Placed PlaceCursor(const std::string& x_answers, const std::string& y_answers) {
  const auto run = RunHeadless(x_answers + y_answers + "4\n1\n0\nn\n5");
  Placed placed;
  placed.x_asked = testing::Occurrences(run.transcript, "Enter X Coordinate:? ");
  placed.y_asked = testing::Occurrences(run.transcript, "Enter Y Coordinate:? ");
  for (int y = 1; y < 349; ++y) {
    for (int x = 1; x < 639; ++x) {
      if (run.Pixel(x, y) == 15) {
        placed.mark_x = x;
        placed.mark_y = y;
      }
    }
  }
  return placed;
}

TEST(StartUp, CoordinateAnswersAcceptedAndRoundedHalvesToEven) {
  const std::vector<std::tuple<std::string, int, int>> cases = {
      // X answers (one line each), times asked, the mark's screen column (canvas x + 1)
      {"0\n1\n", 2, 2},
      {"647\n", 1, -1},  // off the visible canvas
      {"648\n637\n", 2, 638},
      {"abc\n12\n", 2, 13},
      {"0.5\n", 1, -1},  // rounds to 0, where "5" is refused
      {"1.5\n", 1, 3},
      {"   12\n", 1, 13},
      {"1 2\n", 1, 13},
      {"1,2\n3\n", 2, 4},  // refused by the line rules: "Redo from start", asked again below
  };
  for (const auto& [answers, asked, column] : cases) {
    SCOPED_TRACE(answers);
    const auto placed = PlaceCursor(answers, "100\n");
    EXPECT_EQ(placed.x_asked, asked);
    EXPECT_EQ(placed.mark_x, column);
    if (column != -1) {
      EXPECT_EQ(placed.mark_y, 101);
    }
  }
  EXPECT_EQ(PlaceCursor("5\n", "347\n").mark_y, 348);
  const auto refused = PlaceCursor("5\n", "348\n0\n2\n");
  EXPECT_EQ(refused.y_asked, 3);
  EXPECT_EQ(refused.mark_y, 3);
}

TEST(StartUp, RedoFromStartStandsBelowTheRefusedLine) {
  const auto run = RunHeadless("1,2\n");
  EXPECT_NE(run.transcript.find("Enter X Coordinate:? 1,2\nRedo from start\nEnter X Coordinate:? "),
            std::string::npos);
}

TEST(StartUp, ColourAnswerCheck) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0", true},  {"00", false}, {"0.0", false}, {"-0", false}, {"abc", false}, {"", false},
      {"15", true}, {"16", false}, {"-1", false},  {"0.4", true}, {"15.7", true}, {"7 abc", true},
  };
  for (const auto& [answer, accepted] : cases) {
    SCOPED_TRACE(answer);
    const auto run = RunHeadless("1\n1\n" + answer + "\n");
    EXPECT_EQ(testing::Occurrences(run.transcript, "Enter Starting Color:? "),
              1 + (accepted ? 0 : 1));
    EXPECT_EQ(testing::Occurrences(run.transcript, "Give Border Color:? "), accepted ? 1 : 0);
  }
}

TEST(StartUp, PenColourFromAFractionalAnswerDrawsAs15) {
  // 15.7 rounds to 16, drawn as 15; 2.5 rounds to 2.
  EXPECT_EQ(RunHeadless("100\n100\n15.7\n1\n0\nn\n65").Pixel(101, 101), 15);
  EXPECT_EQ(RunHeadless("100\n100\n2.5\n1\n0\nn\n65").Pixel(101, 101), 2);
}

TEST(StartUp, CanvasColoursComeFromTheAnswersRounded) {
  const auto run = RunHeadless("100\n100\n4\n2.5\n15.7\nn\n");
  EXPECT_EQ(run.Pixel(0, 0), 2);
  EXPECT_EQ(run.Pixel(5, 5), 15);
}

TEST(StartUp, LoadQuestionAcceptsOnlyFourAnswers) {
  const auto run = RunHeadless("1\n1\n1\n1\n1\nyes\nno\nN\n");
  EXPECT_EQ(
      testing::Occurrences(run.transcript, "Do you wish to load in a previous picture. (Y/N)? "),
      3);
  EXPECT_EQ(testing::Occurrences(RunHeadless("1\n1\n1\n1\n1\nY \n").transcript,
                                 "Hit F to load a full screen picture."),
            1);
}

TEST(StartUp, ChoiceLoopIgnoresOtherKeysAndXFramesWithoutClearing) {
  const auto run = RunHeadless("1\n1\n1\n3\n5\ny\nq{Up}{F1}z5x");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.Pixel(0, 0), 3);
  EXPECT_EQ(run.Pixel(1, 1), 5);
  // The fill covers the choice text; row 25 lies below the canvas and keeps nothing either.
  EXPECT_EQ(run.Pixel(320, 140), 5);
}

}  // namespace
}  // namespace kv
