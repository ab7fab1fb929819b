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

// A picture of colour numbers handed to the encoder a row at a time, so that a large scaled
// picture needs no buffer of its own. fill_row writes the width colour numbers (0-15) of row y
// and must not throw.
struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::function<void(int y, std::uint8_t* row)> fill_row;
  // The pHYs chunk of the EGA's pixel shape; off for a picture already stretched to 4 : 3.
  bool ega_pixel_aspect = true;
};

// Encodes a picture as an 8-bit indexed PNG with the EGA palette, in the screenshot's layout, into
// png. Returns an error text, empty on success.
std::string EncodeIndexedPng(const IndexedPicture& picture, std::vector<std::uint8_t>& png);

}  // namespace kv
