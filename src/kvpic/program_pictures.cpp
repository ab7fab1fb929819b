#include "kvpic/program_pictures.h"

#include <algorithm>
#include <cassert>
#include <memory>

#include "ega/page.h"
#include "kvpic/files.h"
#include "pictures/memory_image.h"
#include "pictures/partial_picture.h"

namespace kv::kvpic {

namespace {

std::string Size(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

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
  assert(picture.width <= kScreenWidth && picture.height <= kScreenHeight);
  auto page = std::make_unique<Pixels>();
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) At(*page, x, y) = picture.At(x, y);
  }
  return page;
}

}  // namespace

std::optional<MemoryImageHeader> ReadHeader(std::span<const std::uint8_t> file) {
  if (file.size() < kMemoryImageHeaderBytes) return std::nullopt;
  const auto word = [&file](std::size_t at) {
    return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
  };
  return MemoryImageHeader{file[0], word(1), word(3), word(5)};
}

std::string MemoryImageRefusal(std::span<const std::uint8_t> file, std::size_t capacity,
                               const std::string& what) {
  const std::optional<MemoryImageHeader> header = ReadHeader(file);
  if (!header) return "shorter than the 7-byte header";
  if (header->length > capacity) {
    return "declared length " + std::to_string(header->length) + " is above " + what + "'s " +
           std::to_string(capacity) + " bytes";
  }
  const std::size_t data = file.size() - kMemoryImageHeaderBytes;
  if (data < header->length) {
    return "shorter than declared: " + std::to_string(data) + " of " +
           std::to_string(header->length) + " data bytes";
  }
  return {};
}

PartialLoad ReadPartialPicture(std::span<const std::uint8_t> file) {
  PartialLoad load;
  load.failure = MemoryImageRefusal(file, kLoadBufferBytes, "the load buffer");
  if (!load.failure.empty()) return load;
  std::vector<std::uint8_t> buffer(kLoadBufferBytes, 0);
  [[maybe_unused]] const auto length = ReadMemoryImage(file, buffer);
  assert(length.has_value());
  load.read = true;
  load.width = buffer[0] | (buffer[1] << 8);
  load.height = buffer[2] | (buffer[3] << 8);
  if (load.width == 0 || load.height == 0) {
    load.failure = "width or height 0 (" + Size(load.width, load.height) + ")";
    return load;
  }
  load.block_bytes = CapturedBlockBytes(load.width, load.height);
  if (load.block_bytes > kLoadBufferBytes) {
    load.failure = "block of " + std::to_string(load.block_bytes) +
                   " bytes is larger than the load buffer's " + std::to_string(kLoadBufferBytes);
  }
  if (load.width > kCanvasWidth || load.height > kCanvasHeight) {
    load.failure += load.failure.empty() ? "" : "; ";
    load.failure += Size(load.width, load.height) + " is too large to place on the " +
                    Size(kCanvasWidth, kCanvasHeight) + " canvas";
  }
  if (!load.failure.empty()) return load;
  auto page = std::make_unique<Pixels>();
  Place(*page, 0, 0, buffer);
  load.picture = PictureOfPage(*page, load.width, load.height);
  return load;
}

std::string PartialPictureRefusal(int width, int height) {
  if (width < 1 || height < 1) return "a picture of no pixels";
  if (height == 1) return "a single row cannot be saved as a partial picture";
  if (width > kCanvasWidth || height > kCanvasHeight) {
    return Size(width, height) + " pixels is wider or higher than the canvas (" +
           Size(kCanvasWidth, kCanvasHeight) + ")";
  }
  // Region save sizes its buffer from the corner differences, one less than the pixel counts.
  const double words = CaptureBufferWords(width - 1, height - 1);
  if (words > kMaxCaptureBufferWords) {
    return Size(width, height) + " pixels is too big for a partial picture (a buffer of " +
           std::to_string(static_cast<long>(words)) + " words, above region save's " +
           std::to_string(static_cast<long>(kMaxCaptureBufferWords)) + ")";
  }
  return {};
}

std::vector<std::uint8_t> PartialPictureFile(const Picture& picture) {
  assert(PartialPictureRefusal(picture.width, picture.height).empty());
  const auto words =
      static_cast<std::size_t>(CaptureBufferWords(picture.width - 1, picture.height - 1));
  // As region save: a zeroed buffer of one word more than it writes, the block captured into it.
  std::vector<std::uint8_t> buffer(2 * (words + 1), 0);
  Capture(*PageOfPicture(picture), Rect{0, 0, picture.width - 1, picture.height - 1}, buffer);
  return MemoryImageBytes(std::span(buffer).first(2 * words), kCaptureBufferSegment, 0);
}

bool IsPaletteName(const std::string& name) {
  if (name.size() < kPaletteExtension.size()) return false;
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
    names.planes[k] = base + std::string(kPlaneExtensions[k]);
  }
  return names;
}

std::string PlaneRefusal(std::span<const std::uint8_t> file) {
  return MemoryImageRefusal(file, kPlaneBytes, "a plane");
}

SetLoad ReadFullSet(const SetNames& names) {
  // Unlike the program's load, which may first finish a save of its own that was cut short, a
  // read changes nothing on the disk: the set is read as it stands.
  // Each file is read as far as the load reads it, and no further: a plane file of any length
  // loads as its first bytes do.
  SetLoad load;
  std::string reason;
  const std::optional<FileStart> text = TryReadFileStart(names.palette, kPaletteReadBytes, reason);
  if (!text) {
    load.failure = names.palette + ": " + reason;
    return load;
  }
  load.palette = ReadPalette(text->bytes);
  if (!load.palette) {
    load.failure = names.palette + ": ends before its 16th number";
    return load;
  }
  auto page = std::make_unique<Pixels>();
  for (int k = 0; k < 4; ++k) {
    const std::string& name = names.planes[static_cast<std::size_t>(k)];
    const std::optional<FileStart> file = TryReadFileStart(name, kMemoryImageReadBytes, reason);
    if (!file) {
      load.failure = std::string(name).append(": ").append(reason);
      return load;
    }
    load.failure = PlaneRefusal(file->bytes);
    if (!load.failure.empty()) {
      load.failure = name + ": " + load.failure;
      return load;
    }
    [[maybe_unused]] const bool read = ReadPlane(file->bytes, k, *page);
    assert(read);
  }
  load.picture = PictureOfPage(*page, kScreenWidth, kScreenHeight);
  return load;
}

std::string FullSetRefusal(int width, int height) {
  if (width == kScreenWidth && height == kScreenHeight) return {};
  return Size(width, height) + " pixels; a full-screen set is " + Size(kScreenWidth, kScreenHeight);
}

std::array<std::vector<std::uint8_t>, 5> FullSetFiles(const Picture& picture) {
  assert(FullSetRefusal(picture.width, picture.height).empty());
  const std::unique_ptr<Pixels> page = PageOfPicture(picture);
  std::array<std::vector<std::uint8_t>, 5> files;
  const std::array<std::vector<std::uint8_t>, 4> planes = PagePlanes(*page);
  for (std::size_t k = 0; k < 4; ++k) files[k] = MemoryImageBytes(planes[k], kDisplaySegment, 0);
  // The save's palette table is all 0, and so is every palette file it writes.
  const std::string palette = PaletteText(PaletteTable{});
  files[4].assign(palette.begin(), palette.end());
  return files;
}

}  // namespace kv::kvpic
