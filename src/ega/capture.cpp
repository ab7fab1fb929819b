/*
 * Copies a rectangle of the page into a byte block and back. A block holds width and height as
 * 16-bit words, low byte first, then the rows from top to bottom, each as its plane 0 bytes, then
 * those of planes 1, 2 and 3. Capture writes this layout and Place reads it, so the two must
 * change together. Both work in groups of eight pixels and treat a row's short last group
 * separately.
 */
#include <cassert>
#include <cstdint>
#include <cstring>

#include "ega/page.h"
#include "ega/planes.h"

namespace kv {
namespace {

constexpr std::size_t kPlanes = 4;

// Rounds up to whole bytes: width 8 takes 1 byte, width 9 takes 2.
std::size_t PlaneRowBytes(int width) { return static_cast<std::size_t>(width + 7) / 8; }

void PutWord(std::uint8_t* bytes, int value) {
  bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

int GetWord(const std::uint8_t* bytes) { return bytes[0] | (bytes[1] << 8); }

}  // namespace

std::size_t CapturedBlockBytes(int width, int height) {
  assert(width >= 0 && height >= 0);
  // The 4 is the header of two words. A 10 by 3 block takes 4 + 4 * 2 * 3 = 28 bytes.
  return 4 + kPlanes * PlaneRowBytes(width) * static_cast<std::size_t>(height);
}

void Capture(const Pixels& page, Rect rect, std::span<std::uint8_t> dest) {
  // Both edges belong to the rectangle, so left == right is one pixel wide.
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
  const std::size_t whole = static_cast<std::size_t>(width) / 8;
  const auto rest = static_cast<std::size_t>(width) % 8;
  for (int y = rect.top; y <= rect.bottom; ++y) {
    const std::uint8_t* const pixels =
        &page[static_cast<std::size_t>(y) * kScreenWidth + rect.left];
    std::uint8_t* const plane0 = out;
    std::uint8_t* const plane1 = out + row_bytes;
    std::uint8_t* const plane2 = out + 2 * row_bytes;
    std::uint8_t* const plane3 = out + 3 * row_bytes;
    planes::ToPlanes(pixels, whole, plane0, plane1, plane2, plane3);
    if (rest != 0) {
      // A short last group leaves the bits after the last pixel 0, and reads nothing past it.
      std::uint8_t last[8] = {};
      std::memcpy(last, pixels + 8 * whole, rest);
      planes::ToPlanes(last, 1, plane0 + whole, plane1 + whole, plane2 + whole, plane3 + whole);
    }
    out += kPlanes * row_bytes;
  }
}

void Place(Pixels& page, int left, int top, std::span<const std::uint8_t> block) {
  assert(block.size() >= 4);
  const int width = GetWord(block.data());
  const int height = GetWord(block.data() + 2);
  // The size comes from the block itself and nothing is clipped: the whole block must fit on the
  // screen at this position.
  assert(left >= 0 && top >= 0 && left + width <= kScreenWidth && top + height <= kScreenHeight);
  assert(block.size() >= CapturedBlockBytes(width, height));
  const std::size_t row_bytes = PlaneRowBytes(width);
  const std::uint8_t* in = block.data() + 4;
  const std::size_t whole = static_cast<std::size_t>(width) / 8;
  const auto rest = static_cast<std::size_t>(width) % 8;
  // Gathers byte b of the four planes into one group of eight pixels. It holds in by reference, so
  // it follows the row loop as in advances.
  const auto get = [&](std::size_t b) {
    std::uint64_t eight = 0;
    for (std::size_t k = 0; k < kPlanes; ++k) {
      eight |= planes::PlaneBits(in[k * row_bytes + b], static_cast<int>(k));
    }
    return eight;
  };
  for (int y = top; y < top + height; ++y) {
    std::uint8_t* const pixels = &At(page, left, y);
    for (std::size_t b = 0; b < whole; ++b) planes::Store8(pixels + 8 * b, get(b));
    if (rest != 0) {
      // Only the pixels of the block: those right of it stay.
      std::uint8_t last[8];
      // Store8 writes eight pixels, hence the detour through a buffer.
      planes::Store8(last, get(whole));
      std::memcpy(pixels + 8 * whole, last, rest);
    }
    in += kPlanes * row_bytes;
  }
}

}  // namespace kv
