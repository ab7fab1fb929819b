/*
 * Checks how a page of 640 x 350 pixels is split into four bit planes and how plane files bring
 * them back. PagePlanes and SetPlane are tried in memory first; ReadPlane and PlaneRefusal then
 * take the same bytes behind a memory image header. Setting a plane changes one bit of each pixel
 * it covers and keeps the other three, so several expected colours are the sum of earlier calls.
 */
#include "formats/plane_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "formats/memory_image.h"
#include "support/random_page.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::RandomPage;

TEST(PlaneTest, BitKOfEachColourInPlaneKLeftmostInBit7) {
  Pixels page{};
  At(page, 0, 0) = 9;      // 1001
  // The last pixel is bit 0 of byte 349 * 80 + 79 = 27999, and colour 6 sets it in planes 1 and 2
  // only.
  At(page, 639, 349) = 6;  // 0110
  At(page, 10, 1) = 15;
  const auto planes = PagePlanes(page);
  const Bytes &plane0 = planes[0], &plane1 = planes[1], &plane2 = planes[2], &plane3 = planes[3];
  ASSERT_EQ(plane0.size(), kPlaneBytes);
  EXPECT_EQ(plane0[0], 0x80);
  EXPECT_EQ(plane1[0], 0x00);
  EXPECT_EQ(plane2[0], 0x00);
  EXPECT_EQ(plane3[0], 0x80);
  EXPECT_EQ(plane0[27999], 0x00);
  EXPECT_EQ(plane1[27999], 0x01);
  EXPECT_EQ(plane2[27999], 0x01);
  EXPECT_EQ(plane3[27999], 0x00);
  // Pixel (10, 1) is in byte 80 + 10 / 8 = 81, two places from the left, which is 0x20. Colour 15
  // sets it in each plane.
  for (const Bytes* plane : {&plane0, &plane1, &plane2, &plane3}) EXPECT_EQ((*plane)[81], 0x20);
  std::size_t set_bits = 0;
  for (const std::uint8_t byte : plane0) set_bits += static_cast<std::size_t>(std::popcount(byte));
  // Colours 9 and 15 have bit 0 set and 6 does not, so a third bit would be a stray one.
  EXPECT_EQ(set_bits, 2u);
}

TEST(PlaneTest, FourPlanesRebuildThePage) {
  const Pixels page = RandomPage(7);
  Pixels rebuilt{};
  const auto planes = PagePlanes(page);
  for (int k = 0; k < 4; ++k) SetPlane(rebuilt, k, planes[static_cast<std::size_t>(k)]);
  EXPECT_EQ(rebuilt, page);
}

TEST(PlaneTest, ShortDataChangesOnlyItsBytesOfItsPlane) {
  Pixels page{};
  page.fill(5);                          // 0101
  SetPlane(page, 1, Bytes{0xFF, 0x0F});  // the first 16 pixels of row 0 in plane 1
  // Plane 1 adds 2 to colour 5 where its bit is set: 0xFF covers x 0 to 7 and 0x0F covers x 12 to
  // 15. The zero bits between them leave 5.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(At(page, x, 0), (x < 8 || x >= 12) ? 7 : 5) << x;
  EXPECT_EQ(At(page, 16, 0), 5);
  EXPECT_EQ(At(page, 0, 1), 5);
}

TEST(PlaneFileTest, ReaderVerdicts) {
  Pixels page{};
  // This fills plane 2 of a black page, so each pixel becomes 4. The checks below rely on that
  // colour, and the order of the calls must stay.
  EXPECT_TRUE(ReadPlane(MemoryImageBytes(Bytes(kPlaneBytes, 0xFF), kDisplaySegment, 0), 2, page));
  EXPECT_EQ(At(page, 639, 349), 4);
  EXPECT_FALSE(ReadPlane(MemoryImageBytes(Bytes(kPlaneBytes + 1, 0), kDisplaySegment, 0), 0, page));
  EXPECT_FALSE(ReadPlane(Bytes{0xFD, 0, 0xA0, 0, 0, 0x60}, 0, page));
  Bytes truncated = MemoryImageBytes(Bytes(kPlaneBytes, 0), kDisplaySegment, 0);
  truncated.pop_back();
  EXPECT_FALSE(ReadPlane(truncated, 0, page));
  // A failed read leaves the page alone; a short one sets only its bytes.
  EXPECT_EQ(At(page, 0, 0), 4);
  // Eighty bytes are one row, so plane 0 turns row 0 from 4 into 5 and row 1 stays 4. The segment
  // of 0 does not matter to the read.
  EXPECT_TRUE(ReadPlane(MemoryImageBytes(Bytes(80, 0xFF), 0, 0), 0, page));
  EXPECT_EQ(At(page, 639, 0), 5);
  EXPECT_EQ(At(page, 0, 1), 4);
}

// The reasons the load's refusals give, and none where it reads.
TEST(PlaneFileTest, RefusalsSayWhy) {
  Bytes truncated = PlaneFileBytes(Bytes(kPlaneBytes, 0));
  truncated.pop_back();
  const struct {
    const char* what;
    Bytes file;
    const char* refusal;
  } cases[] = {
      {"a whole plane", PlaneFileBytes(Bytes(kPlaneBytes, 0)), ""},
      {"a row of a plane", PlaneFileBytes(Bytes(80, 0)), ""},
      {"another marker and segment", MemoryImageBytes(Bytes(80, 0), 0x1234, 9), ""},
      {"more than a plane", PlaneFileBytes(Bytes(kPlaneBytes + 1, 0)),
       "declared length 28001 is above a plane's 28000 bytes"},
      {"cut short", truncated, "shorter than declared: 27999 of 28000 data bytes"},
      {"the header cut short", {0xFD, 0, 0xA0, 0, 0, 0x60}, "shorter than the 7-byte header"},
  };
  for (const auto& c : cases) {
    Pixels page{};
    EXPECT_EQ(PlaneRefusal(c.file), c.refusal) << c.what;
    // ReadPlane must succeed exactly when PlaneRefusal gives no reason, so a change to one rule
    // needs the same change in the other.
    EXPECT_EQ(ReadPlane(c.file, 1, page), std::string(c.refusal).empty()) << c.what;
  }
  EXPECT_EQ(PlaneFileBytes(Bytes{1, 2}), (Bytes{0xFD, 0x00, 0xA0, 0x00, 0x00, 0x02, 0x00, 1, 2}));
}

}  // namespace
}  // namespace kv
