/*
 * Runs freehand drawing: each pass of the loop polls one key and then moves the cursor, opens the
 * colour chooser, hands over to tool mode or asks whether to quit. Drawing happens on page 0,
 * while page 1 takes a copy of the picture so that text laid over it can be wiped by copying back.
 * Cursor, pen colour and entry count live in SharedValues and so outlast the call; the returned
 * Next tells the caller what runs next.
 */
#include <limits>
#include <string>

#include "modes/modes.h"

namespace kv {

namespace {

constexpr int kWarningThreshold = 180;
constexpr std::string_view kWarningLines[] = {
    "Okay it's time to save your program and chain over to a file with",
    "more stack space.  Use the F command in the Special Menu.  You can",
    "still save a Partial Screen picture after you chain so don't worry!",
};
constexpr std::string_view kHitAnyKey = "Hit any key to continue";
constexpr long kWarningDelaySteps = 6L * 35000L;
constexpr std::string_view kChooserLine =
    "Press N for next color or Y to use current color in box.";
constexpr std::string_view kQuitQuestion = "Are you sure";

// The text stays on rows 20-23 because a PrintLine on row 24 would scroll the picture. The delay
// is 210,000 steps, 6.3 seconds at 30 µs a step, and two keys must then be read before the picture
// comes back.
void ShowModeSwitchWarning(Screen& screen) {
  screen.CopyPage(0, 1);
  for (int i = 0; i < 3; ++i) {
    screen.LocateText(20 + i, 5);
    screen.SetTextColour(9);
    screen.PrintLine(kWarningLines[i]);
  }
  screen.LocateText(23, 5);
  screen.SetTextColour(12);
  screen.PrintLine(kHitAnyKey);
  screen.Delay(kWarningDelaySteps);
  for (int presses = 0; presses < 2; ++presses) {
    while (screen.PollKey().Empty()) {
    }
  }
  screen.CopyPage(1, 0);
}

// The keypad layout: where each digit moves the cursor.
struct Step {
  int dx = 0;
  int dy = 0;
};
// Indexed by the digit minus one: '7' takes entry 6, {-1, -1}, which is up and to the left because
// y grows downwards.
constexpr Step kDigitSteps[9] = {{-1, 1}, {0, 1},   {1, 1},  {-1, 0}, {0, 0},
                                 {1, 0},  {-1, -1}, {0, -1}, {1, -1}};

void Move(Screen& screen, SharedValues& shared, Step step) {
  const int tx = shared.CursorX + step.dx;
  const int ty = shared.CursorY + step.dy;
  if (!(tx > 0 && tx < 648) || !(ty > 0 && ty < 348)) return;
  screen.SetPixel(shared.CursorX, shared.CursorY, shared.PenColour);  // the trail
  screen.SetPixel(tx, ty, 15);                                        // the cursor mark
  shared.CursorX = static_cast<std::int16_t>(tx);
  shared.CursorY = static_cast<std::int16_t>(ty);
}

void ChooseColour(Screen& screen, SharedValues& shared, Key& key) {
  int candidate = 0;
  screen.CopyPage(0, 1);
  screen.LocateText(23, 5);
  screen.SetTextColour(2);
  screen.PrintLine(kChooserLine);
  screen.SetTextColour(15);
  while (key != "y" && key != "Y") {
    key = screen.PollKey();
    if (key == "n" || key == "N") ++candidate;
    if (candidate > 15) candidate = 0;
    screen.SetViewport(570, 10, 600, 40, candidate, 15);
  }
  screen.CopyPage(1, 0);
  // The swatch was set as the viewport too; without this call later pixels would be placed
  // relative to it and clipped to it.
  screen.SetViewport(1, 1, 638, 348);
  shared.PenColour = static_cast<std::int16_t>(candidate);
  key = Key();
}

bool ConfirmQuit(Screen& screen) {
  screen.CopyPage(0, 1);
  screen.LocateText(23, 5);
  const std::string answer = screen.PromptLine(kQuitQuestion);
  // The whole answer is compared, so "yes" or an empty line counts as a no and brings the picture
  // back.
  if (answer == "y" || answer == "Y") return true;
  screen.CopyPage(1, 0);
  return false;
}

}  // namespace

void CountModeEntry(SharedValues& shared) {
  // The count only ever feeds the warning; past the largest count it stays there.
  if (shared.ModeEntryCount < std::numeric_limits<std::int16_t>::max()) ++shared.ModeEntryCount;
}

Next DrawingMode(Screen& screen, SharedValues& shared) {
  CountModeEntry(shared);
  screen.AnnounceMode(ProgramMode::kDrawing);
  // Warns from entry 181 on; entries into tool mode count towards it as well.
  if (shared.ModeEntryCount > kWarningThreshold) ShowModeSwitchWarning(screen);
  for (;;) {
    screen.SelectPages(0, 0);
    Key key = screen.PollKey();
    if (key.Size() == 1 && key[0] >= '1' && key[0] <= '9') {
      Move(screen, shared, kDigitSteps[key[0] - '1']);
    }
    if (key == "c" || key == "C") ChooseColour(screen, shared, key);
    if (key == "s" || key == "S") {
      screen.CopyPage(0, 1);
      return Next::kToolMode;
    }
    if ((key == "q" || key == "Q") && ConfirmQuit(screen)) return Next::kQuit;
    screen.SelectPages(std::nullopt, 0);
  }
}

}  // namespace kv
