/*
 * Draws a line or a box between two cursor positions and takes the last drawing back.
 * MarkFirstPoint stores the first position and sets FirstPointMarked; DrawLineOrBox refuses to
 * work without that flag, takes the present cursor as the second position and clears the flag at
 * its end. Page 1 is the backup of page 0: copying it back wipes the prompts, and after a drawing
 * it still holds the picture without it, which Undo restores.
 */
#include <cstdint>
#include <string>

#include "program/colour_answer.h"
#include "tools/tools.h"

namespace kv {

namespace {

constexpr std::string_view kPointSaved = "The ,L, coordinates have been saved.";
constexpr std::string_view kPointAlreadySaved = "You have already defined this point.";
constexpr std::string_view kNoFirstPoint =
    "You must use the ,L, command to define the first coordinates.";
constexpr std::string_view kChoicePrompt = "Press ,B, for a box or ,L, for a line. X to exit";
constexpr std::string_view kColourLine = "Enter a Box or Line color Between and including 0-15";
constexpr std::string_view kBoxPrompt = "Input box color";
constexpr std::string_view kLinePrompt = "Line Color";
constexpr int kChoiceBlanks = 73;
constexpr int kBoxBlanks = 70;
constexpr int kLineBlanks = 71;

bool IsChoice(const std::string& answer) {
  return answer == "b" || answer == "B" || answer == "x" || answer == "X" || answer == "l" ||
         answer == "L";
}

// The colour prompts have no way out: only an accepted colour ends them.
int AskColour(Screen& screen, std::string_view prompt, int blanks) {
  screen.LocateText(22, 5);
  screen.PrintLine(kColourLine);
  for (;;) {
    const std::string answer = screen.PromptOverBlanks(23, 5, blanks, prompt);
    if (ColourAnswerAccepted(answer)) return ColourNumber(answer);
  }
}

}  // namespace

void MarkFirstPoint(Screen& screen, SharedValues& shared, ToolState& state) {
  if (state.FirstPointMarked) {
    TimedMessage(screen, 23, 5, kPointAlreadySaved);
    return;
  }
  state.FirstPointX = shared.CursorX;
  state.FirstPointY = shared.CursorY;
  state.FirstPointMarked = true;
  TimedMessage(screen, 23, 5, kPointSaved);
}

void DrawLineOrBox(Screen& screen, SharedValues& shared, ToolState& state) {
  if (!state.FirstPointMarked) {
    TimedMessage(screen, 23, 5, kNoFirstPoint);
    return;
  }
  state.SecondPointX = shared.CursorX;
  state.SecondPointY = shared.CursorY;
  screen.CopyPage(0, 1);
  std::string choice;
  // The empty first choice fails IsChoice, so the prompt comes up at least once.
  while (!IsChoice(choice)) {
    choice = screen.PromptOverBlanks(23, 5, kChoiceBlanks, kChoicePrompt);
    screen.CopyPage(1, 0);
  }
  // The backup now holds the picture as it was at "k", which is what the undo brings back.
  screen.CopyPage(0, 1);
  if (choice == "b" || choice == "B") {
    const int colour = AskColour(screen, kBoxPrompt, kBoxBlanks);
    // The prompt has to be wiped before the box is drawn: copied back afterwards, the backup would
    // erase the box too.
    screen.CopyPage(1, 0);
    screen.DrawBox(state.FirstPointX, state.FirstPointY, state.SecondPointX, state.SecondPointY,
                   colour);
    // The cursor stands on the second corner, so the colour under it is now the box's.
    shared.PenColour = static_cast<std::int16_t>(colour);
  } else if (choice == "l" || choice == "L") {
    const int colour = AskColour(screen, kLinePrompt, kLineBlanks);
    screen.CopyPage(1, 0);
    screen.DrawLine(state.FirstPointX, state.FirstPointY, state.SecondPointX, state.SecondPointY,
                    colour);
    shared.PenColour = static_cast<std::int16_t>(colour);
  }
  // Leaving with X comes through here as well, so it also gives up the first point.
  state.FirstPointMarked = false;
}

void Undo(Screen& screen, SharedValues& shared, ToolState& state) {
  screen.CopyPage(1, 0);
  screen.SetPixel(state.SecondPointX, state.SecondPointY, shared.PenColour);
}

}  // namespace kv
