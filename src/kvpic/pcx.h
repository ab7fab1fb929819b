#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvpic/picture.h"

// PCX files (ZSoft's format): written as the EGA kept its pictures, four planes of one bit with
// the 16 colours in the header; read in the layouts common among paint programs.
namespace kv::kvpic {

inline constexpr std::size_t kPcxHeaderBytes = 128;

struct PcxHeader {
  int manufacturer = 0;
  int version = 0;
  int encoding = 0;
  int bits_per_pixel = 0;
  int x_min = 0;
  int y_min = 0;
  int x_max = 0;
  int y_max = 0;
  int h_dpi = 0;
  int v_dpi = 0;
  std::array<std::uint8_t, 48> palette{};  // 16 colours, red, green and blue each
  int planes = 0;
  int bytes_per_line = 0;
  int palette_info = 0;

  int Width() const { return x_max - x_min + 1; }
  int Height() const { return y_max - y_min + 1; }
};

// The header of a file that starts like a PCX; nullopt for anything else.
std::optional<PcxHeader> ReadPcxHeader(std::span<const std::uint8_t> bytes);

// A 16-colour four-plane PCX: version 5, RLE, the EGA palette in the header, even bytes per line.
std::vector<std::uint8_t> EncodePcx(const Picture& picture);

// Decodes a PCX of one to four planes of one bit, one plane of 4 or 8 bits, or three planes of
// 8 bits; each pixel becomes the nearest EGA colour. Throws Failure for anything else or for
// corrupt data, and whatever check throws.
Picture DecodePcx(std::span<const std::uint8_t> bytes, const SizeCheck& check);

}  // namespace kv::kvpic
