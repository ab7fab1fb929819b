#pragma once

#include <string_view>

#include "pc/host.h"

// The words a host shows as its window's or page's title, so that every host names the modes
// alike.
namespace kv {

inline constexpr std::string_view kProgramTitle = "KAVRUN2";
// Between the program's name and what follows it: the mode, or a host's passing notice.
inline constexpr std::string_view kTitleSeparator = " \u2014 ";
// For a title bar that can show ASCII alone.
inline constexpr std::string_view kPlainTitleSeparator = " - ";

inline constexpr std::string_view kStartingTitle = "KAVRUN2";
inline constexpr std::string_view kDrawingTitle = "KAVRUN2 \u2014 drawing";
inline constexpr std::string_view kToolModeTitle = "KAVRUN2 \u2014 Special Menu";

constexpr std::string_view WindowTitle(ProgramMode mode) {
  switch (mode) {
    case ProgramMode::kDrawing: return kDrawingTitle;
    case ProgramMode::kToolMode: return kToolModeTitle;
    case ProgramMode::kStarting: break;
  }
  return kStartingTitle;
}

}  // namespace kv
