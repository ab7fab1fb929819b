#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "screen/host.h"

namespace kv {

// The state of one entry into tool mode: fresh at every entry, seen by no later one.
struct ToolState {
  Key key;  // what the key poll returned in this pass
  std::int16_t TargetX = 0;
  std::int16_t TargetY = 0;
  std::int16_t target_colour = 0;

  // Line and box.
  bool FirstPointMarked = false;
  std::int16_t FirstPointX = 0;
  std::int16_t FirstPointY = 0;
  std::int16_t SecondPointX = 0;
  std::int16_t SecondPointY = 0;

  // Region save: awaiting top-left (1, 0, 0), awaiting lower-right (0, 1, 0), ready (0, 0, 1).
  int TopLeftWanted = 1;
  int LowerRightWanted = 0;
  int CornersGiven = 0;
  std::int16_t TopLeftX = 0;
  std::int16_t TopLeftY = 0;
  std::int16_t LowerRightX = 0;
  std::int16_t LowerRightY = 0;
  std::string PictureName;

  // Spray: the last accepted colour answer, as typed.
  std::string spray_colour_text;

  // Full-screen save.
  std::string BaseName;
  float SavedFlag = 0.0f;
  std::array<float, 101> palette{};
};

}  // namespace kv
