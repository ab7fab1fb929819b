#pragma once

#include <array>
#include <cstdint>

namespace kv {

// The EGA's sixteen standard colours as 0xRRGGBB, in colour-number order: what every host shows
// and every picture file it writes holds. The one table of them in C++, for the hosts and kvpic;
// the web page's screenshot writer (web/png.js) keeps a copy of its own.
inline constexpr std::array<std::uint32_t, 16> kEgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

}  // namespace kv
