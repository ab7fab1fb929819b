/*
 * Checks Screen by calling it and reading back pixels, cursors and what the fake host recorded.
 * Each test gets a new FakeHost and a Screen that has already made its first page selection, with
 * page 0 both active and shown. Pixels and lines are drawn on the active page in viewport
 * coordinates, while Pixel and CellShows read a page in absolute ones, so an expected position is
 * the drawn one plus the viewport's corner. Refused arguments go through ExpectError, and the last
 * test compares whole pages to judge which rows the shown frame reports as changed.
 */
#include "pc/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "disk/errors.h"
#include "ega/font.h"
#include "support/fake_host.h"

namespace kv {
namespace {

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() { screen.SelectPages(0, 0); }

  int Pixel(int x, int y, int page = 0) const { return At(screen.Page(page), x, y); }
  // True when the cell shows the glyph of code in the colour, on colour 0.
  bool CellShows(int page, int row, int column, unsigned char code, int colour) const {
    for (int r = 0; r < kCellHeight; ++r) {
      for (int c = 0; c < kCellWidth; ++c) {
        // The highest bit is the leftmost pixel, so c = 0 tests 0x80 and c = 7 tests 0x01.
        const bool ink = kFont[code][r] & (0x80 >> c);
        // Rows and columns count from 1: row 23, column 5 starts at x = 32, y = 308.
        const int pixel = Pixel((column - 1) * 8 + c, (row - 1) * 14 + r, page);
        if (pixel != (ink ? colour : 0)) return false;
      }
    }
    return true;
  }
  // Passes only when call throws a ProgramError with this number. A normal return is recorded as a
  // failure, and an exception of another type leaves through here and fails the test.
  static void ExpectError(ErrorNumber number, const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "no error raised";
    } catch (const ProgramError& error) {
      EXPECT_EQ(error.Number(), number);
    }
  }

  // Must stay before screen: members are built in this order and destroyed in reverse, so the host
  // exists for the screen's whole life.
  testing::FakeHost host;
  Screen screen{host};
};

TEST_F(ScreenTest, FirstSelectionEntersTheModeOnACleanPage) {
  testing::FakeHost other;
  Screen fresh(other);
  // Marks the page first, so that colour 0 after the selection proves the page was cleared.
  fresh.MutablePage(0).fill(7);
  fresh.SetTextColour(3);
  fresh.SelectPages(0, 0);
  EXPECT_EQ(At(fresh.Page(0), 10, 10), 0);
  EXPECT_EQ(fresh.TextColour(), 15);
  ASSERT_NE(other.frame(), nullptr);
  // Compares addresses: the frame points at page 0's own storage, not at a copy.
  EXPECT_EQ(other.frame()->pixels, fresh.Page(0).data());
}

TEST_F(ScreenTest, SelectionThatChangesNothingKeepsTheTextColour) {
  screen.SetTextColour(4);
  screen.SelectPages(0, 0);
  EXPECT_EQ(screen.TextColour(), 4);
  // An omitted active page means the current one, so this also changes nothing and must not reset
  // the colour to 15.
  screen.SelectPages(std::nullopt, 0);
  EXPECT_EQ(screen.TextColour(), 4);
}

TEST_F(ScreenTest, SelectionThatChangesAPageResetsColourAndTakesThatPagesCursor) {
  screen.LocateText(5, 7);
  screen.SelectPages(1, 1);
  // Moves page 1's cursor only; page 0 must still have row 5, column 7 when it is selected again.
  screen.LocateText(9, 2);
  screen.SetTextColour(4);
  screen.SelectPages(0);  // the shown page follows the active one
  EXPECT_EQ(screen.TextColour(), 15);
  EXPECT_EQ(screen.VisualPage(), 0);
  EXPECT_EQ(screen.Cursor(0).row, 5);
  EXPECT_EQ(screen.Cursor(0).column, 7);
  screen.SelectPages(std::nullopt, 1);  // the active page stays
  EXPECT_EQ(screen.ActivePage(), 0);
  EXPECT_EQ(screen.VisualPage(), 1);
  EXPECT_EQ(host.frame()->pixels, screen.Page(1).data());
}

TEST_F(ScreenTest, ViewportSurvivesPageSelection) {
  screen.SetViewport(10, 10, 20, 20);
  screen.SelectPages(1, 1);
  // The viewport was set while page 0 was active, yet it shifts (0, 0) to (10, 10) on page 1 too:
  // it belongs to the screen, not to a page.
  screen.SetPixel(0, 0, 5);
  EXPECT_EQ(Pixel(10, 10, 1), 5);
}

// Most cases sit just outside a limit: pages 0 and 1, text rows 1 to 24, columns 1 to 80, text
// colours 0 to 15. A viewport needs two different x and two different y values, within the screen.
TEST_F(ScreenTest, OutOfRangeArgumentsAreIllegalFunctionCalls) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"page 2", [&] { screen.SelectPages(2); }},
      {"visual -1", [&] { screen.SelectPages(0, -1); }},
      {"copy to itself", [&] { screen.CopyPage(1, 1); }},
      {"copy from page 2", [&] { screen.CopyPage(2, 0); }},
      {"row 0", [&] { screen.LocateText(0, 1); }},
      {"row 25", [&] { screen.LocateText(25, 1); }},
      {"column 0", [&] { screen.LocateText(1, 0); }},
      {"column 81", [&] { screen.LocateText(1, 81); }},
      {"text colour 16", [&] { screen.SetTextColour(16); }},
      {"text colour -1", [&] { screen.SetTextColour(-1); }},
      {"viewport equal x", [&] { screen.SetViewport(5, 1, 5, 9); }},
      {"viewport equal y", [&] { screen.SetViewport(1, 5, 9, 5); }},
      {"viewport off screen", [&] { screen.SetViewport(0, 0, 640, 10); }},
      {"viewport negative", [&] { screen.SetViewport(-1, 0, 10, 10); }},
      {"negative radius", [&] { screen.DrawCircle(5, 5, -1, 1); }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    ExpectError(ErrorNumber::kIllegalFunctionCall, call);
  }
}

// The radius is rounded, halves to even, before its range is judged. 32767.5 becomes 32768, one
// more than a signed 16-bit integer holds, while 32767.4 becomes 32767 and passes. In the same way
// -0.4 becomes 0 and does not count as negative.
TEST_F(ScreenTest, RadiusThatRoundsTo32768Overflows) {
  ExpectError(ErrorNumber::kOverflow, [&] { screen.DrawCircle(5, 5, 32767.5, 1); });
  ExpectError(ErrorNumber::kOverflow, [&] { screen.DrawCircle(5, 5, 1e30, 1); });
  screen.DrawCircle(5, 5, 32767.4, 1);  // drawn, and nothing of it is visible
  screen.DrawCircle(5, 5, -0.4, 1);     // rounds to 0: one point
  EXPECT_EQ(Pixel(5, 5), 1);
}

TEST_F(ScreenTest, ColoursCountByTheirLowByte) {
  // Only the text colour can explain a 6 in the table: DrawLine takes -1 to mean the text colour.
  // SetPixel has no such rule, so there -1 counts by its low byte, 255, and whatever is above 15
  // draws as 15.
  screen.SetTextColour(6);
  const std::vector<std::tuple<int, int, int>> cases = {
      // colour given, SetPixel draws, DrawLine draws
      {3, 3, 3}, {15, 15, 15}, {16, 15, 15}, {255, 15, 15}, {256, 0, 0}, {-1, 15, 6}, {-2, 15, 15},
  };
  for (const auto& [colour, pixel, line] : cases) {
    SCOPED_TRACE(colour);
    screen.SetPixel(0, 0, colour);
    screen.DrawLine(1, 0, 1, 0, colour);
    EXPECT_EQ(Pixel(0, 0), pixel);
    EXPECT_EQ(Pixel(1, 0), line);
  }
}

TEST_F(ScreenTest, CanvasViewportFillsFramesAndClips) {
  // The inside is page columns 1 to 638 and rows 1 to 348, filled with 2, which leaves the
  // outermost pixels of the screen for the border in 4. In viewport coordinates that is 0 to 637
  // and 0 to 347.
  screen.SetViewport(638, 348, 1, 1, 2, 4);  // corners in any order
  EXPECT_EQ(Pixel(0, 0), 4);
  EXPECT_EQ(Pixel(639, 349), 4);
  EXPECT_EQ(Pixel(639, 100), 4);
  EXPECT_EQ(Pixel(100, 0), 4);
  EXPECT_EQ(Pixel(1, 1), 2);
  EXPECT_EQ(Pixel(638, 348), 2);
  // ReadPixel answers -1 outside the viewport even where the page has a pixel, as here on the
  // border.
  EXPECT_EQ(screen.ReadPixel(-1, 0), -1);
  EXPECT_EQ(screen.ReadPixel(0, 0), 2);
  EXPECT_EQ(screen.ReadPixel(638, 0), -1);
  EXPECT_EQ(screen.ReadPixel(0, 348), -1);
  screen.SetPixel(637, 347, 9);  // relative to the viewport's corner
  EXPECT_EQ(Pixel(638, 348), 9);
  screen.SetPixel(638, 10, 9);  // the border is outside: untouched
  EXPECT_EQ(Pixel(639, 11), 4);
  screen.DrawLine(-5, 100, 700, 100, 12);
  EXPECT_EQ(Pixel(0, 101), 4);
  EXPECT_EQ(Pixel(1, 101), 12);
  EXPECT_EQ(Pixel(638, 101), 12);
  EXPECT_EQ(Pixel(639, 101), 4);
}

TEST_F(ScreenTest, ViewportWithoutFillOrBorderLeavesThePicture) {
  screen.MutablePage(0).fill(5);
  screen.SetViewport(1, 1, 638, 348);
  EXPECT_EQ(Pixel(0, 0), 5);
  EXPECT_EQ(Pixel(300, 200), 5);
}

TEST_F(ScreenTest, BorderIsClippedToTheScreen) {
  // The border would lie at x = -1 and 101 and at y = -1 and 51; the parts at -1 are dropped and
  // the rest is drawn. A fill of -1 leaves the inside unpainted.
  screen.SetViewport(0, 0, 100, 50, -1, 3);
  EXPECT_EQ(Pixel(101, 51), 3);
  EXPECT_EQ(Pixel(101, 0), 3);
  EXPECT_EQ(Pixel(0, 51), 3);
  EXPECT_EQ(Pixel(0, 0), 0);
}

TEST_F(ScreenTest, PreviewBoxBorderIsOnePixelOutside) {
  screen.SetViewport(570, 10, 600, 40, 6, 15);
  EXPECT_EQ(Pixel(569, 9), 15);
  EXPECT_EQ(Pixel(601, 41), 15);
  EXPECT_EQ(Pixel(570, 10), 6);
  EXPECT_EQ(Pixel(600, 40), 6);
  EXPECT_EQ(Pixel(568, 9), 0);
}

// With a viewport, only its inside is painted and the text cursor stays. Without one, the whole
// page is painted and the cursor returns to row 1, column 1.
TEST_F(ScreenTest, ClearScreenPaintsTheViewportOrThePage) {
  screen.MutablePage(0).fill(5);
  screen.LocateText(12, 30);
  screen.SetViewport(10, 10, 20, 20);
  screen.ClearScreen();
  EXPECT_EQ(Pixel(10, 10), 0);
  EXPECT_EQ(Pixel(9, 10), 5);
  EXPECT_EQ(screen.Cursor(0).row, 12);

  Screen plain(host);
  plain.SelectPages(0, 0);
  plain.MutablePage(0).fill(5);
  plain.LocateText(12, 30);
  plain.ClearScreen();
  EXPECT_EQ(At(plain.Page(0), 639, 349), 0);
  EXPECT_EQ(plain.Cursor(0).row, 1);
  EXPECT_EQ(plain.Cursor(0).column, 1);
}

TEST_F(ScreenTest, CopyPageCopiesEverythingButTheCursor) {
  screen.LocateText(23, 5);
  screen.PrintText("Hi");
  screen.SetPixel(3, 3, 9);
  screen.CopyPage(0, 1);
  EXPECT_EQ(screen.Page(1), screen.Page(0));
  EXPECT_EQ(screen.Cursor(1).row, 1);
}

TEST_F(ScreenTest, LineIncludesBothEndsAndBoxIsAnOutline) {
  screen.DrawLine(10, 10, 14, 12, 3);
  EXPECT_EQ(Pixel(10, 10), 3);
  EXPECT_EQ(Pixel(14, 12), 3);
  EXPECT_EQ(Pixel(12, 11), 3);
  screen.DrawLine(30, 30, 30, 30, 4);
  EXPECT_EQ(Pixel(30, 30), 4);

  screen.DrawBox(60, 50, 50, 40, 5);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {50, 40}, {60, 40}, {50, 50}, {60, 50}, {55, 40}, {50, 45}, {60, 45}}) {
    EXPECT_EQ(Pixel(x, y), 5) << x << "," << y;
  }
  EXPECT_EQ(Pixel(55, 45), 0);
}

TEST_F(ScreenTest, TitleLineBeyondTheLastColumnIsClipped) {
  // Column 640 is one past the last. The line must be cut there, neither refused nor carried over
  // to row 301.
  screen.DrawLine(0, 300, 640, 300, 15);
  EXPECT_EQ(Pixel(0, 300), 15);
  EXPECT_EQ(Pixel(639, 300), 15);
  EXPECT_EQ(Pixel(0, 301), 0);
}

TEST_F(ScreenTest, TextRewritesWholeCellsInTheTextColourRegardlessOfViewport) {
  // CellShows wants colour 0 around the glyph, so starting from 9 proves that the cell's
  // background is painted too. Row 23 starts at y = 308, well below the viewport.
  screen.MutablePage(0).fill(9);
  screen.SetViewport(100, 100, 200, 200);
  screen.SetTextColour(12);
  screen.LocateText(23, 5);
  screen.PrintText("A#");
  EXPECT_TRUE(CellShows(0, 23, 5, 'A', 12));
  EXPECT_TRUE(CellShows(0, 23, 6, '#', 12));
  EXPECT_EQ(screen.Cursor(0).column, 7);
  EXPECT_EQ(host.transcript, "A#");
}

TEST_F(ScreenTest, PrintLineEndsAtColumnOneOfTheNextRow) {
  screen.LocateText(3, 10);
  screen.PrintLine("abc");
  EXPECT_EQ(screen.Cursor(0).row, 4);
  EXPECT_EQ(screen.Cursor(0).column, 1);
  EXPECT_EQ(host.transcript, "abc\n");
}

// A string too long for the rest of its row moves down whole when it starts past column 1. From
// column 1 moving would gain nothing, so it is split after column 80.
TEST_F(ScreenTest, TextThatDoesNotFitStartsOnTheNextRow) {
  screen.LocateText(5, 75);
  screen.PrintText("1234567");  // 7 characters, 6 columns left
  EXPECT_TRUE(CellShows(0, 6, 1, '1', 15));
  EXPECT_TRUE(CellShows(0, 5, 75, ' ', 15));

  screen.LocateText(8, 75);
  screen.PrintText("123456");  // fits exactly: stays, the cursor waits past column 80
  EXPECT_TRUE(CellShows(0, 8, 80, '6', 15));
  // Wrapping as soon as the row was full would put the cursor on row 9 already, and this break
  // would then take it to row 10.
  screen.PrintLine();
  EXPECT_EQ(screen.Cursor(0).row, 9);  // one line break, not two

  screen.LocateText(10, 1);
  host.transcript.clear();
  screen.PrintText(std::string(85, 'x'));  // from column 1 a long text wraps by characters
  EXPECT_TRUE(CellShows(0, 10, 80, 'x', 15));
  EXPECT_TRUE(CellShows(0, 11, 5, 'x', 15));
  EXPECT_EQ(screen.Cursor(0).column, 6);
  EXPECT_EQ(host.transcript, std::string(85, 'x'));  // nothing added at a wrap
}

// A text row is 14 pixels high, so scrolling moves y = 14 to 0 and y = 330 to 316. Row 25 starts
// at y = 24 * 14 = 336, outside the part that moves.
TEST_F(ScreenTest, LineBreakBelowRow24ScrollsRowsOneTo24) {
  screen.SetPixel(0, 14, 3);    // row 2 moves to row 1
  screen.SetPixel(0, 0, 4);     // row 1 scrolls away
  screen.SetPixel(20, 330, 6);  // row 24 becomes row 23
  screen.SetPixel(5, 340, 7);   // row 25 stays
  screen.LocateText(24, 1);
  screen.PrintLine("z");
  EXPECT_EQ(Pixel(0, 0), 3);
  EXPECT_EQ(Pixel(20, 316), 6);
  EXPECT_EQ(Pixel(5, 340), 7);
  // These pixel rows are text row 24, which the scroll must leave blank.
  for (int y = 322; y < 336; ++y) EXPECT_EQ(Pixel(0, y), 0);
  EXPECT_TRUE(CellShows(0, 23, 1, 'z', 15));
  EXPECT_EQ(screen.Cursor(0).row, 24);
}

// A block starts with width and height, two bytes each with the low byte first. Then each pixel
// row has one run of bytes for each of the four colour planes, so 2 × 2 pixels take 4 + 2 * 4 * 1
// = 12 bytes.
TEST_F(ScreenTest, PlaceRectChecksTheFarCornerAgainstTheViewport) {
  // A 2 × 2 block of colour 15 (all planes set in the two leftmost bits).
  std::vector<std::uint8_t> block = {2, 0, 2, 0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0};
  screen.SetViewport(1, 1, 638, 348, 0, 4);
  screen.PlaceRect(636, 346, block);  // touches the lower-right corner
  EXPECT_EQ(Pixel(638, 348), 15);
  // The far corner is the start plus the size minus 1. From 636 it is 637, the viewport's last
  // column; from 637 it would be 638.
  ExpectError(ErrorNumber::kIllegalFunctionCall, [&] { screen.PlaceRect(637, 0, block); });
  ExpectError(ErrorNumber::kIllegalFunctionCall, [&] { screen.PlaceRect(0, 347, block); });
  screen.PlaceRect(-1, 5, block);  // left of the viewport: overwrites the border
  EXPECT_EQ(Pixel(0, 6), 15);
  // The near corner is held to the screen rather than the viewport: -1 is page column 0, but -2
  // would be page column -1.
  ExpectError(ErrorNumber::kIllegalFunctionCall, [&] { screen.PlaceRect(-2, 5, block); });
  screen.PlaceRect(9.5, 10.5, block);  // ties go to even: (10, 10)
  EXPECT_EQ(Pixel(11, 11), 15);
  EXPECT_EQ(Pixel(13, 11), 0);

  std::vector<std::uint8_t> empty = {0, 0, 2, 0};
  ExpectError(ErrorNumber::kIllegalFunctionCall, [&] { screen.PlaceRect(5, 5, empty); });
  std::vector<std::uint8_t> short_block(block.begin(), block.end() - 1);
  ExpectError(ErrorNumber::kIllegalFunctionCall, [&] { screen.PlaceRect(5, 5, short_block); });
}

TEST_F(ScreenTest, CaptureRectIsNotClippedToTheViewport) {
  screen.SetViewport(1, 1, 638, 348, 2, 4);
  std::vector<std::uint8_t> block(4 + 4 * 1 * 2);
  screen.CaptureRect(-1, -1, 0, 0, block);  // the border pixel and the canvas corner
  EXPECT_EQ(block[0], 2);
  EXPECT_EQ(block[2], 2);
  EXPECT_EQ(block[4 + 2], 0xC0);      // row 0, plane 2: both pixels are border (colour 4)
  // Bit n of a colour goes to plane n, so 4 sets only plane 2 and 2 sets only plane 1. The left
  // pixel is bit 0x80 and the right one 0x40.
  EXPECT_EQ(block[4 + 4 + 1], 0x40);  // row 1: border, then the canvas fill (colour 2)
  EXPECT_EQ(block[4 + 4 + 2], 0x80);
  std::vector<std::uint8_t> small(block.size() - 1);
  ExpectError(ErrorNumber::kIllegalFunctionCall, [&] { screen.CaptureRect(-1, -1, 0, 0, small); });
  ExpectError(ErrorNumber::kIllegalFunctionCall, [&] { screen.CaptureRect(-2, 0, 0, 0, block); });
}

TEST_F(ScreenTest, BeepTurnsClockTicksIntoSeconds) {
  screen.Beep(100, 15);
  ASSERT_EQ(host.tones.size(), 1u);
  EXPECT_EQ(host.tones[0].first, 100);
  // The clock ticks about 18.2 times a second, so 15 ticks last 15 / 18.2 = 0.824 seconds.
  EXPECT_NEAR(host.tones[0].second, 0.824, 0.001);
}

// The window redraws only the rows the frame names: every row an operation changes on the shown
// page must be among them, and drawing on a page not shown names none.
TEST_F(ScreenTest, TheFrameNamesEveryRowThatChanged) {
  const struct {
    const char* name;
    std::function<void(Screen&)> operation;
  } kCases[] = {
      {"pixel", [](Screen& s) { s.SetPixel(5, 300, 9); }},
      {"line", [](Screen& s) { s.DrawLine(600, 10, 3, 200, 4); }},
      {"box", [](Screen& s) { s.DrawBox(100, 340, 20, 50, 2); }},
      {"circle", [](Screen& s) { s.DrawCircle(300, 160, 120, 5); }},
      {"fill", [](Screen& s) { s.FloodFill(10, 10, 6, 1); }},
      {"text",
       [](Screen& s) {
         s.LocateText(23, 70);
         s.PrintText("a line that wraps to row 24");
       }},
      {"scroll",
       [](Screen& s) {
         s.LocateText(24, 1);
         s.PrintLine("x");
       }},
      {"viewport", [](Screen& s) { s.SetViewport(570, 10, 600, 40, 3, 15); }},
      {"clear", [](Screen& s) { s.ClearScreen(); }},
      {"copy", [](Screen& s) { s.CopyPage(1, 0); }},
      {"place",
       [](Screen& s) {
         std::vector<std::uint8_t> block(CapturedBlockBytes(20, 30), 0xA5);
         block[0] = 20, block[1] = 0, block[2] = 30, block[3] = 0;
         s.PlaceRect(100, 200, block);
       }},
  };
  for (const auto& [name, operation] : kCases) {
    // Prepares both pages anew for each operation. Page 1 is blank, so copying it changes page 0.
    // On page 0 the viewport and its border repaint the whole screen, and the line across it stops
    // the fill that starts at (10, 10).
    screen.SelectPages(1, 1);
    screen.ClearScreen();
    screen.SelectPages(0, 0);
    screen.SetViewport(1, 1, 638, 348, 0, 1);
    screen.DrawLine(0, 100, 637, 100, 1);
    const Frame& frame = *host.frame();
    const Pixels before = screen.Page(0);
    // Taking the rows also empties the record, so the next call reports the operation alone and
    // not the preparation.
    frame.TakeDirty();
    operation(screen);
    const Frame::Rows dirty = frame.TakeDirty();
    int changed = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (At(before, x, y) == At(screen.Page(0), x, y)) continue;
        ++changed;
        // Only a changed row outside the range fails; a range wider than the change is accepted.
        EXPECT_TRUE(y >= dirty.top && y <= dirty.bottom) << name << ": row " << y;
        break;
      }
    }
    EXPECT_GT(changed, 0) << name << " changed nothing, so shows nothing";
  }
  // Drawing on the page that is not shown changes nothing the window shows.
  screen.SelectPages(1, 0);
  host.frame()->TakeDirty();
  screen.DrawLine(0, 0, 600, 300, 7);
  const Frame::Rows dirty = host.frame()->TakeDirty();
  // An empty range has its top below its bottom.
  EXPECT_GT(dirty.top, dirty.bottom);
}

}  // namespace
}  // namespace kv
