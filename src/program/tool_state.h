#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/key.h"

namespace kv {

// Where the region save's corners stand: the top-left corner is awaited first, then the
// lower-right one, and then the rectangle may be saved.
enum class RegionCorners { kAwaitingTopLeft, kAwaitingLowerRight, kGiven };

// The program's own values keep the names they have in the design, words capitalised.
// NOLINTBEGIN(readability-identifier-naming)
// The state of one entry into tool mode: fresh at every entry, seen by no later one.
struct ToolState {
  Key CurrentKey;  // what the key poll returned in this pass
  std::int16_t TargetX = 0;
  std::int16_t TargetY = 0;
  std::int16_t TargetColour = 0;

  // Line and box.
  bool FirstPointMarked = false;
  std::int16_t FirstPointX = 0;
  std::int16_t FirstPointY = 0;
  std::int16_t SecondPointX = 0;
  std::int16_t SecondPointY = 0;

  // Region save.
  RegionCorners Corners = RegionCorners::kAwaitingTopLeft;
  std::int16_t TopLeftX = 0;
  std::int16_t TopLeftY = 0;
  std::int16_t LowerRightX = 0;
  std::int16_t LowerRightY = 0;
  std::string PictureName;

  // Spray: the last accepted colour answer, as typed.
  std::string SprayColourText;

  // Full-screen save.
  std::string BaseName;
  bool Saved = false;
  std::array<float, 101> Palette{};
};
// NOLINTEND(readability-identifier-naming)

}  // namespace kv
