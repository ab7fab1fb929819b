/*
 * Splits a page of one-byte pixels into four one-bit planes and merges planes back, with single
 * planes wrapped as memory-image files. Saving goes from PagePlanes to PlaneFileBytes; loading
 * goes through ReadPlane, which decodes into a scratch plane and passes the bytes it got to
 * SetPlane.
 */
#include "formats/plane_file.h"

#include <cassert>
#include <optional>

#include "ega/planes.h"
#include "formats/memory_image.h"

namespace kv {

// Display memory holds the rows one after another, so byte i of a plane covers the eight pixels
// from i × 8 on, in the page's row-by-row order.
static_assert(kPlaneBytes * 8 == kScreenWidth * kScreenHeight);

std::array<std::vector<std::uint8_t>, 4> PagePlanes(const Pixels& page) {
  std::array<std::vector<std::uint8_t>, 4> planes_of_page;
  for (auto& plane : planes_of_page) plane.resize(kPlaneBytes);
  planes::ToPlanes(page.data(), kPlaneBytes, planes_of_page[0].data(), planes_of_page[1].data(),
                   planes_of_page[2].data(), planes_of_page[3].data());
  return planes_of_page;
}

void SetPlane(Pixels& page, int plane, std::span<const std::uint8_t> bytes) {
  assert(plane >= 0 && plane < 4 && bytes.size() <= kPlaneBytes);
  // Clears this plane's bit in eight pixels at once and keeps their other bits: for plane 2, a
  // pixel of 15 becomes 11 before its new bit is merged in.
  const std::uint64_t keep = ~(planes::kOnes << plane);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::uint8_t* pixels = &page[i * 8];
    planes::Store8(pixels, (planes::Load8(pixels) & keep) | planes::PlaneBits(bytes[i], plane));
  }
}

std::vector<std::uint8_t> PlaneFileBytes(std::span<const std::uint8_t> plane) {
  return MemoryImageBytes(plane, kDisplaySegment, 0);
}

std::string PlaneRefusal(std::span<const std::uint8_t> file) {
  return MemoryImageRefusal(file, kPlaneBytes, "a plane");
}

bool ReadPlane(std::span<const std::uint8_t> file, int plane, Pixels& page) {
  std::vector<std::uint8_t> data(kPlaneBytes, 0);
  const std::optional<std::size_t> length = ReadMemoryImage(file, data);
  if (!length) return false;
  SetPlane(page, plane, std::span(data).first(*length));
  return true;
}

}  // namespace kv
