/*
 * Turns a page and its palette into the five files of a set, and reads a set back through a
 * caller's reader. One numbering serves both ways: a file's number picks its extension, its slot
 * in the result and, below 4, the plane it holds.
 */
#include "formats/full_set.h"

#include <algorithm>
#include <cassert>

#include "formats/memory_image.h"

namespace kv {

std::string_view SetExtension(std::size_t file) {
  assert(file < kSetFiles);
  return file == kPaletteFile ? kPaletteExtension : kPlaneExtensions[file];
}

std::array<std::vector<std::uint8_t>, kSetFiles> FullSetFiles(const Pixels& page,
                                                              const PaletteTable& palette) {
  std::array<std::vector<std::uint8_t>, kSetFiles> files;
  const std::array<std::vector<std::uint8_t>, 4> planes_of_page = PagePlanes(page);
  for (std::size_t k = 0; k < planes_of_page.size(); ++k) {
    files[k] = PlaneFileBytes(planes_of_page[k]);
  }
  const std::string text = PaletteText(palette);
  // Copied byte for byte, so the CR LF line ends stay as PaletteText made them.
  files[kPaletteFile].assign(text.begin(), text.end());
  return files;
}

std::optional<SetRefusal> ReadFullSet(const SetFileReader& read,
                                      std::span<float, kPaletteNumbers> palette, Pixels& page) {
  std::string reason;
  const std::optional<std::vector<std::uint8_t>> text =
      read(kPaletteFile, kPaletteReadBytes, reason);
  if (!text) return SetRefusal{kPaletteFile, reason};
  const std::optional<PaletteNumbers> numbers = ReadPalette(*text);
  if (!numbers) return SetRefusal{kPaletteFile, std::string(kPaletteRefusal)};
  // Reached only when all 16 numbers have been read, so a refused palette file leaves the caller's
  // palette untouched.
  std::copy(numbers->begin(), numbers->end(), palette.begin());
  for (std::size_t k = 0; k < kPlaneExtensions.size(); ++k) {
    const std::optional<std::vector<std::uint8_t>> file = read(k, kMemoryImageReadBytes, reason);
    if (!file) return SetRefusal{k, reason};
    // ReadPlane tells only whether it succeeded; the text is worked out afterwards from the same
    // bytes.
    if (!ReadPlane(*file, static_cast<int>(k), page)) return SetRefusal{k, PlaneRefusal(*file)};
  }
  return std::nullopt;
}

}  // namespace kv
