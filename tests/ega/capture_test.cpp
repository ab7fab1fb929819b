/*
 * Checks how a rectangle of the page is packed into a block of bytes by Capture and unpacked again
 * by Place. The block is a four-byte header with width and height, followed for each row by four
 * bit planes, each padded to whole bytes. The first tests fix the size and layout with hand-worked
 * bytes; the later ones compare blocks taken at different alignments and send blocks through both
 * calls. Pages are filled with a known colour beforehand so that stray reads or writes show.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "ega/page.h"

namespace kv {
namespace {

constexpr std::uint8_t kUntouched = 0xEE;

class CaptureTest : public ::testing::Test {
 protected:
  // Captures into a buffer longer than the block, so that writing past it shows.
  std::vector<std::uint8_t> CaptureOf(Rect rect, std::size_t extra = 6) const {
    // Both edges of a Rect belong to it, hence the + 1: {10, 20, 25, 29} is 16 x 10 pixels and
    // needs 84 bytes, 90 with the default extra.
    std::vector<std::uint8_t> bytes(
        CapturedBlockBytes(rect.right - rect.left + 1, rect.bottom - rect.top + 1) + extra,
        kUntouched);
    Capture(*page, rect, bytes);
    return bytes;
  }
  // The generator comes by reference, so a second call goes on with its sequence instead of
  // repeating the same pixels.
  void Paint(int x, int y, int width, int height, std::mt19937& random) {
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) {
        At(*page, x + i, y + j) = static_cast<std::uint8_t>(random() % 16);
      }
    }
  }

  std::unique_ptr<Pixels> page = std::make_unique<Pixels>();
};

// The size is 4 + 4 * ceil(width / 8) * height: 8 x 1 gives 4 + 4 = 8, while a ninth pixel opens a
// second byte in each plane and gives 4 + 8 = 12.
TEST(CapturedBlockBytesTest, CountsFourPlaneRowsOfWholeBytesARow) {
  for (const auto& [width, height, bytes] : std::vector<std::tuple<int, int, std::size_t>>{
           {16, 10, 84}, {1, 1, 8}, {8, 1, 8}, {9, 1, 12}, {640, 350, 4 + 4 * 80 * 350}}) {
    EXPECT_EQ(CapturedBlockBytes(width, height), bytes) << width << " x " << height;
  }
}

TEST_F(CaptureTest, StartsWithWidthAndHeightAndWritesExactlyTheBlock) {
  const auto bytes = CaptureOf({10, 20, 25, 29});
  ASSERT_EQ(bytes.size(), 84u + 6);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<std::uint8_t>{0x10, 0x00, 0x0A, 0x00}));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 84, bytes.end()),
            std::vector<std::uint8_t>(6, kUntouched));
}

// The width 300 is 0x012C and the height 258 is 0x0102, so both bytes of each word are nonzero and
// a swapped or dropped byte shows.
TEST_F(CaptureTest, WidthAndHeightAreLittleEndianWords) {
  const auto bytes = CaptureOf({0, 0, 299, 257});
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<std::uint8_t>{0x2C, 0x01, 0x02, 0x01}));
}

TEST_F(CaptureTest, EachColourBitGoesToItsPlaneLeftmostPixelInBitSeven) {
  // Colour 15 sets all four planes around the rectangle, so a neighbour's pixel read into the
  // unused tail bits would turn them to 1.
  page->fill(15);
  // Row 0: colour 13 (planes 0, 2, 3) at the left, 2 (plane 1) next, 0 after; row 1: colour 8.
  At(*page, 100, 50) = 13;
  At(*page, 101, 50) = 2;
  for (int x = 102; x < 110; ++x) At(*page, x, 50) = 0;
  for (int x = 100; x < 110; ++x) At(*page, x, 51) = 8;
  const auto bytes = CaptureOf({100, 50, 109, 51}, 0);
  // B = 2; the last byte of each plane row holds two pixels, the rest of its bits 0.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{
                       10,   0,    2,    0,                             // width 10, height 2
                       0x80, 0x00, 0x40, 0x00, 0x80, 0x00, 0x80, 0x00,  // row 0, planes 0-3
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC0,  // row 1
                   }));
}

// Each row has its own colour, so row 5 (binary 0101) must give 0x80 in planes 0 and 2, at bytes
// 24 and 26, and 0 in planes 1 and 3.
TEST_F(CaptureTest, WidthOneUsesOnlyBitSeven) {
  page->fill(15);
  for (int y = 0; y < 16; ++y) At(*page, 300, 100 + y) = static_cast<std::uint8_t>(y);
  const auto bytes = CaptureOf({300, 100, 300, 115}, 0);
  ASSERT_EQ(bytes.size(), 4u + 4 * 16);
  for (int y = 0; y < 16; ++y) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(bytes[4 + 4 * y + k], (y >> k) & 1 ? 0x80 : 0x00)
          << "colour " << y << " plane " << k;
    }
  }
}

TEST_F(CaptureTest, WidthOfWholeBytesHasNoMaskedBits) {
  page->fill(15);
  const auto bytes = CaptureOf({0, 0, 15, 5}, 0);
  ASSERT_EQ(bytes.size(), 4u + 4 * 2 * 6);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end()),
            std::vector<std::uint8_t>(4 * 2 * 6, 0xFF));
}

// The same 21 pixels are captured from x = 3 and from x = 8, one off and one on a multiple of
// eight. Equal blocks mean that the bits are shifted to start at bit 7 whatever the left edge is.
TEST_F(CaptureTest, BlockDoesNotDependOnHorizontalAlignment) {
  std::mt19937 random(3);
  Paint(3, 10, 21, 7, random);
  for (int j = 0; j < 7; ++j) {
    for (int i = 0; i < 21; ++i) At(*page, 8 + i, 200 + j) = At(*page, 3 + i, 10 + j);
  }
  EXPECT_EQ(CaptureOf({3, 10, 23, 16}), CaptureOf({8, 200, 28, 206}));
}

TEST_F(CaptureTest, PlacedBlockReplacesOnlyItsRectangle) {
  std::mt19937 random(11);
  for (const auto& [from, to] : std::vector<std::pair<Rect, std::pair<int, int>>>{
           {{3, 10, 23, 16}, {101, 200}},  // unaligned both ways
           {{8, 10, 23, 13}, {16, 300}},   // whole bytes
           {{5, 5, 5, 9}, {638, 0}},       // one column at the right edge
           {{0, 0, 639, 349}, {0, 0}}}) {  // the whole screen onto itself
    const int width = from.right - from.left + 1;
    const int height = from.bottom - from.top + 1;
    page->fill(0);
    Paint(from.left, from.top, width, height, random);
    const auto block = CaptureOf(from, 0);
    // The painted pixels must be copied before fill(6) wipes the page, since the expected picture
    // takes its rectangle from them and the rest from the wiped page.
    const auto source = std::make_unique<Pixels>(*page);
    page->fill(6);
    auto expected = std::make_unique<Pixels>(*page);
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) {
        At(*expected, to.first + i, to.second + j) = At(*source, from.left + i, from.top + j);
      }
    }
    Place(*page, to.first, to.second, block);
    EXPECT_EQ(*page, *expected) << "to " << to.first << ", " << to.second;
  }
}

TEST_F(CaptureTest, PlaceIgnoresBitsAfterTheLastPixel) {
  page->fill(6);
  // Width 3, one row: the pixels are 1, 2 and 12; every tail bit is set and must not leak.
  const std::vector<std::uint8_t> block = {3, 0, 1, 0, 0x9F, 0x5F, 0x3F, 0x3F};
  Place(*page, 7, 4, block);
  EXPECT_EQ(At(*page, 6, 4), 6);
  EXPECT_EQ(At(*page, 7, 4), 1);
  EXPECT_EQ(At(*page, 8, 4), 2);
  EXPECT_EQ(At(*page, 9, 4), 12);
  // A leaked tail bit would set all four planes here and give 15 instead of the background 6.
  EXPECT_EQ(At(*page, 10, 4), 6);
  EXPECT_EQ(At(*page, 7, 5), 6);
}

}  // namespace
}  // namespace kv
