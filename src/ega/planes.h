#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The EGA's bit planes from the page's one byte a pixel and back: bit k of each pixel's colour
// number makes plane k, eight pixels a plane byte, the leftmost pixel in bit 7. Plain portable
// code that compilers turn into vector code where the machine has it.
namespace kv::planes {

inline constexpr std::uint64_t kOnes = 0x0101010101010101u;

// The plane bytes of groups × 8 pixels (colours 0-15), one pass for all four planes.
inline void ToPlanes(const std::uint8_t* pixels, std::size_t groups, std::uint8_t* plane0,
                     std::uint8_t* plane1, std::uint8_t* plane2, std::uint8_t* plane3) {
  for (std::size_t i = 0; i < groups; ++i) {
    const std::uint8_t* const eight = pixels + 8 * i;
    unsigned bits0 = 0, bits1 = 0, bits2 = 0, bits3 = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const unsigned colour = eight[bit];
      bits0 = (bits0 << 1) | (colour & 1u);
      bits1 = (bits1 << 1) | ((colour >> 1) & 1u);
      bits2 = (bits2 << 1) | ((colour >> 2) & 1u);
      bits3 = (bits3 << 1) | ((colour >> 3) & 1u);
    }
    plane0[i] = static_cast<std::uint8_t>(bits0);
    plane1[i] = static_cast<std::uint8_t>(bits1);
    plane2[i] = static_cast<std::uint8_t>(bits2);
    plane3[i] = static_cast<std::uint8_t>(bits3);
  }
}

inline std::uint64_t Load8(const std::uint8_t* pixels) {
  std::uint64_t word = 0;
  std::memcpy(&word, pixels, 8);
  return word;
}

inline void Store8(std::uint8_t* pixels, std::uint64_t word) { std::memcpy(pixels, &word, 8); }

// Eight pixels' worth of 0s and 1s from a plane byte, laid out as Load8 reads eight pixels:
// the pixel of bit 7 first.
inline constexpr std::array<std::uint64_t, 256> kSpread = [] {
  std::array<std::uint64_t, 256> spread{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) {
      const std::uint64_t bit = (byte >> (7 - i)) & 1u;
      const int at = std::endian::native == std::endian::little ? i : 7 - i;
      word |= bit << (8 * at);
    }
    spread[byte] = word;
  }
  return spread;
}();

// Bit k of eight pixels from a byte of plane k, the other bits 0.
inline std::uint64_t PlaneBits(std::uint8_t byte, int plane) { return kSpread[byte] << plane; }

}  // namespace kv::planes
