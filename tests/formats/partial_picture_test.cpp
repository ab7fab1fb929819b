#include "formats/partial_picture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/memory_image.h"
#include "support/random_page.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::RandomPage;

// A memory image whose data starts with a block's width and height and runs to length bytes.
Bytes BlockFile(int width, int height, std::size_t length) {
  Bytes data(std::max<std::size_t>(length, 4), 0x5A);
  data[0] = static_cast<std::uint8_t>(width);
  data[1] = static_cast<std::uint8_t>(width >> 8);
  data[2] = static_cast<std::uint8_t>(height);
  data[3] = static_cast<std::uint8_t>(height >> 8);
  data.resize(length);
  return MemoryImageBytes(data, kCaptureBufferSegment, 0);
}

TEST(PartialPictureTest, BufferWordsRoundTowardMinusInfinity) {
  const struct {
    int w, h;
    double words;
  } cases[] = {
      {15, 9, 73},         // corners (10, 20) and (25, 29)
      {0, 5, 21},          // one pixel wide: one byte a plane row
      {637, 347, 111041},  // the whole canvas
      {319, 187, 29921},   // 320 × 188, the largest of that width that is saved
      {0, 7499, 29997},    // B × h = 7499, the largest that is saved
      {399, 150, 30001},   // B × h = 7500, the smallest refused
      {15, 1, 9},          // two rows: the block is two bytes longer than the data
      {15, 0, 1},          // one row: too small for any block
      {-1, 5, 1},          // INT(0.875) = 0
      {-9, 5, -19},        // INT(-0.125) = -1: a negative size
      {5, -3, -11},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureBufferWords(c.w, c.h), c.words) << c.w << " x " << c.h;
  }
}

TEST(PartialPictureTest, DefaultExtensionOnlyWithoutAnyDot) {
  EXPECT_EQ(PartialPictureFileName("pic"), "pic.spn");
  EXPECT_EQ(PartialPictureFileName("pic.dat"), "pic.dat");
  EXPECT_EQ(PartialPictureFileName("a.b.c"), "a.b.c");
  EXPECT_EQ(PartialPictureFileName("dir.x\\pic"), "dir.x\\pic");
  EXPECT_EQ(PartialPictureFileName(""), ".spn");
}

// Every size region save may save, written and read back in memory: the file is the layout's,
// and the load places the rectangle's pixels, but for the two bytes a two-row file leaves out.
TEST(PartialPictureTest, RegionSaveFilesReadBackPixelForPixel) {
  const Pixels page = RandomPage(4);
  const struct {
    Rect rect;
    std::size_t file_bytes;
  } cases[] = {
      {{10, 20, 25, 29}, 153},                // 16 x 10: the layout's own example
      {{3, 5, 3, 40}, 7 + 2 * 141},           // one pixel wide
      {{0, 0, 12, 1}, 7 + 2 * 9},             // two rows: two bytes short of the block
      {{7, 9, 49, 70}, 7 + 2 * 1465},         // 43 x 62
      {{1, 1, 638, 94}, 7 + 2 * 29761},       // the canvas's width
      {{300, 100, 619, 287}, 7 + 2 * 29921},  // 320 x 188, close to the largest buffer
  };
  for (const auto& c : cases) {
    const int width = c.rect.right - c.rect.left + 1;
    const int height = c.rect.bottom - c.rect.top + 1;
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    ASSERT_EQ(RegionSaveRefusal(width, height), "");
    const Bytes file = RegionSaveFile(page, c.rect);
    ASSERT_EQ(file.size(), c.file_bytes);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 7),
              (Bytes{0xFD, 0x00, 0x10, 0x00, 0x00, static_cast<std::uint8_t>(file.size() - 7),
                     static_cast<std::uint8_t>((file.size() - 7) >> 8)}));

    const PartialPicture read = ReadPartialPicture(file);
    EXPECT_EQ(read.refusal, "");
    ASSERT_TRUE(read.read);
    EXPECT_EQ(read.length, file.size() - 7);
    EXPECT_EQ(read.width, width);
    EXPECT_EQ(read.height, height);
    Pixels placed{};
    Place(placed, c.rect.left, c.rect.top, read.buffer);
    for (int y = c.rect.top; y <= c.rect.bottom; ++y) {
      for (int x = c.rect.left; x <= c.rect.right; ++x) {
        // The two-row file, 13 pixels wide, ends before plane 3 of its last row: read as 0.
        const bool left_out = height == 2 && y == c.rect.bottom;
        ASSERT_EQ(At(placed, x, y), left_out ? At(page, x, y) & 7 : At(page, x, y))
            << x << "," << y;
      }
    }
  }
}

TEST(PartialPictureTest, RegionSaveVerdicts) {
  const struct {
    int width, height;
    const char* refusal;
  } cases[] = {
      {16, 10, ""},
      {1, 2, ""},
      {40, 2, ""},
      {320, 188, ""},  // a buffer of 29921 words
      {320, 189,
       "320 x 189 pixels is too big for a partial picture (a buffer of 30081 words, "
       "above region save's 30000)"},
      {638, 94, ""},
      {638, 95,
       "638 x 95 pixels is too big for a partial picture (a buffer of 30081 words, above "
       "region save's 30000)"},
      {8, 348, ""},
      {40, 1, "a single row cannot be saved as a partial picture"},
      {1, 1, "a single row cannot be saved as a partial picture"},
      {639, 2, "639 x 2 pixels is wider or higher than the canvas (638 x 348)"},
      {8, 349, "8 x 349 pixels is wider or higher than the canvas (638 x 348)"},
      {0, 5, "a picture of no pixels"},
      {5, 0, "a picture of no pixels"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RegionSaveRefusal(c.width, c.height), c.refusal) << c.width << " x " << c.height;
  }
}

TEST(PartialPictureTest, ReaderVerdicts) {
  Bytes short_of_length = BlockFile(16, 10, 146);
  short_of_length.pop_back();
  const struct {
    const char* what;
    Bytes file;
    bool read;
    const char* refusal;
  } cases[] = {
      {"as region save writes it", BlockFile(16, 10, 146), true, ""},
      {"the block alone", BlockFile(16, 10, 84), true, ""},
      {"two bytes short of the block", BlockFile(16, 10, 82), true, ""},
      {"the data of the width alone", BlockFile(16, 10, 2), true, "width or height 0 (16 x 0)"},
      {"as long as the buffer", BlockFile(16, 10, 60002), true, ""},
      {"longer than the buffer", BlockFile(16, 10, 60003), false,
       "declared length 60003 is above the load buffer's 60002 bytes"},
      {"empty", {}, false, "shorter than the 7-byte header"},
      {"shorter than its declared length", short_of_length, false,
       "shorter than declared: 145 of 146 data bytes"},
      {"width 0", BlockFile(0, 10, 146), true, "width or height 0 (0 x 10)"},
      {"height 0", BlockFile(16, 0, 146), true, "width or height 0 (16 x 0)"},
      {"the canvas's width", BlockFile(638, 1, 324), true, ""},
      {"the canvas's height", BlockFile(8, 348, 60002), true, ""},
      {"wider than the canvas", BlockFile(639, 1, 328), true,
       "639 x 1 is too large to place on the 638 x 348 canvas"},
      {"higher than the canvas", BlockFile(1, 349, 60002), true,
       "1 x 349 is too large to place on the 638 x 348 canvas"},
      {"a block larger than the buffer", BlockFile(600, 201, 60002), true,
       "block of 60304 bytes is larger than the load buffer's 60002"},
      {"the whole canvas", BlockFile(640, 350, 60002), true,
       "block of 112004 bytes is larger than the load buffer's 60002; 640 x 350 is too large to "
       "place on the 638 x 348 canvas"},
  };
  for (const auto& c : cases) {
    const PartialPicture picture = ReadPartialPicture(c.file);
    EXPECT_EQ(picture.read, c.read) << c.what;
    EXPECT_EQ(picture.refusal, c.refusal) << c.what;
    EXPECT_EQ(picture.buffer.size(), c.read ? kLoadBufferBytes : 0u) << c.what;
  }
}

// Where on the canvas a block may go: its far corner on the canvas, wherever the near one is.
TEST(PartialPictureTest, PlacementVerdicts) {
  const auto buffer = [](int width, int height) {
    const Bytes file = BlockFile(width, height, 60002);
    return Bytes(file.begin() + 7, file.end());
  };
  const struct {
    int width, height, column, row;
    const char* refusal;
  } cases[] = {
      {16, 10, 0, 0, ""},
      {16, 10, 622, 338, ""},
      {16, 10, 623, 338, "16 x 10 does not fit on the 638 x 348 canvas at column 623, row 338"},
      {16, 10, 622, 339, "16 x 10 does not fit on the 638 x 348 canvas at column 622, row 339"},
      {16, 10, 648, 0, "16 x 10 does not fit on the 638 x 348 canvas at column 648, row 0"},
      {638, 1, 0, 347, ""},
      {638, 1, 1, 0, "638 x 1 does not fit on the 638 x 348 canvas at column 1, row 0"},
      {0, 1, 5, 5, "width or height 0 (0 x 1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlacementRefusal(buffer(c.width, c.height), c.column, c.row), c.refusal)
        << c.width << " x " << c.height << " at " << c.column << ", " << c.row;
  }
}

}  // namespace
}  // namespace kv
