#pragma once

#include <cstdint>
#include <string>

#include "screen/page.h"

namespace kv {

// Writes a page as a 640 × 350 8-bit indexed PNG with the EGA palette and a pHYs chunk of
// 48 : 35, so that viewers show it at 4 : 3. Replaces the file whole. Returns an error text, empty
// on success.
std::string WriteScreenshot(const std::string& path, const Pixels& pixels);

// The 16 colours of the EGA palette as 0xRRGGBB.
extern const std::uint32_t kEgaPalette[16];

}  // namespace kv
