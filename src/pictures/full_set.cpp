#include "pictures/full_set.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>

#include "disk/disk.h"
#include "ega/planes.h"
#include "pc/text_number.h"
#include "pictures/memory_image.h"

namespace kv {

namespace {

bool EndsNumber(std::uint8_t ch) { return ch == ',' || ch == ' ' || ch == '\r' || ch == '\n'; }

}  // namespace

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
  const std::uint64_t keep = ~(planes::kOnes << plane);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::uint8_t* pixels = &page[i * 8];
    planes::Store8(pixels, (planes::Load8(pixels) & keep) | planes::PlaneBits(bytes[i], plane));
  }
}

std::string PaletteText(const PaletteTable& palette) {
  std::string text;
  for (std::size_t i = 0; i < kPaletteNumbers; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%.7G", static_cast<double>(palette[i]));
    text += number;
    text += "\r\n";
  }
  return text;
}

std::optional<PaletteNumbers> ReadPalette(std::span<const std::uint8_t> text) {
  PaletteNumbers numbers{};
  std::size_t at = 0;
  for (float& number : numbers) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\n')) ++at;
    if (at == text.size()) return std::nullopt;
    const std::size_t start = at;
    while (at < text.size() && !EndsNumber(text[at])) ++at;
    const std::string field(text.begin() + static_cast<std::ptrdiff_t>(start),
                            text.begin() + static_cast<std::ptrdiff_t>(at));
    const double value = TextToNumber(field);
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return std::nullopt;
    number = static_cast<float>(value);
    // One separator follows: blanks, then a comma or a line end (CR LF counting as one).
    while (at < text.size() && text[at] == ' ') ++at;
    if (at < text.size() && (text[at] == ',' || text[at] == '\n')) {
      ++at;
    } else if (at < text.size() && text[at] == '\r') {
      ++at;
      if (at < text.size() && text[at] == '\n') ++at;
    }
  }
  return numbers;
}

bool ReadPlane(std::span<const std::uint8_t> file, int plane, Pixels& page) {
  std::vector<std::uint8_t> data(kPlaneBytes, 0);
  const std::optional<std::size_t> length = ReadMemoryImage(file, data);
  if (!length) return false;
  SetPlane(page, plane, std::span(data).first(*length));
  return true;
}

void SaveFullScreenPicture(Disk& disk, std::string_view base_name, const Pixels& page,
                           const PaletteTable& palette) {
  const std::string base(base_name);
  std::array<std::string, 5> names;
  std::array<std::vector<std::uint8_t>, 5> contents;
  const std::array<std::vector<std::uint8_t>, 4> planes_of_page = PagePlanes(page);
  for (std::size_t k = 0; k < 4; ++k) {
    names[k] = base + std::string(kPlaneExtensions[k]);
    contents[k] = MemoryImageBytes(planes_of_page[k], kDisplaySegment, 0);
  }
  names[4] = base + std::string(kPaletteExtension);
  const std::string palette_text = PaletteText(palette);
  contents[4].assign(palette_text.begin(), palette_text.end());

  std::array<FileToWrite, 5> files;
  for (std::size_t i = 0; i < files.size(); ++i) files[i] = {names[i], contents[i]};
  disk.WriteFiles(files, base_name);
}

std::optional<PaletteNumbers> LoadPalette(Disk& disk, std::string_view base_name) {
  disk.RecoverSet(base_name);
  const std::vector<std::uint8_t> text = disk.ReadFileBytes(
      std::string(base_name) + std::string(kPaletteExtension), kPaletteReadBytes);
  return ReadPalette(text);
}

bool LoadPlane(Disk& disk, std::string_view base_name, int plane, Pixels& page) {
  const std::vector<std::uint8_t> file = disk.ReadFileBytes(
      std::string(base_name) + std::string(kPlaneExtensions[static_cast<std::size_t>(plane)]),
      kMemoryImageReadBytes);
  return ReadPlane(file, plane, page);
}

}  // namespace kv
