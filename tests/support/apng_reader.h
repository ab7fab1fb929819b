#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ega/page.h"

namespace kv::testing {

// One frame of an animated PNG as its fcTL states it, and the canvas after it is drawn.
struct ApngFrame {
  std::uint32_t sequence = 0;  // of its fcTL
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t delay_num = 0;
  std::uint16_t delay_den = 0;
  int dispose = -1;
  int blend = -1;
  Pixels canvas{};

  double DelayMs() const { return 1000.0 * delay_num / (delay_den == 0 ? 100 : delay_den); }
};

// A 640 × 350 indexed PNG, animated or not, read the way a viewer reads it: the chunks checked
// (signature, CRCs, order, sequence numbers counting up from 0 across fcTL and fdAT), each
// frame's data inflated and unfiltered and drawn at its offset onto the canvas.
struct Apng {
  std::string error;  // empty when the file is good
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB
  bool has_phys = false;
  std::uint32_t phys_x = 0;
  std::uint32_t phys_y = 0;
  int phys_unit = -1;
  bool animated = false;  // has acTL
  std::uint32_t frames_stated = 0;
  std::uint32_t plays = 0;
  Pixels default_image{};  // the IDAT picture
  std::vector<ApngFrame> frames;
  std::vector<std::string> chunk_types;  // in file order
};

Apng ReadApng(const std::vector<std::uint8_t>& bytes);
Apng ReadApngFile(const std::filesystem::path& path);

}  // namespace kv::testing
