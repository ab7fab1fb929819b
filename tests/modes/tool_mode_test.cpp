/*
 * Runs tool mode directly on a prepared canvas and checks the work page, the shared cursor and pen
 * colour, the transcript and the mode it hands on to. While the cursor moves, PenColour holds the
 * colour of the pixel beneath it: leaving a pixel writes that colour back, and arriving reads the
 * new one before painting the cursor in 15. Each Run is a fresh entry into the mode, so only the
 * screen and the shared values carry over from one call to the next. Tests with several cases call
 * SetUp again for each case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "disk/errors.h"
#include "modes/modes.h"
#include "support/fake_host.h"
#include "support/text_checks.h"

namespace kv {
namespace {

// The fill differs from the border, from pen colour 13 and from the cursor's 15, so a test can
// tell which of them painted a pixel.
constexpr int kFill = 7;
constexpr int kBorder = 1;

// Tool mode entered from drawing mode on a framed canvas, with the cursor at (100, 100).
class ToolModeTest : public ::testing::Test {
 protected:
  // Besides the framework's call before each test, the loops call this to start a case afresh. It
  // resets the screen and the shared values but not the host, so tests that look at the transcript
  // clear it themselves.
  void SetUp() override {
    screen_.SelectPages(0, 0);
    screen_.SetViewport(1, 1, 638, 348, kFill, kBorder);
    shared_ = SharedValues{};
    shared_.CursorX = 100;
    shared_.CursorY = 100;
    shared_.PenColour = 13;
    screen_.SetTextColour(15);
    screen_.CopyPage(0, 1);  // drawing mode's copy at "s"
  }

  // Runs tool mode on the typed keys; nullopt when the keys ran out before it handed on.
  std::optional<Next> Run(std::string_view keys) {
    // Every call enters the mode anew: the entry count goes up and the cursor pixel is first
    // painted in PenColour, which also removes a white cursor left by the previous call.
    host_.Type(keys);
    return testing::UntilKeysRunOut([&] { return ToolMode(screen_, shared_); });
  }

  void PlaceCursor(int x, int y) {
    shared_.CursorX = static_cast<std::int16_t>(x);
    shared_.CursorY = static_cast<std::int16_t>(y);
  }
  // A canvas pixel of the work page; canvas x 638 and y 348 fall on the border.
  int Canvas(int x, int y) const { return At(screen_.Page(0), x + 1, y + 1); }
  void Paint(int x, int y, int colour) { At(screen_.MutablePage(0), x + 1, y + 1) = colour; }

  testing::FakeHost host_;
  Screen screen_{host_};
  SharedValues shared_;
};

TEST_F(ToolModeTest, EntryCountsAndPaintsTheCursorPixelWithoutShowingACursor) {
  shared_.ModeEntryCount = 41;
  EXPECT_EQ(Run(""), std::nullopt);
  EXPECT_EQ(shared_.ModeEntryCount, 42);
  EXPECT_EQ(Canvas(100, 100), 13);  // the pen colour, not the white cursor
}

TEST_F(ToolModeTest, EachDigitMovesWithoutATrailAndGivesThePixelBackWhenLeft) {
  const struct {
    const char* there;
    const char* back;
    int dx;
    int dy;
  } kCases[] = {{"1", "9", -1, 1}, {"2", "8", 0, 1},   {"3", "7", 1, 1},  {"4", "6", -1, 0},
                {"6", "4", 1, 0},  {"7", "3", -1, -1}, {"8", "2", 0, -1}, {"9", "1", 1, -1}};
  // The nine pixels get colours 2 to 10, none of them 13 or 15. For key "1" the target is (99,
  // 101) with colour 2 + 0 + 6 = 8. The centre's 6 is replaced by pen colour 13 on entry.
  for (const auto& [there, back, dx, dy] : kCases) {
    SCOPED_TRACE(there);
    SetUp();
    // Every neighbour has its own colour, so a wrong target shows.
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) Paint(100 + i, 100 + j, 2 + (i + 1) + 3 * (j + 1));
    const int neighbour = Canvas(100 + dx, 100 + dy);

    Run(there);
    EXPECT_EQ(shared_.CursorX, 100 + dx);
    EXPECT_EQ(shared_.CursorY, 100 + dy);
    EXPECT_EQ(Canvas(100 + dx, 100 + dy), 15);
    EXPECT_EQ(Canvas(100, 100), 13);
    EXPECT_EQ(shared_.PenColour, neighbour);

    // The new entry first paints the neighbour in its own colour, now held in PenColour, and the
    // move then picks up the 13 that was put back on the centre.
    Run(back);
    EXPECT_EQ(Canvas(100 + dx, 100 + dy), neighbour);
    EXPECT_EQ(Canvas(100, 100), 15);
    EXPECT_EQ(shared_.PenColour, 13);
  }
}

TEST_F(ToolModeTest, MovesPastTheBoundsAreRefused) {
  const struct {
    int x;
    int y;
    const char* key;
  } kCases[] = {{0, 50, "4"},   {0, 50, "7"},   {0, 50, "1"},   {50, 0, "8"},   {50, 0, "9"},
                {638, 50, "6"}, {638, 50, "3"}, {50, 348, "2"}, {50, 348, "1"}, {0, 0, "7"}};
  for (const auto& [x, y, key] : kCases) {
    SCOPED_TRACE(::testing::Message() << x << "," << y << " key " << key);
    SetUp();
    PlaceCursor(x, y);
    const Pixels before = screen_.Page(0);
    // Tool mode ignores "5", so it only lets the loop go on after the refused move.
    Run(std::string(key) + "5");
    EXPECT_EQ(shared_.CursorX, x);
    EXPECT_EQ(shared_.CursorY, y);
    EXPECT_EQ(shared_.PenColour, 13);
    // Only the entry's own pixel differs.
    Pixels expected = before;
    // At x 638 or y 348 the cursor lies on the border outside the viewport, so the entry paints
    // nothing there and the page must stay exactly as it was.
    if (x < 638 && y < 348) At(expected, x + 1, y + 1) = 13;
    EXPECT_TRUE(screen_.Page(0) == expected);
  }
}

TEST_F(ToolModeTest, OffTheCanvasTheCursorIsHiddenAndThePenColourIsMinusOne) {
  const struct {
    int x;
    int y;
    const char* out;
    const char* in;
  } kCases[] = {{637, 50, "6", "4"}, {50, 347, "2", "8"}, {637, 347, "3", "7"}};
  for (const auto& [x, y, out, in] : kCases) {
    SCOPED_TRACE(out);
    SetUp();
    PlaceCursor(x, y);
    // Pixel and pen get the same colour, so the paint on entry changes nothing and the 5 found
    // later is the one given back.
    Paint(x, y, 5);
    shared_.PenColour = 5;
    Run(out);
    EXPECT_EQ(shared_.PenColour, -1);
    EXPECT_EQ(Canvas(x, y), 5);
    // The cursor stands on the border ring, which keeps its colour.
    EXPECT_EQ(Canvas(shared_.CursorX, shared_.CursorY), kBorder);

    // This entry starts with pen colour -1 and the cursor off the canvas. The move back must read
    // 5 from the canvas again, so -1 is not kept.
    Run(in);
    EXPECT_EQ(shared_.CursorX, x);
    EXPECT_EQ(shared_.CursorY, y);
    EXPECT_EQ(shared_.PenColour, 5);
    EXPECT_EQ(Canvas(x, y), 15);
  }
}

TEST_F(ToolModeTest, QuitFromOffTheCanvasHandsMinusOneToDrawingMode) {
  PlaceCursor(637, 200);
  EXPECT_EQ(Run("6q"), Next::kDrawingMode);
  EXPECT_EQ(shared_.PenColour, -1);
  EXPECT_EQ(shared_.CursorX, 638);
}

TEST_F(ToolModeTest, QuitLeavesAtTheStartOfTheNextPassWithPageZeroSelected) {
  // A circle leaves page 1 active at the end of its pass.
  EXPECT_EQ(Run("c4\n5\nQ6"), Next::kDrawingMode);
  EXPECT_TRUE(host_.KeysLeft());  // nothing was polled after the "Q"
  // The circle left page 1 active, so page 0 must be selected again before drawing mode takes
  // over.
  EXPECT_EQ(screen_.ActivePage(), 0);
  EXPECT_EQ(screen_.VisualPage(), 0);
  EXPECT_EQ(shared_.CursorX, 100);
}

TEST_F(ToolModeTest, KeysOutsideTheTableDoNothing) {
  // The picture is taken after an entry without keys because entering alone turns the cursor pixel
  // from 7 to 13. The second entry paints the same 13, so any difference comes from the keys.
  const Pixels entered = [&] {
    Run("");
    return screen_.Page(0);
  }();
  host_.transcript.clear();
  for (const Key key : {Key("5"), Key("0"), Key("z"), Key("Z"), Key(" "), keys::kUp, keys::kLeft,
                        keys::FunctionKey(1), keys::kEnter, keys::kEsc}) {
    host_.Press(key);
  }
  EXPECT_EQ(Run(""), std::nullopt);
  EXPECT_TRUE(screen_.Page(0) == entered);
  EXPECT_EQ(shared_.CursorX, 100);
  EXPECT_EQ(shared_.PenColour, 13);
  EXPECT_EQ(host_.transcript, "");
}

TEST_F(ToolModeTest, LetterKeysWorkInEitherCase) {
  const struct {
    const char* lower;
    const char* upper;
    const char* shown;
  } kCases[] = {
      {"c", "C", "Circle Color or 999 to exit? "},
      {"p", "P", "Border color? "},
      {"l", "L", "The ,L, coordinates have been saved.\n"},
      {"k", "K", "You must use the ,L, command to define the first coordinates.\n"},
      {"s", "S", "Enter color number (0-15) or X to keep the same color? "},
  };
  for (const auto& [lower, upper, shown] : kCases) {
    SCOPED_TRACE(lower);
    std::string transcripts[2];
    for (int i = 0; i < 2; ++i) {
      SetUp();
      host_.transcript.clear();
      Run(i == 0 ? lower : upper);
      transcripts[i] = host_.transcript;
    }
    EXPECT_EQ(transcripts[0], transcripts[1]);
    // Equal transcripts alone would also pass if neither key did anything, so the expected text is
    // looked for as well.
    EXPECT_NE(transcripts[0].find(shown), std::string::npos) << transcripts[0];
  }
}

TEST_F(ToolModeTest, TimedMessageCountsItsStepsAndLeavesNoTrace) {
  // Built by hand from the state before the run: the start pixel in pen colour 13 and the cursor
  // one step to the right. Both pages must match it, so the message may remain on neither.
  Pixels moved = screen_.Page(0);
  At(moved, 101, 101) = 13;
  At(moved, 102, 101) = 15;
  Run("6l");
  EXPECT_EQ(host_.paused_steps, 30500);
  EXPECT_TRUE(screen_.Page(0) == moved);
  EXPECT_TRUE(screen_.Page(1) == moved);
}

TEST_F(ToolModeTest, CircleCancelRestartsAsAFurtherEntryThatForgetsTheToolState) {
  // A marked point and a spray colour, then "999" at the colour prompt.
  EXPECT_EQ(Run("ls12\nc999\n"), Next::kToolMode);
  EXPECT_EQ(shared_.ModeEntryCount, 1);

  host_.transcript.clear();
  // The point marked by "l" in the earlier entry is gone, so "k" complains as if none had been
  // set.
  Run("k");
  EXPECT_EQ(shared_.ModeEntryCount, 2);
  EXPECT_EQ(host_.transcript, "You must use the ,L, command to define the first coordinates.\n");

  // The spray is black again; the canvas is 7, so every changed pixel shows it.
  const Pixels before = screen_.Page(0);
  Run("y");
  int changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (screen_.Page(0)[i] == before[i]) continue;
    ++changed;
    EXPECT_EQ(screen_.Page(0)[i], 0);
  }
  // Without this the loop would also pass if the spray had painted nothing at all.
  EXPECT_GT(changed, 0);
}

// Every prompt of the tools asks again on what it refuses, and no line makes it fail.
TEST_F(ToolModeTest, EveryPromptAsksAgainOnRefusedLines) {
  // The check is on the text as well as the value: "00", "-0" and "0.0" all equal zero but are
  // refused. The 300 nines also exceed the 255 characters an input line holds.
  const std::vector<std::string> kBadColours = {
      "",    " ",   "abc",     "-1",    "16",     "00",         "-0",
      "0.0", "1,2", "\"5\" 6", "1e999", "-1e999", "&H7FFFFFFF", std::string(300, '9')};
  // 0.9 is refused although it would round to 1, and 32768 is one more than a signed 16-bit value
  // can hold.
  const std::vector<std::string> kBadRadii = {
      "", "abc", "0.9", "-5", "0", "1,2", "1e999", "32768", "1e38", std::string(300, '9')};
  // The keys lead up to the prompt under test. For example "p4" and Enter answer the border
  // question, so the next one is the fill colour; "lkb" marks a point, uses it and picks the box.
  const struct {
    const char* keys;
    const char* prompt;
    const std::vector<std::string>* lines;
  } kPrompts[] = {
      {"c", "Circle Color or 999 to exit? ", &kBadColours},
      {"c4\n", "Radius or 999 to exit? ", &kBadRadii},
      {"p", "Border color? ", &kBadColours},
      {"p4\n", "Fill color? ", &kBadColours},
      {"lkb\n", "Input box color? ", &kBadColours},
      {"lkl\n", "Line Color? ", &kBadColours},
      {"s", "Enter color number (0-15) or X to keep the same color? ", &kBadColours},
  };
  for (const auto& [keys, prompt, lines] : kPrompts) {
    for (const std::string& line : *lines) {
      SCOPED_TRACE(std::string(keys) + " then " + line);
      SetUp();
      host_.transcript.clear();
      // The keys run out at the repeated prompt, hence nullopt, and the prompt appears twice: once
      // for the refused line and once for the new attempt.
      EXPECT_EQ(Run(keys + line + "\n"), std::nullopt);
      EXPECT_EQ(testing::Occurrences(host_.transcript, prompt), 2);
    }
  }
}

}  // namespace
}  // namespace kv
