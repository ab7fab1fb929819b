# The window's icon, built into the window host: the 64 px grid of icons/kavrun2-64.txt written
# out as a table of EGA colour numbers in window_icon_pixels.h, so that the window needs no file
# at run time and shows the same picture as the installed icons. Written when the build is
# configured, and again whenever the grid changes.
set(kavrun2_icon_grid ${CMAKE_SOURCE_DIR}/icons/kavrun2-64.txt)
set(kavrun2_icon_size 64)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kavrun2_icon_grid})
file(STRINGS ${kavrun2_icon_grid} kavrun2_icon_rows REGEX "^[0-9a-f]+$")
list(LENGTH kavrun2_icon_rows kavrun2_icon_height)
if(NOT kavrun2_icon_height EQUAL kavrun2_icon_size)
  message(FATAL_ERROR "${kavrun2_icon_grid} is not ${kavrun2_icon_size} rows of colour numbers")
endif()
set(KAVRUN2_ICON_TABLE "")
foreach(row IN LISTS kavrun2_icon_rows)
  string(LENGTH "${row}" width)
  if(NOT width EQUAL kavrun2_icon_size)
    message(FATAL_ERROR "${kavrun2_icon_grid} has a row of ${width} colour numbers")
  endif()
  string(REGEX REPLACE "([0-9a-f])" "0x\\1, " row "${row}")
  string(STRIP "${row}" row)
  string(APPEND KAVRUN2_ICON_TABLE "    ${row}\n")
endforeach()
set(KAVRUN2_ICON_SIZE ${kavrun2_icon_size})
set(KAVRUN2_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${KAVRUN2_GENERATED}/window_icon_pixels.h CONTENT [[
// Made by cmake/window_icon.cmake from icons/kavrun2-64.txt: edit that grid, not this file.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

// The program's icon for its window, one EGA colour number a pixel, row by row from the top.
inline constexpr int kWindowIconSize = @KAVRUN2_ICON_SIZE@;
// clang-format off
inline constexpr std::array<std::uint8_t, kWindowIconSize * kWindowIconSize> kWindowIconPixels = {
@KAVRUN2_ICON_TABLE@};
// clang-format on

}  // namespace kv
]] @ONLY)
target_include_directories(kavrun2_window_host PRIVATE ${KAVRUN2_GENERATED})
