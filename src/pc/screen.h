#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "ega/page.h"
#include "pc/host.h"

namespace kv {

// Where the program itself lies on this PC's disk; the restart after a full-screen save starts it.
inline constexpr std::string_view kProgramFile = "c:kavrun2.exe";

struct TextCursor {
  int row = 1;
  int column = 1;  // 81 after a character in column 80: the next one goes to the next row
};

// The emulated EGA in its 640 × 350, 16-colour mode with two pages, and the keyboard and line
// input drawn on it. Every program module draws and types through this class.
class Screen {
 public:
  explicit Screen(Host& host);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Display.
  void SelectPages(std::optional<int> active, std::optional<int> visual = std::nullopt) {
    // The key loops select the pages already selected twice a pass; that must cost nothing.
    const int new_active = active.value_or(active_);
    if (in_mode_ && new_active == active_ && visual.value_or(new_active) == visual_) return;
    ChangePages(active, visual);
  }
  void LocateText(int row, int column);
  void SetTextColour(int colour);
  void PrintText(std::string_view text);
  void PrintLine(std::string_view text = {});
  void SetViewport(int x1, int y1, int x2, int y2, int fill = -1, int border = -1);
  void ClearScreen();
  void CopyPage(int source, int target);
  void SetPixel(int x, int y, int colour);
  int ReadPixel(int x, int y) const;
  void DrawLine(int x1, int y1, int x2, int y2, int colour);
  void DrawBox(int x1, int y1, int x2, int y2, int colour);
  void DrawCircle(int x, int y, double radius, int colour);
  void FloodFill(int x, int y, int fill, int border);
  void CaptureRect(int x1, int y1, int x2, int y2, std::span<std::uint8_t> dest) const;
  void PlaceRect(double x, double y, std::span<const std::uint8_t> block);
  void Beep(int hertz, double clock_ticks);
  // A counted delay of empty steps.
  void Delay(long steps);
  // Tells the host which mode the program is in, for a window that names it.
  void AnnounceMode(ProgramMode mode) { host_.ModeEntered(mode); }
  // The time of day in seconds since midnight, with its fraction.
  double Clock();
  // The host's file of an executable the program names: kProgramFile (in any case) is the running
  // program's own file. Empty for any other name, and when the host does not know its own.
  std::string ExecutablePath(std::string_view name) const;
  // The disk, on the host's file system.
  Disk& Drive() { return disk_; }

  // Keyboard and line input.
  std::string PromptLine(std::string_view prompt);
  // PromptLine at a place on a row of blanks printed there first, which erases the prompt before.
  std::string PromptOverBlanks(int row, int column, int blanks, std::string_view prompt);
  float PromptNumber(std::string_view prompt);
  Key PollKey() {
    const Key key = host_.PollKey();
    if (key == keys::kBreak) ThrowBreak();
    return key;
  }
  // Waits for one key, for the error report.
  Key WaitKey();
  void FlushKeys();

  // State, for the program's own checks and for tests.
  const Pixels& Page(int page) const { return pages_[CheckedPage(page)]; }
  Pixels& MutablePage(int page);
  int ActivePage() const { return active_; }
  int VisualPage() const { return visual_; }
  int TextColour() const { return text_colour_; }
  TextCursor Cursor(int page) const { return cursors_[CheckedPage(page)]; }
  bool HasViewport() const { return has_viewport_; }
  const Viewport& CurrentViewport() const { return view_; }

 private:
  static int CheckedPage(int page);
  void ChangePages(std::optional<int> active, std::optional<int> visual);
  [[noreturn]] static void ThrowBreak();
  Pixels& Active() { return pages_[active_]; }
  const Pixels& Active() const { return pages_[active_]; }
  std::uint8_t DrawColour(int colour) const;  // -1 is the text colour
  // Rows (absolute) of the active page that may have changed; only the shown page counts.
  void Changed(int top, int bottom) {
    if (active_ == visual_) frame_.Changed(top, bottom);
  }
  void ChangedAll() { frame_.ChangedAll(); }
  // Rows of the viewport, where a drawing operation can change pixels.
  void ChangedInView() { Changed(view_.top, view_.bottom); }
  TextCursor& Cursor() { return cursors_[active_]; }
  // Text output: one cell, a line break with scrolling.
  void PutCell(int row, int column, std::uint8_t code);
  void NewLine();
  void Emit(std::string_view text);
  void Scroll();
  // Echoes and edits one typed line until Enter.
  std::string ReadEditedLine();

  Host& host_;
  Disk disk_;
  std::array<Pixels, 2> pages_{};
  std::array<TextCursor, 2> cursors_{};
  int active_ = 0;
  int visual_ = 0;
  bool in_mode_ = false;  // the first page selection enters the graphics mode
  int text_colour_ = 15;
  bool has_viewport_ = false;
  Viewport view_{};
  Frame frame_{};
  FillScratch fill_scratch_;
  long scroll_count_ = 0;  // lets line editing follow its echo when the rows scroll
};

}  // namespace kv
