/*
 * Emulates a two-page graphics display in memory: text and drawing calls change the active page,
 * and the host shows the visual page through a Frame that points at its pixels. Changed rows are
 * reported to the frame only while the active page is also the visual one; switching pages reports
 * the whole picture. Drawing coordinates are relative to the viewport, which both pages share,
 * whereas text cells are placed on the whole page and each page has its own text cursor. Arguments
 * out of range end in a ProgramError.
 */
#include "pc/screen.h"

#include <algorithm>
#include <cstring>

#include "disk/errors.h"
#include "ega/font.h"
#include "pc/text_number.h"

namespace kv {

namespace {

// The last row that text is placed on and that scrolls; the bottom row stays out of both.
constexpr int kLastTextRow = kTextRows - 1;
constexpr double kClockTicksPerSecond = 18.2;

[[noreturn]] void IllegalFunctionCall(std::string_view operation) {
  throw ProgramError(ErrorNumber::kIllegalFunctionCall, operation);
}

// Colours count by their low byte; 16-255 are drawn as 15.
std::uint8_t LowByteColour(int colour) {
  // 256 has the low byte 0 and draws as 0; -1 has the low byte 255 and draws as 15.
  const int low = colour & 0xFF;
  return static_cast<std::uint8_t>(low > 15 ? 15 : low);
}

bool OnScreen(int x, int y) { return Rect{}.Contains(x, y); }

}  // namespace

Screen::Screen(Host& host) : host_(host), disk_(host.Files(), host.JournalKey()) {
  // Set before the frame is attached, so the host receives valid pixels. Both pointers lead into
  // this object, which therefore must not move while attached.
  frame_.pixels = pages_[0].data();
  host_.AttachFrame(&frame_);
}

// Runs before the pages and the frame are destroyed, so the host is not left with a dangling
// pointer.
Screen::~Screen() { host_.AttachFrame(nullptr); }

int Screen::CheckedPage(int page) {
  if (page != 0 && page != 1) IllegalFunctionCall("CheckedPage");
  return page;
}

Pixels& Screen::MutablePage(int page) {
  // Writes through the returned reference cannot be followed, so the whole picture is reported in
  // advance, even for a hidden page.
  ChangedAll();
  return pages_[CheckedPage(page)];
}

std::uint8_t Screen::DrawColour(int colour) const {
  // -1 means the text colour for lines, boxes, circles and fills; SetPixel and SetViewport do not
  // come through here.
  return colour == -1 ? static_cast<std::uint8_t>(text_colour_) : LowByteColour(colour);
}

void Screen::ChangePages(std::optional<int> active, std::optional<int> visual) {
  // Both pages are checked before anything is stored, so a bad number leaves the selection as it
  // was. Without a visual page the active one is shown: SelectPages(1) both draws on and shows
  // page 1.
  const int new_active = CheckedPage(active.value_or(active_));
  const int new_visual = CheckedPage(visual.value_or(new_active));
  if (!in_mode_) {
    // Entering the mode clears the display and every text setting.
    in_mode_ = true;
    pages_ = {};
    cursors_ = {};
    has_viewport_ = false;
    view_ = {};
  } else if (new_active == active_ && new_visual == visual_) {
    return;
  }
  active_ = new_active;
  visual_ = new_visual;
  // A real change of pages resets the text colour, so callers must set theirs after selecting
  // pages.
  text_colour_ = 15;
  frame_.pixels = pages_[visual_].data();
  ChangedAll();
}

void Screen::LocateText(int row, int column) {
  // Column 81 is reached only by printing up to the end of a row; it cannot be asked for here.
  if (row < 1 || row > kLastTextRow || column < 1 || column > kTextColumns)
    IllegalFunctionCall("LocateText");
  Cursor() = {row, column};
}

void Screen::SetTextColour(int colour) {
  if (colour < 0 || colour > 15) IllegalFunctionCall("SetTextColour");
  text_colour_ = colour;
}

// Row and column count from 1, so row 2, column 5 begins at pixel x = 4 * kCellWidth, y =
// kCellHeight. Pixels outside the glyph become 0, so a character replaces the picture beneath it,
// and the viewport is ignored.
void Screen::PutCell(int row, int column, std::uint8_t code) {
  const auto& glyph = kFont[code];
  const auto ink = static_cast<std::uint8_t>(text_colour_);
  Pixels& page = Active();
  for (int r = 0; r < kCellHeight; ++r) {
    std::uint8_t* cell = &At(page, (column - 1) * kCellWidth, (row - 1) * kCellHeight + r);
    const std::uint8_t bits = glyph[r];
    for (int c = 0; c < kCellWidth; ++c) cell[c] = (bits & (0x80 >> c)) ? ink : 0;
  }
  Changed((row - 1) * kCellHeight, row * kCellHeight - 1);
}

void Screen::Scroll() {
  // Rows 1-24 move up one cell height; row 25 stays where it is.
  Pixels& page = Active();
  constexpr int kWindowBottom = kLastTextRow * kCellHeight;
  // Source and destination overlap, which memmove allows and memcpy does not.
  std::memmove(&At(page, 0, 0), &At(page, 0, kCellHeight),
               static_cast<std::size_t>((kWindowBottom - kCellHeight) * kScreenWidth));
  FillRect(page, {0, kWindowBottom - kCellHeight, kScreenWidth - 1, kWindowBottom - 1}, 0);
  // ReadEditedLine subtracts the scrolls since a character was echoed to find the row it has moved
  // to.
  ++scroll_count_;
  Changed(0, kWindowBottom - 1);
}

void Screen::NewLine() {
  TextCursor& cursor = Cursor();
  cursor.column = 1;
  if (cursor.row < kLastTextRow) {
    ++cursor.row;
  } else {
    Scroll();
  }
}

void Screen::Emit(std::string_view text) {
  TextCursor& cursor = Cursor();
  // A text that does not fit the rest of the row starts on the next one.
  if (cursor.column != 1 && static_cast<int>(text.size()) > kTextColumns + 1 - cursor.column) {
    NewLine();
  }
  for (const char ch : text) {
    // The wrap waits for the next character, so a text that exactly fills a row does not move the
    // cursor down by itself.
    if (cursor.column > kTextColumns) NewLine();
    PutCell(cursor.row, cursor.column, static_cast<std::uint8_t>(ch));
    ++cursor.column;
  }
}

void Screen::PrintText(std::string_view text) {
  Emit(text);
  // Wraps made on the screen are not transcribed; the host gets the text in one piece.
  if (!text.empty()) host_.Transcribe(text);
}

void Screen::PrintLine(std::string_view text) {
  PrintText(text);
  NewLine();
  host_.Transcribe("\n");
}

void Screen::SetViewport(int x1, int y1, int x2, int y2, int fill, int border) {
  // The corners may come in any order, but must lie on the screen and differ in both directions.
  if (!OnScreen(x1, y1) || !OnScreen(x2, y2) || x1 == x2 || y1 == y2)
    IllegalFunctionCall("SetViewport");
  view_ = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  has_viewport_ = true;
  Pixels& page = Active();
  // With fill and border both -1 nothing is painted and only the origin and clipping of later
  // drawing change.
  if (fill != -1) FillRect(page, view_, LowByteColour(fill));
  if (border != -1) {
    // The frame lies one pixel outside the viewport, as far as the screen reaches.
    const std::uint8_t colour = LowByteColour(border);
    const Rect outer{view_.left - 1, view_.top - 1, view_.right + 1, view_.bottom + 1};
    FillRect(page, {outer.left, outer.top, outer.right, outer.top}, colour);
    FillRect(page, {outer.left, outer.bottom, outer.right, outer.bottom}, colour);
    FillRect(page, {outer.left, outer.top, outer.left, outer.bottom}, colour);
    FillRect(page, {outer.right, outer.top, outer.right, outer.bottom}, colour);
  }
  // The border rows may fall outside the page, as with top 0; the frame clips them.
  Changed(view_.top - 1, view_.bottom + 1);
}

void Screen::ClearScreen() {
  // With a viewport only its inside is cleared and the text cursor stays put; otherwise the whole
  // page is cleared and the cursor returns to row 1, column 1.
  if (has_viewport_) {
    FillRect(Active(), view_, 0);
    ChangedInView();
  } else {
    Active().fill(0);
    Cursor() = {};
    Changed(0, kScreenHeight - 1);
  }
}

void Screen::CopyPage(int source, int target) {
  if (CheckedPage(source) == CheckedPage(target)) IllegalFunctionCall("CopyPage");
  // Only pixels are copied. Text cursors and the viewport stay as they are, so callers that
  // restore a picture must reset those themselves.
  pages_[target] = pages_[source];
  if (target == visual_) ChangedAll();
}

void Screen::SetPixel(int x, int y, int colour) {
  PlotPixel(Active(), view_, x, y, LowByteColour(colour));
  // Frame rows are absolute: y = 100 in a viewport with top 1 is row 101.
  Changed(view_.top + y, view_.top + y);
}

int Screen::ReadPixel(int x, int y) const { return PixelAt(Active(), view_, x, y); }

void Screen::DrawLine(int x1, int y1, int x2, int y2, int colour) {
  PlotLine(Active(), view_, x1, y1, x2, y2, DrawColour(colour));
  Changed(view_.top + std::min(y1, y2), view_.top + std::max(y1, y2));
}

void Screen::DrawBox(int x1, int y1, int x2, int y2, int colour) {
  PlotBox(Active(), view_, x1, y1, x2, y2, DrawColour(colour));
  Changed(view_.top + std::min(y1, y2), view_.top + std::max(y1, y2));
}

void Screen::DrawCircle(int x, int y, double radius, int colour) {
  const double r = RoundHalfEven(radius);
  // Written as a negated range so that NaN fails as well. 2.5 rounds to 2 and 3.5 to 4; 40000 is
  // an overflow, -5 an illegal call, and -0.4 rounds to zero and passes.
  if (!(r < 32768.0 && r >= -32768.0)) throw ProgramError(ErrorNumber::kOverflow, "DrawCircle");
  if (r < 0.0) IllegalFunctionCall("DrawCircle");
  PlotCircle(Active(), view_, x, y, static_cast<int>(r), DrawColour(colour));
  ChangedInView();
}

void Screen::FloodFill(int x, int y, int fill, int border) {
  Fill(Active(), view_, x, y, DrawColour(fill), DrawColour(border), fill_scratch_);
  // How far the fill spread is not known here, so every row of the viewport is reported.
  ChangedInView();
}

void Screen::CaptureRect(int x1, int y1, int x2, int y2, std::span<std::uint8_t> dest) const {
  // Capture reads the screen itself, not clipped to the viewport.
  const Rect rect{view_.left + std::min(x1, x2), view_.top + std::min(y1, y2),
                  view_.left + std::max(x1, x2), view_.top + std::max(y1, y2)};
  // The corners are already sorted, so testing these two covers the whole rectangle.
  if (!OnScreen(rect.left, rect.top) || !OnScreen(rect.right, rect.bottom))
    IllegalFunctionCall("CaptureRect");
  const int width = rect.right - rect.left + 1;
  const int height = rect.bottom - rect.top + 1;
  // Checked before Capture writes, so a buffer that is too small is left untouched.
  if (dest.size() < CapturedBlockBytes(width, height)) IllegalFunctionCall("CaptureRect");
  Capture(Active(), rect, dest);
}

void Screen::PlaceRect(double x, double y, std::span<const std::uint8_t> block) {
  const double px = RoundHalfEven(x);
  const double py = RoundHalfEven(y);
  if (!(px >= -32768.0 && px < 32768.0 && py >= -32768.0 && py < 32768.0)) {
    throw ProgramError(ErrorNumber::kOverflow, "PlaceRect");
  }
  if (block.size() < 4) IllegalFunctionCall("PlaceRect");
  // The block starts with its width and height, low byte first: 44, 1 is 44 + 256 = 300. The
  // four-byte check above makes these reads possible.
  const int width = block[0] | (block[1] << 8);
  const int height = block[2] | (block[3] << 8);
  const int left = view_.left + static_cast<int>(px);
  const int top = view_.top + static_cast<int>(py);
  const int right = left + width - 1;
  const int bottom = top + height - 1;
  // The far corner must lie in the viewport; the near one only on the screen, so a picture
  // placed left of the viewport overwrites its border.
  if (width == 0 || height == 0 || !OnScreen(left, top) || !view_.Contains(right, bottom) ||
      block.size() < CapturedBlockBytes(width, height)) {
    IllegalFunctionCall("PlaceRect");
  }
  Place(Active(), left, top, block);
  Changed(top, bottom);
}

void Screen::Beep(int hertz, double clock_ticks) {
  // The 4.5 ticks of the line editor's refusal tone become 4.5 / 18.2, about 0.25 seconds.
  host_.Tone(hertz, clock_ticks / kClockTicksPerSecond);
}

void Screen::Delay(long steps) { host_.Pause(steps); }

double Screen::Clock() { return host_.Clock(); }

std::string Screen::ExecutablePath(std::string_view name) const {
  return SameIgnoringCase(name, kProgramFile) ? host_.ProgramPath() : std::string();
}

}  // namespace kv
