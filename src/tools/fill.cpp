#include <cstdint>
#include <string>

#include "program/colour_answer.h"
#include "tools/tools.h"

namespace kv {

namespace {

constexpr std::string_view kFillMessage =
    "Please enter a Border and Fill color between (0-15) or X to Exit.     ";
constexpr std::string_view kBorderPrompt = "Border color";
constexpr std::string_view kFillPrompt = "Fill color";
constexpr int kPromptBlanks = 70;
constexpr int kFillTextColour = 9;

bool IsExit(const std::string& answer) { return answer == "x" || answer == "X"; }

}  // namespace

void FillTool(Screen& screen, SharedValues& shared, ToolState&) {
  screen.CopyPage(0, 1);
  std::string border_answer;
  std::string fill_answer;
  for (;;) {
    // The text colour stays 9 afterwards: later prompts show in it until someone sets another.
    screen.SetTextColour(kFillTextColour);
    screen.LocateText(22, 5);
    screen.PrintLine(kFillMessage);
    border_answer = screen.PromptOverBlanks(23, 5, kPromptBlanks, kBorderPrompt);
    if (IsExit(border_answer) || ColourAnswerAccepted(border_answer)) break;
  }
  if (!IsExit(border_answer)) {
    for (;;) {
      fill_answer = screen.PromptOverBlanks(23, 5, kPromptBlanks, kFillPrompt);
      if (IsExit(fill_answer) || ColourAnswerAccepted(fill_answer)) break;
    }
  }
  screen.CopyPage(1, 0);
  if (IsExit(border_answer) || IsExit(fill_answer)) return;

  // The cursor pixel is where the fill starts, white cursor and all.
  const int fill = ColourNumber(fill_answer);
  screen.FloodFill(shared.CursorX, shared.CursorY, fill, ColourNumber(border_answer));
  shared.PenColour = static_cast<std::int16_t>(fill);
}

}  // namespace kv
