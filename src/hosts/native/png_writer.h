#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ega/page.h"
#include "ega/palette.h"

namespace kv {

// Writes a page as a 640 × 350 8-bit indexed PNG with the EGA palette and a pHYs chunk of
// 48 : 35, so that viewers show it at 4 : 3. Replaces the file whole. Returns an error text, empty
// on success.
std::string WriteScreenshot(const std::string& path, const Pixels& pixels);

// The pixel shape that a PNG's pHYs chunk states.
enum class PixelShape {
  kEga,       // 48 : 35, so that viewers show the screen at 4 : 3
  kSquare,    // 1 : 1, for a picture already stretched to 4 : 3
  kUnstated,  // no pHYs chunk
};

// A picture of colour numbers handed to the encoder a row at a time, so that a large scaled
// picture needs no buffer of its own. fill_row writes the width colour numbers (0-15) of row y
// and must not throw.
struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::function<void(int y, std::uint8_t* row)> fill_row;
  PixelShape shape = PixelShape::kEga;
};

// Encodes a picture as an 8-bit indexed PNG with the EGA palette, in the screenshot's layout, into
// png. Returns an error text, empty on success.
std::string EncodeIndexedPng(const IndexedPicture& picture, std::vector<std::uint8_t>& png);

}  // namespace kv
