#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv {

// The program's own values keep the names they have in the design, words capitalised.
// NOLINTBEGIN(readability-identifier-naming)
// The values of the main program, alive for one run; all zero or empty at its start.
struct SharedValues {
  std::int16_t ModeEntryCount = 0;
  std::int16_t CursorX = 0;
  std::int16_t CursorY = 0;
  std::int16_t PenColour = 0;
  std::string BorderColour;  // the answers as typed, turned into colours at each framing
  std::string FillColour;
  std::int16_t PartialLoadChosen = 0;

  // The full-screen load's name and the palette numbers it reads (nothing uses them further).
  std::string BaseName;
  std::array<float, 101> LoadedPalette{};
  // The partial load's name and position.
  std::string PictureName;
  float PictureX = 0.0f;
  float PictureY = 0.0f;
};
// NOLINTEND(readability-identifier-naming)

// Where control goes when a mode or start-up is done with it. A mode switch is handed back to the
// loop in RunOnce (main/run.h) instead of nesting a call, so switching never grows the stack.
enum class Next { kDrawingMode, kToolMode, kRestart, kQuit };

}  // namespace kv
