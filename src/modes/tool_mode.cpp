/*
 * Runs the tool mode loop: each pass polls one key, compares it with the commands and calls the
 * matching tool on a ToolState that the tools share. Cursor moves leave no trail because PenColour
 * carries the colour found under the cursor until the cursor leaves that pixel. The mode ends by
 * returning a Next: back to drawing mode, into a new tool mode when the circle tool asks for it,
 * or a restart once a full-screen save is complete.
 */
#include <cstdint>
#include <string>

#include "modes/modes.h"
#include "program/tool_state.h"
#include "tools/tools.h"

namespace kv {

namespace {

// Tool mode lets the cursor reach one column and one row past the canvas.
constexpr int kLastX = 638;
// In the viewport that drawing mode sets, 1-638 by 1-348, relative positions run 0-637 and 0-347,
// so 638 and 348 lie just outside.
constexpr int kLastY = 348;
constexpr int kCursorColour = 15;

// Moves the cursor without a trail: the pixel it leaves gets back the colour it had.
void Move(Screen& screen, SharedValues& shared, ToolState& state, int dx, int dy) {
  state.TargetX = static_cast<std::int16_t>(shared.CursorX + dx);
  state.TargetY = static_cast<std::int16_t>(shared.CursorY + dy);
  // Must be read before the cursor mark is painted there, or 15 would be remembered as the
  // picture's colour.
  state.TargetColour = static_cast<std::int16_t>(screen.ReadPixel(state.TargetX, state.TargetY));
  if (state.TargetX < 0 || state.TargetX > kLastX || state.TargetY < 0 || state.TargetY > kLastY) {
    return;
  }
  // With PenColour 4 and a step onto a pixel of colour 2, the old pixel gets 4, the new one 15,
  // and PenColour becomes 2 for the next step.
  screen.SetPixel(shared.CursorX, shared.CursorY, shared.PenColour);
  screen.SetPixel(state.TargetX, state.TargetY, kCursorColour);
  shared.CursorX = state.TargetX;
  shared.CursorY = state.TargetY;
  shared.PenColour = state.TargetColour;  // -1 off the canvas
}

bool Is(Key key, Key lower, Key upper) { return key == lower || key == upper; }

}  // namespace

Next ToolMode(Screen& screen, SharedValues& shared) {
  ToolState state;
  CountModeEntry(shared);
  screen.AnnounceMode(ProgramMode::kToolMode);
  // Paints over the white mark drawing mode left, so the pixel and PenColour agree.
  screen.SetPixel(shared.CursorX, shared.CursorY, shared.PenColour);
  state.Palette.fill(0.0f);

  for (;;) {
    // A "q" read in the previous pass leaves only now, after that pass found nothing to do.
    if (Is(state.CurrentKey, "q", "Q")) return Next::kDrawingMode;
    screen.SelectPages(0, 0);
    state.CurrentKey = screen.PollKey();
    // Commands test this copy, while the exit test at the top of the loop reads state.CurrentKey.
    const Key key = state.CurrentKey;

    if (key == "1") Move(screen, shared, state, -1, 1);
    if (key == "2") Move(screen, shared, state, 0, 1);
    if (key == "3") Move(screen, shared, state, 1, 1);
    if (key == "4") Move(screen, shared, state, -1, 0);
    if (key == "6") Move(screen, shared, state, 1, 0);
    if (key == "7") Move(screen, shared, state, -1, -1);
    if (key == "8") Move(screen, shared, state, 0, -1);
    if (key == "9") Move(screen, shared, state, 1, -1);
    if (Is(key, "c", "C") && CircleTool(screen, shared, state) == ToolOutcome::kRestartToolMode) {
      return Next::kToolMode;
    }
    if (Is(key, "p", "P")) FillTool(screen, shared, state);
    if (Is(key, "n", "N")) RegionSaveTopLeft(screen, shared, state);
    if (Is(key, "m", "M")) RegionSaveLowerRight(screen, shared, state);
    if (Is(key, "b", "B")) RegionSave(screen, shared, state);
    if (Is(key, "l", "L")) MarkFirstPoint(screen, shared, state);
    if (Is(key, "k", "K")) DrawLineOrBox(screen, shared, state);
    if (Is(key, "u", "U")) Undo(screen, shared, state);
    if (Is(key, "s", "S")) ChooseSprayColour(screen, shared, state);
    if (Is(key, "y", "Y")) Spray(screen, shared, state);
    if (Is(key, "f", "F")) FullScreenSave(screen, shared, state);

    // Asked on every pass, whatever the key, and before a "q" can leave.
    if (FullScreenSaveCompleted(screen, state)) return Next::kRestart;
    screen.SelectPages(std::nullopt, 0);
  }
}

}  // namespace kv
