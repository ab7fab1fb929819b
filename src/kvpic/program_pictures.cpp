/*
 * Converts between Picture and the screen-sized Pixels page that the format code reads and writes.
 * A load fills a page and PictureOfPage copies its top-left part out; a save puts the picture on a
 * page and hands that to the format's own writer. A set is named first with NamesOfSet, and
 * ReadFullSet then fetches its files by number through those names.
 */
#include "kvpic/program_pictures.h"

#include <algorithm>
#include <cassert>
#include <memory>

#include "ega/page.h"
#include "kvpic/files.h"

namespace kv::kvpic {

namespace {

std::string Size(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Rows are copied one by one because they lie kScreenWidth apart in the page but width apart in
// the picture: with a 640-wide page and width 100, row 2 moves from index 1280 to index 200.
Picture PictureOfPage(const Pixels& page, int width, int height) {
  Picture picture(width, height);
  for (int y = 0; y < height; ++y) {
    std::copy_n(&page[static_cast<std::size_t>(y) * kScreenWidth], width,
                &picture.colours[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)]);
  }
  return picture;
}

// A page with the picture in its top-left corner; the rest colour 0.
std::unique_ptr<Pixels> PageOfPicture(const Picture& picture) {
  // The picture's own coordinates are used on the page, so it must fit the screen.
  assert(picture.width <= kScreenWidth && picture.height <= kScreenHeight);
  auto page = std::make_unique<Pixels>();
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) At(*page, x, y) = picture.At(x, y);
  }
  return page;
}

}  // namespace

Picture PlacedPicture(const PartialPicture& load) {
  assert(load.refusal.empty());
  auto page = std::make_unique<Pixels>();
  Place(*page, 0, 0, load.buffer);
  return PictureOfPage(*page, load.width, load.height);
}

std::vector<std::uint8_t> PartialPictureFile(const Picture& picture) {
  // Rect's corners are inclusive, hence the - 1: a 100 x 50 picture is saved as 0, 0 to 99, 49.
  return RegionSaveFile(*PageOfPicture(picture), Rect{0, 0, picture.width - 1, picture.height - 1});
}

const std::string& SetNames::File(std::size_t file) const {
  // A number other than kPaletteFile indexes planes through at, which throws std::out_of_range
  // past 3.
  return file == kPaletteFile ? palette : planes.at(file);
}

bool IsPaletteName(const std::string& name) {
  if (name.size() < kPaletteExtension.size()) return false;
  // Just the name's letters are lowered, so kPaletteExtension itself must stay in lower case.
  return std::equal(kPaletteExtension.begin(), kPaletteExtension.end(),
                    name.end() - static_cast<std::ptrdiff_t>(kPaletteExtension.size()),
                    [](char a, char b) { return a == Lower(b); });
}

std::string BaseOfPaletteName(const std::string& name) {
  assert(IsPaletteName(name));
  return name.substr(0, name.size() - kPaletteExtension.size());
}

SetNames NamesOfSet(const std::string& base, const std::string& palette_name) {
  SetNames names{base, palette_name, {}};
  for (std::size_t k = 0; k < names.planes.size(); ++k) {
    // Base "PIC" gives "PIC.0" to "PIC.3"; the palette name is kept as passed, since its letter
    // case matters on some file systems.
    names.planes[k] = base + std::string(kPlaneExtensions[k]);
  }
  return names;
}

SetLoad ReadFullSet(const SetNames& names) {
  // Unlike the program's load, which may first finish a save of its own that was cut short, a
  // read changes nothing on the disk: the set is read as it stands, by the load's own reading.
  SetLoad load;
  PaletteNumbers palette{};
  auto page = std::make_unique<Pixels>();
  const std::optional<SetRefusal> refusal = kv::ReadFullSet(
      [&names](std::size_t file, std::size_t max_bytes, std::string& reason) {
        std::optional<FileStart> start = TryReadFileStart(names.File(file), max_bytes, reason);
        return start ? std::optional(std::move(start->bytes)) : std::nullopt;
      },
      palette, *page);
  // A refusal over a plane file still hands back the palette numbers, so palette can be set while
  // failure is not empty.
  if (!refusal || refusal->file != kPaletteFile) load.palette = palette;
  if (refusal) {
    load.failure = names.File(refusal->file) + ": " + refusal->reason;
    return load;
  }
  load.picture = PictureOfPage(*page, kScreenWidth, kScreenHeight);
  return load;
}

std::string FullSetRefusal(int width, int height) {
  if (width == kScreenWidth && height == kScreenHeight) return {};
  return Size(width, height) + " pixels; a full-screen set is " + Size(kScreenWidth, kScreenHeight);
}

std::array<std::vector<std::uint8_t>, kSetFiles> FullSetFiles(const Picture& picture) {
  assert(FullSetRefusal(picture.width, picture.height).empty());
  // The save's palette table is all 0, and so is every palette file it writes.
  return kv::FullSetFiles(*PageOfPicture(picture), PaletteTable{});
}

}  // namespace kv::kvpic
