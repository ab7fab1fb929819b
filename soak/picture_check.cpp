/*
 * Makes from a page of pixels the bytes that a region save and a full-screen set should have, and
 * holds the files in the current folder to them. The two file checks first compare raw bytes, then
 * have the program's loader read the file and compare the pixels it yields. CapturedBlock and
 * PaintBlock are each other's inverse for the low four bits of a pixel. Nothing is remembered
 * between calls, and the first mismatch ends a file check with a text.
 */
#include "soak/picture_check.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "disk/disk.h"
#include "disk/errors.h"
#include "ega/cp437.h"
#include "formats/partial_picture.h"
#include "hosts/common/posix_files.h"
#include "pictures/full_set.h"
#include "pictures/partial_picture.h"

namespace kv::soak {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kHeaderBytes = 7;
constexpr std::size_t kPlaneDataBytes = 28000;
constexpr std::array<const char*, 4> kPlaneExtensions = {".0", ".1", ".2", ".3"};

// A file name as the program gets it typed: code page 437, where the disk and the session have
// UTF-8.
std::string Typed(std::string_view utf8) {
  std::string typed;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    // The first byte tells how many bytes the character takes, and the mask below keeps its
    // payload bits. For "é", C3 A9: C3 is below E0, so the length is 2, C3 & 1F = 3, and (3 << 6)
    // | 29 = E9, the code point.
    const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t ch = length == 1 ? byte : byte & (0x3F >> (length - 1));
    for (int i = 1; i < length && at + static_cast<std::size_t>(i) < utf8.size(); ++i) {
      ch = (ch << 6) | (static_cast<unsigned char>(utf8[at + static_cast<std::size_t>(i)]) & 0x3F);
    }
    typed += static_cast<char>(UnicodeToCp437(ch).value_or('?'));
    at += static_cast<std::size_t>(length);
  }
  return typed;
}

// An empty file gives an empty vector; one that cannot be opened gives nullopt, which the callers
// report as missing.
std::optional<Bytes> FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first differing offset of two byte strings, ignoring the offsets in `skip`.
std::string ByteDifference(const Bytes& actual, const Bytes& expected,
                           std::initializer_list<std::size_t> skip = {}) {
  if (actual.size() != expected.size()) {
    return "is " + std::to_string(actual.size()) + " bytes, should be " +
           std::to_string(expected.size());
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (std::find(skip.begin(), skip.end(), i) != skip.end()) continue;
    if (actual[i] != expected[i]) {
      return "differs first at byte " + std::to_string(i) + ": " + std::to_string(actual[i]) +
             ", should be " + std::to_string(expected[i]);
    }
  }
  return {};
}

// Low byte first: 640, 0x0280, goes out as 80 02. Bits above the sixteenth are dropped.
void PutWord(Bytes& bytes, std::size_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Seven bytes: the marker, then the segment, a zero word and the data length. For a plane of a
// full set, segment A000 and 28000 bytes (0x6D60) give FD 00 A0 00 00 60 6D.
Bytes Header(std::uint16_t segment, std::size_t length) {
  Bytes header = {0xFD};
  PutWord(header, segment);
  PutWord(header, 0);
  PutWord(header, length);
  return header;
}

std::string RegionDifference(const Pixels& actual, const Pixels& expected, Rect rect) {
  int differing = 0;
  std::string first;
  for (int y = rect.top; y <= rect.bottom; ++y) {
    for (int x = rect.left; x <= rect.right; ++x) {
      if (At(actual, x, y) == At(expected, x, y)) continue;
      if (differing++ == 0) {
        first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                std::to_string(At(actual, x, y)) + ", should be " +
                std::to_string(At(expected, x, y));
      }
    }
  }
  if (differing == 0) return {};
  return first + " (" + std::to_string(differing) + " pixels differ)";
}

}  // namespace

Bytes CapturedBlock(const Pixels& page, Rect rect) {
  const int width = rect.right - rect.left + 1;
  const int height = rect.bottom - rect.top + 1;
  // Each plane row fills whole bytes: a width of 10 gives (10 + 7) / 8 = 2 bytes, so a 10 by 3
  // picture takes 4 + 4 × 2 × 3 = 28 bytes.
  const int row_bytes = (width + 7) / 8;
  Bytes block;
  block.reserve(4 + 4 * static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(height));
  PutWord(block, static_cast<std::size_t>(width));
  PutWord(block, static_cast<std::size_t>(height));
  for (int y = rect.top; y <= rect.bottom; ++y) {
    for (int plane = 0; plane < 4; ++plane) {
      for (int byte = 0; byte < row_bytes; ++byte) {
        unsigned bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
          const int x = rect.left + 8 * byte + bit;
          // The leftmost pixel goes to bit 0x80. Pixels right of the rectangle are not read, so
          // the padding bits stay 0 whatever the page shows there.
          if (x <= rect.right && ((At(page, x, y) >> plane) & 1)) bits |= 0x80u >> bit;
        }
        block.push_back(static_cast<std::uint8_t>(bits));
      }
    }
  }
  return block;
}

// The size comes from the first four bytes of the data itself. The picture has to fit on the page
// at (left, top), as no pixel is clipped here.
void PaintBlock(Pixels& page, int left, int top, std::span<const std::uint8_t> data) {
  const auto byte_at = [&data](std::size_t i) -> unsigned { return i < data.size() ? data[i] : 0; };
  const int width = static_cast<int>(byte_at(0) | (byte_at(1) << 8));
  const int height = static_cast<int>(byte_at(2) | (byte_at(3) << 8));
  const int row_bytes = (width + 7) / 8;
  std::size_t at = 4;
  for (int y = 0; y < height; ++y) {
    for (int plane = 0; plane < 4; ++plane) {
      for (int byte = 0; byte < row_bytes; ++byte, ++at) {
        for (int bit = 0; bit < 8; ++bit) {
          const int x = 8 * byte + bit;
          if (x >= width) break;
          std::uint8_t& pixel = At(page, left + x, top + y);
          const auto mask = static_cast<std::uint8_t>(1u << plane);
          // One plane's bit is set or cleared and the others are kept, so after four planes the
          // low four bits come wholly from the block, whatever was on the page before.
          pixel = static_cast<std::uint8_t>((byte_at(at) & (0x80u >> bit)) ? (pixel | mask)
                                                                           : (pixel & ~mask));
        }
      }
    }
  }
}

std::string PageDifference(const Pixels& actual, const Pixels& expected) {
  return RegionDifference(actual, expected, Rect{});
}

std::string CheckPartialFile(const std::string& file, const Pixels& page, Rect rect, double words) {
  Bytes data = CapturedBlock(page, rect);
  const std::size_t block_bytes = data.size();
  // The count is a double, so half a word still matters: 12.5 words make 25 bytes.
  const auto length = static_cast<std::size_t>(2 * words);
  // Padded with zeros to the length region save computed; a two-row picture loses two bytes.
  data.resize(length, 0);
  Bytes expected = Header(kCaptureBufferSegment, length);
  expected.insert(expected.end(), data.begin(), data.end());

  const std::optional<Bytes> actual = FileBytes(file);
  if (!actual) return file + " is missing";
  // The segment field is for the reader to ignore.
  if (std::string wrong = ByteDifference(*actual, expected, {1, 2}); !wrong.empty()) {
    return file + " " + wrong;
  }

  // Through the program's reader, onto a page, where the picture was.
  Bytes buffer(kLoadBufferBytes, 0);
  std::optional<std::size_t> loaded;
  try {
    Disk disk(SystemFiles());
    loaded = LoadMemoryImage(disk, Typed(file), buffer);
  } catch (const ProgramError& error) {
    return file + " cannot be loaded: " + std::string(ErrorMessage(error.Number()));
  }
  // An empty result is unequal to any length, so it fails here too and is reported as 0 bytes.
  if (loaded != length) return file + " loads " + std::to_string(loaded.value_or(0)) + " bytes";
  Pixels placed{};
  Place(placed, rect.left, rect.top, buffer);
  Pixels wanted{};
  // The expectation is painted from the same padded or shortened data, so bytes the file leaves
  // out count as 0 on both sides.
  PaintBlock(wanted, rect.left, rect.top, data);
  if (std::string wrong = RegionDifference(placed, wanted, rect); !wrong.empty()) {
    return file + " loads back wrong: " + wrong;
  }
  // Nothing of the picture is lost but what the file leaves out by its layout.
  if (length >= block_bytes) {
    // A shortened block would show its missing bytes as cleared pixels and differ from the page,
    // so this comparison is made only when the block is complete.
    if (std::string wrong = RegionDifference(wanted, page, rect); !wrong.empty()) {
      return file + " does not hold the picture as saved: " + wrong;
    }
  }
  return {};
}

std::string CheckFullSet(const std::string& base, const Pixels& page) {
  for (int k = 0; k < 4; ++k) {
    const std::string name = base + kPlaneExtensions[static_cast<std::size_t>(k)];
    Bytes expected = Header(0xA000, kPlaneDataBytes);
    expected.reserve(kHeaderBytes + kPlaneDataBytes);
    for (std::size_t i = 0; i < kPlaneDataBytes; ++i) {
      unsigned bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        // The page is taken as one run of pixels: byte i covers pixels 8i to 8i + 7, the first in
        // bit 0x80. A pixel of colour 5 sets its bit in the files .0 and .2 only.
        if ((page[i * 8 + static_cast<std::size_t>(bit)] >> k) & 1) bits |= 0x80u >> bit;
      }
      expected.push_back(static_cast<std::uint8_t>(bits));
    }
    const std::optional<Bytes> actual = FileBytes(name);
    if (!actual) return name + " is missing";
    // Unlike in a region save's file, the segment field has to match as well.
    if (std::string wrong = ByteDifference(*actual, expected); !wrong.empty()) {
      return name + " " + wrong;
    }
  }
  std::string zeros;
  for (int i = 0; i < 16; ++i) zeros += "0\r\n";
  const std::optional<Bytes> palette = FileBytes(base + ".plt");
  if (!palette) return base + ".plt is missing";
  if (std::string wrong = ByteDifference(*palette, Bytes(zeros.begin(), zeros.end()));
      !wrong.empty()) {
    return base + ".plt " + wrong;
  }

  // Through the program's readers.
  Pixels loaded{};
  try {
    Disk disk(SystemFiles());
    PaletteNumbers numbers{};
    if (const std::optional<SetRefusal> refusal = LoadFullSet(disk, Typed(base), numbers, loaded))
      return base + std::string(SetExtension(refusal->file)) + " does not load";
  } catch (const ProgramError& error) {
    return base + " cannot be loaded: " + std::string(ErrorMessage(error.Number()));
  }
  if (std::string wrong = PageDifference(loaded, page); !wrong.empty()) {
    return base + " loads back wrong: " + wrong;
  }
  return {};
}

std::string CheckFolder(const std::set<std::string>& expected) {
  std::set<std::string> found;
  std::error_code error;
  // The error_code overloads keep a failed listing from throwing; it ends the loop and is reported
  // below.
  for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
    found.insert(it->path().filename().string());
  }
  if (error) return "the folder cannot be listed: " + error.message();
  std::string wrong;
  // Subfolders count as names too. Both sets are sorted, so the names in the report come in a
  // fixed order.
  for (const std::string& name : found) {
    if (expected.count(name) == 0) wrong += " " + name + " (unexpected)";
  }
  for (const std::string& name : expected) {
    if (found.count(name) == 0) wrong += " " + name + " (missing)";
  }
  return wrong.empty() ? std::string() : "the folder is wrong:" + wrong;
}

}  // namespace kv::soak
