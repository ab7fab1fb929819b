/*
 * Writes screenshots to a temporary folder and decodes them again with libpng, so that size,
 * palette, aspect and pixels are checked from the file itself. ReadBack opens the file and hands
 * it to ReadPng, which fills a PngContents for the tests to compare. FilesInFolder counts what a
 * write leaves behind, after success and after failure.
 */
#include "hosts/native/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace kv {
namespace {

namespace fs = std::filesystem;

struct PngContents {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB
  bool has_phys = false;
  png_uint_32 phys_x = 0;
  png_uint_32 phys_y = 0;
  // PNG_RESOLUTION_UNKNOWN is 0, so the default must be some other value for an unread unit to
  // show.
  int phys_unit = -1;
  std::vector<std::uint8_t> pixels;  // one byte a pixel as stored
};

// Reads every part of the file the screenshot format fixes. libpng fails by longjmp, so this
// function keeps no locals with destructors.
bool ReadPng(std::FILE* file, PngContents* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // An error in the libpng calls below lands here a second time with a nonzero result. Both
  // pointers are set before setjmp and not changed until they are destroyed, so they still hold
  // their values after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_get_IHDR(png, info, &out->width, &out->height, &out->bit_depth, &out->colour_type,
               &out->interlace, nullptr, nullptr);
  png_colorp palette = nullptr;
  int colours = 0;
  if (png_get_PLTE(png, info, &palette, &colours) != 0) {
    for (int n = 0; n < colours; ++n) {
      // The palette memory belongs to libpng and goes with the read struct, so the colours are
      // copied out. Red 0xAA, green 0x55 and blue 0 pack to 0xAA5500.
      out->palette.push_back(palette[n].red << 16 | palette[n].green << 8 | palette[n].blue);
    }
  }
  out->has_phys = png_get_pHYs(png, info, &out->phys_x, &out->phys_y, &out->phys_unit) != 0;
  out->pixels.resize(static_cast<std::size_t>(out->width) * out->height);
  // Rows are read as one byte a pixel, each starting width bytes after the last. Other bit depths
  // and interlaced files are not decoded, and their pixels stay at the zeros from resize.
  if (out->bit_depth == 8 && out->interlace == PNG_INTERLACE_NONE) {
    for (png_uint_32 y = 0; y < out->height; ++y) {
      png_read_row(png, out->pixels.data() + y * out->width, nullptr);
    }
    // Reads on to the closing chunk, so a file cut short after its last row fails too.
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

class PngWriterTest : public ::testing::Test {
 protected:
  PngWriterTest()
      : folder(fs::temp_directory_path() /
               ("kavrun2-png-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(folder);
  }
  ~PngWriterTest() override { fs::remove_all(folder); }

  // Since this returns a value, it cannot use the ASSERT macros, which return nothing. A missing
  // or broken file is recorded as a failure and the caller goes on with whatever contents were
  // filled in.
  PngContents ReadBack(const fs::path& path) {
    PngContents contents;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
      ADD_FAILURE() << "no file " << path;
      return contents;
    }
    EXPECT_TRUE(ReadPng(file, &contents)) << path;
    std::fclose(file);
    return contents;
  }

  // Counts direct entries only: a subfolder is one, whatever it holds.
  int FilesInFolder() const {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
  }

  fs::path folder;
};

TEST_F(PngWriterTest, WritesTheIndexedPictureWithPaletteAndAspect) {
  Pixels page{};
  for (int y = 0; y < kScreenHeight; ++y) {
    // Runs of three pixels step through all 16 colours, and each row starts one colour later, so a
    // shifted row or column shows. At x 7, y 15 the value is (2 + 15) % 16 = 1.
    for (int x = 0; x < kScreenWidth; ++x)
      At(page, x, y) = static_cast<std::uint8_t>((x / 3 + y) % 16);
  }
  // The corners get four different values, none of them what the pattern gives there (0, 5, 13 and
  // 2), so a flipped picture shows.
  At(page, 0, 0) = 15;
  At(page, 639, 0) = 1;
  At(page, 0, 349) = 12;
  At(page, 639, 349) = 7;

  const fs::path path = folder / "shot.png";
  ASSERT_EQ(WriteScreenshot(path.string(), page), "");
  const PngContents png = ReadBack(path);

  EXPECT_EQ(png.width, 640u);
  EXPECT_EQ(png.height, 350u);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(png.palette,
            (std::vector<std::uint32_t>{0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF}));
  EXPECT_TRUE(png.has_phys);
  // Without a unit the two densities give only a ratio: 640 / 48 by 350 / 35 is about 13.33 by 10,
  // a 4:3 picture.
  EXPECT_EQ(png.phys_x, 48u);
  EXPECT_EQ(png.phys_y, 35u);
  EXPECT_EQ(png.phys_unit, PNG_RESOLUTION_UNKNOWN);
  // Must stop the test on a mismatch, because the checks below index and walk the decoded pixels
  // by the page's size.
  ASSERT_EQ(png.pixels.size(), page.size());
  EXPECT_EQ(png.pixels[0], 15);
  EXPECT_EQ(png.pixels[639], 1);
  EXPECT_EQ(png.pixels[349 * 640], 12);
  EXPECT_EQ(png.pixels[349 * 640 + 639], 7);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), png.pixels.begin()));
  EXPECT_EQ(FilesInFolder(), 1);  // no temporary file left behind
}

TEST_F(PngWriterTest, ReplacesAnExistingFileWhole) {
  const fs::path path = folder / "shot.png";
  // The old file is far longer than the new one, so writing over its start without cutting it off
  // would leave a tail that the size check below catches.
  std::ofstream(path) << std::string(1'000'000, 'x');
  Pixels page{};
  page.fill(9);
  ASSERT_EQ(WriteScreenshot(path.string(), page), "");
  const PngContents png = ReadBack(path);
  ASSERT_EQ(png.pixels.size(), page.size());
  EXPECT_EQ(png.pixels[12345], 9);
  EXPECT_LT(fs::file_size(path), 100'000u);
  EXPECT_EQ(FilesInFolder(), 1);
}

TEST_F(PngWriterTest, FailureNamesTheFileAndLeavesNothing) {
  const fs::path path = folder / "missing" / "shot.png";
  const std::string error = WriteScreenshot(path.string(), Pixels{});
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_EQ(FilesInFolder(), 0);

  // A folder in the way of the file: the temporary is written, the rename fails.
  fs::create_directories(folder / "taken.png" / "inside");
  EXPECT_NE(WriteScreenshot((folder / "taken.png").string(), Pixels{}), "");
  // The one entry is taken.png itself; a temporary file left by the failed rename would make it
  // two.
  EXPECT_EQ(FilesInFolder(), 1);
}

}  // namespace
}  // namespace kv
