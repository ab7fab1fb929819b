#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "pc/text_number.h"
#include "program/colour_answer.h"
#include "tools/tools.h"

namespace kv {

namespace {

constexpr std::string_view kColourPrompt = "Circle Color or 999 to exit";
constexpr std::string_view kRadiusPrompt = "Radius or 999 to exit";
constexpr std::string_view kRadiusMessage =
    "Please enter a radius of 1 OR larger.Letters are NOT accepted.";
constexpr std::string_view kOverflowMessage = "Overflow";
constexpr std::string_view kCancel = "999";
constexpr int kColourBlanks = 76;
constexpr int kRadiusBlanks = 64;
constexpr int kMessageColour = 1;
constexpr int kPromptColour = 15;

void ShowRadiusMessage(Screen& screen, std::string_view message) {
  screen.LocateText(23, 1);
  screen.SetTextColour(kMessageColour);
  screen.PrintLine(message);
}

// The radius as the circle is drawn with it: the typed value as a single-precision real.
// nullopt when rounding it would not fit a 16-bit radius (a value beyond the single range too).
std::optional<float> DrawableRadius(double value) {
  if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return std::nullopt;
  const float radius = static_cast<float>(value);
  if (RoundHalfEven(radius) >= 32768.0) return std::nullopt;
  return radius;
}

}  // namespace

ToolOutcome CircleTool(Screen& screen, SharedValues& shared, ToolState&) {
  screen.CopyPage(0, 1);
  std::string colour_answer;
  for (;;) {
    colour_answer = screen.PromptOverBlanks(22, 5, kColourBlanks, kColourPrompt);
    if (colour_answer == kCancel) {
      screen.CopyPage(1, 0);
      return ToolOutcome::kRestartToolMode;
    }
    if (ColourAnswerAccepted(colour_answer)) break;
  }

  float radius = 0.0f;
  for (;;) {
    const std::string radius_answer = screen.PromptOverBlanks(22, 5, kRadiusBlanks, kRadiusPrompt);
    if (radius_answer == kCancel) {
      screen.CopyPage(1, 0);
      return ToolOutcome::kRestartToolMode;
    }
    const double value = TextToNumber(radius_answer);
    const bool large_enough = value >= 1.0;
    if (value < 1.0) ShowRadiusMessage(screen, kRadiusMessage);
    // A radius too large to draw is refused here rather than ending the program.
    const std::optional<float> drawable = large_enough ? DrawableRadius(value) : std::nullopt;
    if (large_enough && !drawable) ShowRadiusMessage(screen, kOverflowMessage);
    screen.SetTextColour(kPromptColour);
    if (drawable) {
      radius = *drawable;
      break;
    }
  }

  // The circle goes onto the backup page, which holds the picture without the prompts.
  screen.SelectPages(1, 1);
  screen.DrawCircle(shared.CursorX, shared.CursorY, radius, ColourNumber(colour_answer));
  screen.SetPixel(shared.CursorX, shared.CursorY, shared.PenColour);
  screen.CopyPage(1, 0);
  return ToolOutcome::kContinue;
}

}  // namespace kv
