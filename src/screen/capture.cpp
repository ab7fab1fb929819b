/*
 * Converts between the page's one byte per pixel and a packed block of four bit planes. A block
 * starts with width and height as little-endian words; each pixel row follows as four plane rows,
 * plane 0 first. Capture and Place must agree on this layout, and both take their row size from
 * PlaneRowBytes.
 */
#include <cassert>
#include <cstdint>

#include "screen/page.h"

namespace kv {
namespace {

constexpr int kPlanes = 4;

// Rounds up to whole bytes: 8 pixels take 1 byte, 9 take 2.
std::size_t PlaneRowBytes(int width) { return static_cast<std::size_t>(width + 7) / 8; }

void PutWord(std::uint8_t* bytes, int value) {
  bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

int GetWord(const std::uint8_t* bytes) { return bytes[0] | (bytes[1] << 8); }

}  // namespace

std::size_t CapturedBlockBytes(int width, int height) {
  assert(width >= 0 && height >= 0);
  // A 10 by 3 block takes 4 + 4 * 2 * 3 = 28 bytes.
  return 4 + kPlanes * PlaneRowBytes(width) * static_cast<std::size_t>(height);
}

void Capture(const Pixels& page, Rect rect, std::span<std::uint8_t> dest) {
  // Both corners belong to the rectangle: left 5 and right 14 give width 10.
  const int width = rect.right - rect.left + 1;
  const int height = rect.bottom - rect.top + 1;
  assert(rect.left >= 0 && rect.top >= 0 && rect.right < kScreenWidth &&
         rect.bottom < kScreenHeight && width > 0 && height > 0);
  assert(dest.size() >= CapturedBlockBytes(width, height));
  const std::size_t row_bytes = PlaneRowBytes(width);
  std::uint8_t* out = dest.data();
  PutWord(out, width);
  PutWord(out + 2, height);
  out += 4;
  for (int y = rect.top; y <= rect.bottom; ++y) {
    const std::uint8_t* const pixels =
        &page[static_cast<std::size_t>(y) * kScreenWidth + rect.left];
    // Eight pixels at a time make one byte of each plane row; a short last group leaves the
    // bits after the last pixel 0.
    for (std::size_t b = 0; b < row_bytes; ++b) {
      std::uint8_t planes[kPlanes] = {0, 0, 0, 0};
      const int first = static_cast<int>(b * 8);
      // With width 10, the second group starts at pixel 8 and has 2 pixels.
      const int count = width - first < 8 ? width - first : 8;
      for (int i = 0; i < count; ++i) {
        const unsigned colour = pixels[first + i];
        // The leftmost pixel of a group is the highest bit.
        const auto bit = static_cast<std::uint8_t>(0x80 >> i);
        for (int k = 0; k < kPlanes; ++k) {
          // Colour 5 sets the bit in planes 0 and 2; colour bits above the lowest four are
          // dropped.
          if (colour & (1u << k)) planes[k] |= bit;
        }
      }
      for (int k = 0; k < kPlanes; ++k) out[k * row_bytes + b] = planes[k];
    }
    out += kPlanes * row_bytes;
  }
}

void Place(Pixels& page, int left, int top, std::span<const std::uint8_t> block) {
  // The size words may be read only once the block is known to hold them; the full size check
  // needs their values.
  assert(block.size() >= 4);
  const int width = GetWord(block.data());
  const int height = GetWord(block.data() + 2);
  assert(left >= 0 && top >= 0 && left + width <= kScreenWidth && top + height <= kScreenHeight);
  assert(block.size() >= CapturedBlockBytes(width, height));
  const std::size_t row_bytes = PlaneRowBytes(width);
  const std::uint8_t* in = block.data() + 4;
  for (int y = top; y < top + height; ++y) {
    std::uint8_t* const pixels = &At(page, left, y);
    for (int i = 0; i < width; ++i) {
      const std::size_t byte = static_cast<std::size_t>(i) / 8;
      // Undoes Capture's bit order: pixel 10 is in byte 1, at shift 5.
      const int shift = 7 - i % 8;
      std::uint8_t colour = 0;
      for (int k = 0; k < kPlanes; ++k) {
        colour |= static_cast<std::uint8_t>(((in[k * row_bytes + byte] >> shift) & 1) << k);
      }
      pixels[i] = colour;
    }
    in += kPlanes * row_bytes;
  }
}

}  // namespace kv
