#include "formats/full_set.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formats/memory_image.h"
#include "support/random_page.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using SetBytes = std::array<Bytes, kSetFiles>;

using testing::RandomPage;

// A set in memory, read as a disk reads a file's start: each file no further than the load asks.
// A file that is not there has no bytes and the reason "not there". Keeps every read asked for.
struct MemorySet {
  explicit MemorySet(SetBytes set_files) : files(std::move(set_files)) {}

  SetBytes files;
  std::array<bool, kSetFiles> there = {true, true, true, true, true};
  std::vector<std::pair<std::size_t, std::size_t>> reads;

  SetFileReader Reader() {
    return [this](std::size_t file, std::size_t max_bytes, std::string& reason) {
      reads.emplace_back(file, max_bytes);
      if (!there[file]) {
        reason = "not there";
        return std::optional<Bytes>();
      }
      const Bytes& bytes = files[file];
      return std::optional(
          Bytes(bytes.begin(),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), max_bytes))));
    };
  }
};

TEST(FullSetTest, TheSaveWritesPlanesThenPaletteInTheirLayouts) {
  const Pixels page = RandomPage(11);
  PaletteTable table{};
  table[0] = 1.5f;
  table[15] = -2.0f;
  table[16] = 99.0f;  // not one of the sixteen written
  const SetBytes files = FullSetFiles(page, table);
  for (std::size_t k = 0; k < 4; ++k) {
    // Appended, since GCC's release build warns falsely of overlapping copies in "." + text.
    std::string extension = ".";
    extension += std::to_string(k);
    EXPECT_EQ(SetExtension(k), extension);
    EXPECT_EQ(files[k], PlaneFileBytes(PagePlanes(page)[k])) << k;
    EXPECT_EQ(files[k].size(), 28007u);
  }
  EXPECT_EQ(SetExtension(kPaletteFile), ".plt");
  const std::string text = PaletteText(table);
  EXPECT_EQ(files[kPaletteFile], Bytes(text.begin(), text.end()));
}

TEST(FullSetTest, EverySaveReadsBackPalettePlanesAndAll) {
  const Pixels page = RandomPage(12);
  PaletteTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 4;
  MemorySet set{FullSetFiles(page, table)};
  Pixels loaded{};
  PaletteNumbers palette{};
  EXPECT_EQ(ReadFullSet(set.Reader(), palette, loaded).has_value(), false);
  EXPECT_EQ(loaded, page);
  for (std::size_t i = 0; i < palette.size(); ++i) EXPECT_EQ(palette[i], table[i]) << i;
  // The palette file first, then the planes in order, each read no further than the load reads.
  const std::vector<std::pair<std::size_t, std::size_t>> reads = {{kPaletteFile, kPaletteReadBytes},
                                                                  {0, kMemoryImageReadBytes},
                                                                  {1, kMemoryImageReadBytes},
                                                                  {2, kMemoryImageReadBytes},
                                                                  {3, kMemoryImageReadBytes}};
  EXPECT_EQ(set.reads, reads);
}

// The first file the load refuses ends it, naming the file and why; what was read before it
// stays where it was put, and nothing after it is read.
TEST(FullSetTest, TheFirstRefusalEndsTheRead) {
  const Pixels page = RandomPage(13);
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen += "7\r\n";
  Bytes cut = PlaneFileBytes(Bytes(kPlaneBytes, 0));
  cut.pop_back();
  // Three numbers, blanks up to where the load stops reading, and the other thirteen after it.
  std::string long_palette = "1,2,3," + std::string(kPaletteReadBytes - 6, ' ');
  for (int i = 4; i <= 16; ++i) long_palette += std::to_string(i) + "\r\n";
  Bytes long_plane = PlaneFileBytes(Bytes(80, 0xFF));
  long_plane.resize(kMemoryImageReadBytes + 100, 0xEE);

  const struct {
    const char* what;
    std::size_t file;
    std::optional<Bytes> bytes;  // nullopt: not there
    std::optional<SetRefusal> refusal;
    std::size_t reads;
    int planes_read;
  } cases[] = {
      {"palette of fifteen numbers", kPaletteFile, Bytes(fifteen.begin(), fifteen.end()),
       SetRefusal{kPaletteFile, "ends before its 16th number"}, 1, 0},
      {"no palette file", kPaletteFile, std::nullopt, SetRefusal{kPaletteFile, "not there"}, 1, 0},
      {"palette numbers past the read", kPaletteFile,
       Bytes(long_palette.begin(), long_palette.end()),
       SetRefusal{kPaletteFile, "ends before its 16th number"}, 1, 0},
      {"plane 0 cut short", 0, cut,
       SetRefusal{0, "shorter than declared: 27999 of 28000 data bytes"}, 2, 0},
      {"plane 2 declaring more than a plane", 2, PlaneFileBytes(Bytes(kPlaneBytes + 1, 0)),
       SetRefusal{2, "declared length 28001 is above a plane's 28000 bytes"}, 4, 2},
      {"no plane 3", 3, std::nullopt, SetRefusal{3, "not there"}, 5, 3},
      {"plane 1 longer than the read", 1, long_plane, std::nullopt, 5, 4},
  };
  for (const auto& c : cases) {
    MemorySet set{FullSetFiles(page, PaletteTable{})};
    if (c.bytes) {
      set.files[c.file] = *c.bytes;
    } else {
      set.there[c.file] = false;
    }
    Pixels loaded{};
    PaletteNumbers palette{};
    palette.fill(-1.0f);
    const std::optional<SetRefusal> refusal = ReadFullSet(set.Reader(), palette, loaded);
    ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << c.what;
    if (refusal) {
      EXPECT_EQ(refusal->file, c.refusal->file) << c.what;
      EXPECT_EQ(refusal->reason, c.refusal->reason) << c.what;
    }
    EXPECT_EQ(set.reads.size(), c.reads) << c.what;
    EXPECT_EQ(palette[0], c.file == kPaletteFile ? -1.0f : 0.0f) << c.what;
    Pixels expected{};
    for (int k = 0; k < c.planes_read; ++k) {
      ASSERT_TRUE(ReadPlane(set.files[static_cast<std::size_t>(k)], k, expected)) << c.what;
    }
    EXPECT_TRUE(loaded == expected) << c.what;
  }
}

TEST(FullSetTest, AReadersExceptionPassesThrough) {
  Pixels page{};
  PaletteNumbers palette{};
  const SetFileReader throwing = [](std::size_t, std::size_t,
                                    std::string&) -> std::optional<Bytes> {
    throw std::runtime_error("the disk's own failure");
  };
  EXPECT_THROW(ReadFullSet(throwing, palette, page), std::runtime_error);
}

}  // namespace
}  // namespace kv
