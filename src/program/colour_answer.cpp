#include "program/colour_answer.h"

#include "pc/text_number.h"

namespace kv {

bool ColourAnswerAccepted(std::string_view answer) {
  if (answer == "0") return true;
  const double value = TextToNumber(answer);
  return value > 0.0 && value < 16.0;
}

int ColourNumber(std::string_view answer) {
  const double value = RoundHalfEven(TextToNumber(answer));
  // Only accepted answers reach the screen; keep anything else from overflowing the conversion.
  if (!(value > -32768.0 && value < 32768.0)) return 0;
  return static_cast<int>(value);
}

}  // namespace kv
