#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvpic/picture.h"

// PNG files through libpng: any valid PNG in, the screenshot's indexed layout out.
namespace kv::kvpic {

inline constexpr int kMaxScale = 16;

bool IsPng(std::span<const std::uint8_t> bytes);

// The size a PNG declares, or nullopt with libpng's reason when it cannot be read.
std::optional<std::pair<int, int>> PngSize(std::span<const std::uint8_t> bytes,
                                           std::string& reason);

// Decodes a PNG of any colour type and depth: each pixel becomes the nearest EGA colour, a fully
// transparent one colour 0. Throws Failure for a file libpng refuses, and whatever check throws.
Picture ReadPng(std::span<const std::uint8_t> bytes, const SizeCheck& check);

// The picture as an 8-bit indexed PNG with the EGA palette: each pixel repeated scale times
// across and down; with aspect, rows are then stretched by 48 / 35 (nearest row) so that it shows
// at 4 : 3 as on the EGA monitor, and no pHYs chunk is needed. Throws Failure.
std::vector<std::uint8_t> EncodePng(const Picture& picture, int scale, bool aspect);

// The web page's 4 : 3 screenshot, as png --4x3 writes it: each pixel two wide and the rows
// stretched as with aspect, so that 640 × 350 becomes 1280 × 960, the window's picture at twice
// the screen's width; with a pHYs chunk of 1 : 1. Throws Failure.
std::vector<std::uint8_t> EncodeFourByThreePng(const Picture& picture);

// The height of the PNG EncodePng makes of rows rows.
int EncodedHeight(int rows, int scale, bool aspect);

}  // namespace kv::kvpic
