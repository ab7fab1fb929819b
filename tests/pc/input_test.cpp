/*
 * Types keys into a fake host and checks what the screen's prompts and key polling return, which
 * text they echo, where the text cursor ends and which cells hold pixels. An accepted line is
 * returned without its outer blanks, while the transcript keeps them. The fixture starts at row
 * 23, column 5, so the first prompts neither wrap nor scroll, and later tests move the cursor to
 * force both.
 */
#include <gtest/gtest.h>

#include <string>

#include "disk/errors.h"
#include "ega/font.h"
#include "pc/screen.h"
#include "support/fake_host.h"

namespace kv {
namespace {

class InputTest : public ::testing::Test {
 protected:
  InputTest() {
    screen.SelectPages(0, 0);
    screen.LocateText(23, 5);
  }
  // Rows and columns count from 1 and pixels from 0, so cell (22, 10) starts at pixel x 72, y 294.
  // A cell is blank when all its pixels are 0.
  bool CellBlank(int row, int column) const {
    for (int r = 0; r < kCellHeight; ++r) {
      for (int c = 0; c < kCellWidth; ++c) {
        if (At(screen.Page(0), (column - 1) * 8 + c, (row - 1) * 14 + r) != 0) return false;
      }
    }
    return true;
  }

  testing::FakeHost host;
  Screen screen{host};
};

TEST_F(InputTest, PromptShowsQuestionMarkAndTakesOneItem) {
  host.Type("  12  \n");
  EXPECT_EQ(screen.PromptLine("Enter X Coordinate:"), "12");
  EXPECT_EQ(host.transcript, "Enter X Coordinate:?   12  \n");
  EXPECT_EQ(screen.Cursor(0).row, 24);
  EXPECT_EQ(screen.Cursor(0).column, 1);
}

TEST_F(InputTest, PromptOverBlanksErasesJustItsBlanksThenAsksInTheirPlace) {
  // Row 22 holds older text reaching past the blanks on both sides; only the blanks erase it.
  screen.LocateText(22, 3);
  screen.PrintLine(std::string(20, 'W'));
  host.transcript.clear();
  host.Type("7\n");
  // The blanks cover columns 5 to 14 of the older text in columns 3 to 22, and the prompt is then
  // written from column 5 again, so "Q? 7" ends at column 8.
  EXPECT_EQ(screen.PromptOverBlanks(22, 5, 10, "Q"), "7");
  EXPECT_EQ(host.transcript, std::string(10, ' ') + "\nQ? 7\n");
  EXPECT_FALSE(CellBlank(22, 4));  // before the blanks
  EXPECT_FALSE(CellBlank(22, 5));  // the prompt's "Q"
  EXPECT_TRUE(CellBlank(22, 10));  // after "Q? 7", inside the blanks
  EXPECT_TRUE(CellBlank(22, 14));
  EXPECT_FALSE(CellBlank(22, 15));  // past the blanks
  EXPECT_EQ(screen.Cursor(0).row, 23);
  EXPECT_EQ(screen.Cursor(0).column, 1);
}

TEST_F(InputTest, LineWithMoreThanOneItemIsRedoneBelow) {
  // A bare comma makes two items, and so does text after a closing quote. Quotes protect the comma
  // in the last line, and the blanks after them are ignored.
  host.Type("1,2\n\"a,b\" c\n\"a, b\"  \n");
  EXPECT_EQ(screen.PromptLine("Q"), "a, b");
  EXPECT_EQ(host.transcript,
            "Q? 1,2\nRedo from start\nQ? \"a,b\" c\nRedo from start\nQ? \"a, b\"  \n");
}

TEST_F(InputTest, BackspaceAndEscEditTheLine) {
  // Backspace turns "abc" into "ab", "d" is added, Esc drops the whole line, and two backspaces
  // remove "xy", which leaves just "z".
  host.Type("abc\bd\x1bxy\b\bz\n");
  EXPECT_EQ(screen.PromptLine("Q"), "z");
  EXPECT_EQ(host.transcript, "Q? z\n");
  // The erased characters leave blank cells after the echo of "z".
  EXPECT_TRUE(CellBlank(23, 9));
  EXPECT_TRUE(CellBlank(23, 10));
}

TEST_F(InputTest, KeysWithoutACharacterCodeDoNotEdit) {
  host.Press(keys::kLeft);
  host.Press(keys::FunctionKey(1));
  host.Type("7\n");
  EXPECT_EQ(screen.PromptLine("Q"), "7");
}

TEST_F(InputTest, A256thCharacterIsRefusedWithABeep) {
  host.Type(std::string(300, 'x') + "\n");
  EXPECT_EQ(screen.PromptLine("Q"), std::string(255, 'x'));
  // One beep for each refused character: 300 - 255 = 45. Enter still ends the full line.
  EXPECT_EQ(host.tones.size(), 45u);
}

TEST_F(InputTest, BackspaceFollowsTheEchoAcrossAWrapAndAScroll) {
  screen.LocateText(24, 70);
  // "Q? " takes columns 70-72, eight characters fill the row, the ninth wraps and scrolls.
  host.Type(std::string(20, 'w') + std::string(13, '\b') + "q\n");
  // Of 20 characters, 8 fill row 24 and 12 go onto the new row after the scroll. Twelve of the 13
  // backspaces clear those, and the last frees column 80 of the old row, now row 23, where the "q"
  // lands.
  EXPECT_EQ(screen.PromptLine("Q"), std::string(7, 'w') + "q");
  EXPECT_EQ(host.transcript, "Q? " + std::string(7, 'w') + "q\n");
  EXPECT_TRUE(CellBlank(24, 1));
  const auto& q = kFont['q'];
  bool q_at_23_80 = true;
  for (int r = 0; r < kCellHeight; ++r) {
    for (int c = 0; c < kCellWidth; ++c) {
      // The font's highest bit is the leftmost pixel of a row; set bits are drawn in 15.
      const int want = (q[r] & (0x80 >> c)) ? 15 : 0;
      q_at_23_80 &= At(screen.Page(0), 79 * 8 + c, 22 * 14 + r) == want;
    }
  }
  EXPECT_TRUE(q_at_23_80);
}

// Erasing the character that wrapped the echo must not leave the Enter a row further down.
TEST_F(InputTest, ErasingTheWrappingCharacterGivesTheRowBack) {
  for (const std::string keys : {"\n", "a\b\n", "ab\b\b\n"}) {
    screen.LocateText(10, 77);  // "Q? " ends at column 79; the next character fills the row
    host.Type(std::string("z") + keys);
    EXPECT_EQ(screen.PromptLine("Q"), "z");
    EXPECT_EQ(screen.Cursor(0).row, 11) << "after " << keys.size() << " keys";
  }
}

TEST_F(InputTest, PromptNumberRefusesWhatIsNoNumber) {
  // 1e39 is a well-formed number but too large for a float, so "Overflow" is printed before the
  // usual request to redo.
  host.Type("abc\n12x\n1e39\n 5.5 \n");
  EXPECT_FLOAT_EQ(screen.PromptNumber("Enter x coor. of picture."), 5.5f);
  EXPECT_EQ(host.transcript,
            "Enter x coor. of picture.? abc\nRedo from start\n"
            "Enter x coor. of picture.? 12x\nRedo from start\n"
            "Enter x coor. of picture.? 1e39\nOverflow\nRedo from start\n"
            "Enter x coor. of picture.?  5.5 \n");
}

TEST_F(InputTest, EmptyNumberIsZero) {
  host.Type("\n");
  EXPECT_EQ(screen.PromptNumber("N"), 0.0f);
}

TEST_F(InputTest, PollKeyReturnsAtOnceAndBreakEndsTheRead) {
  host.Press("a");
  host.Press(keys::kUp);
  host.Press(keys::kBreak);
  EXPECT_EQ(screen.PollKey(), "a");
  EXPECT_EQ(screen.PollKey(), keys::kUp);
  EXPECT_THROW(screen.PollKey(), BreakRequest);
  // Break also abandons a line that is already partly typed.
  host.Type("ab");
  host.Press(keys::kBreak);
  EXPECT_THROW(screen.PromptLine("Q"), BreakRequest);
}

}  // namespace
}  // namespace kv
