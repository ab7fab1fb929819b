#pragma once

#include <array>
#include <cstdint>

namespace kv {

// 8 × 14 glyphs of code page 437, one byte a row from the top, bit 7 the leftmost pixel.
// Made from the Terminus font by fonts/make_font.py; see fonts/README.md.
extern const std::array<std::array<std::uint8_t, 14>, 256> kFont;

}  // namespace kv
