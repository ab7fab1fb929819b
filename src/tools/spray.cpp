#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "program/colour_answer.h"
#include "tools/tools.h"

namespace kv {

namespace {

constexpr std::string_view kColourPrompt = "Enter color number (0-15) or X to keep the same color";
constexpr int kPromptBlanks = 71;
constexpr int kPromptColour = 4;
constexpr int kAfterPromptColour = 15;
constexpr int kDotsPerSpray = 10;
constexpr double kSignFactor = 2.0;
constexpr double kDistanceFactor = 7.0;  // offsets of 0 to 6 pixels

// Seeds from the whole time of day, fraction included, so that two sprays within one second
// scatter differently while a fixed clock repeats a spray exactly.
std::mt19937 SeededFromClock(double seconds_since_midnight) {
  // Any clock value seeds; one beyond a day or not finite only loses its uniqueness.
  const double seconds = std::isfinite(seconds_since_midnight)
                             ? std::fmod(std::fabs(seconds_since_midnight), 1e9)
                             : 0.0;
  const auto microseconds = static_cast<std::uint64_t>(std::llround(seconds * 1e6));
  std::seed_seq seed{static_cast<std::uint32_t>(microseconds),
                     static_cast<std::uint32_t>(microseconds >> 32)};
  return std::mt19937(seed);
}

// A value in [0, 1) times the factor, cut to its whole part.
int Draw(std::mt19937& generator, double factor) {
  double value = std::generate_canonical<double, 53>(generator);
  // Some library versions can round up to exactly 1; keep the range half-open.
  if (value >= 1.0) value = std::nextafter(1.0, 0.0);
  return static_cast<int>(std::floor(value * factor));
}

}  // namespace

void ChooseSprayColour(Screen& screen, SharedValues&, ToolState& state) {
  screen.CopyPage(0, 1);
  for (;;) {
    // Blanks have no ink, so the prompt's colour may be set before its blanking row.
    screen.SetTextColour(kPromptColour);
    const std::string answer = screen.PromptOverBlanks(23, 5, kPromptBlanks, kColourPrompt);
    screen.SetTextColour(kAfterPromptColour);
    if (answer == "x" || answer == "X") break;
    if (ColourAnswerAccepted(answer)) {
      state.SprayColourText = answer;
      break;
    }
  }
  screen.CopyPage(1, 0);
}

void Spray(Screen& screen, SharedValues& shared, ToolState& state) {
  std::mt19937 generator = SeededFromClock(screen.Clock());
  // Before any colour is chosen the empty text gives 0, black.
  const int colour = ColourNumber(state.SprayColourText);
  for (int dot = 0; dot < kDotsPerSpray; ++dot) {
    const int sign_x = Draw(generator, kSignFactor);
    const int sign_y = Draw(generator, kSignFactor);
    int dx = Draw(generator, kDistanceFactor);
    int dy = Draw(generator, kDistanceFactor);
    if (sign_x == 0) dx = -dx;
    if (sign_y == 0) dy = -dy;
    screen.SetPixel(shared.CursorX + dx, shared.CursorY + dy, colour);
    // A dot on the cursor pixel is now the colour under the cursor.
    if (dx == 0 && dy == 0) shared.PenColour = static_cast<std::int16_t>(colour);
  }
}

}  // namespace kv
