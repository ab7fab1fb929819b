#include "pictures/full_set.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formats/memory_image.h"
#include "pictures/picture_support.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

Pixels RandomPage(unsigned seed) {
  std::mt19937 generator(seed);
  Pixels page{};
  for (auto& pixel : page) pixel = static_cast<std::uint8_t>(generator() % 16);
  return page;
}

Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(PlaneTest, BitKOfEachColourInPlaneKLeftmostInBit7) {
  Pixels page{};
  At(page, 0, 0) = 9;      // 1001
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
  for (const Bytes* plane : {&plane0, &plane1, &plane2, &plane3}) EXPECT_EQ((*plane)[81], 0x20);
  std::size_t set_bits = 0;
  for (const std::uint8_t byte : plane0) set_bits += static_cast<std::size_t>(std::popcount(byte));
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
  for (int x = 0; x < 16; ++x) EXPECT_EQ(At(page, x, 0), (x < 8 || x >= 12) ? 7 : 5) << x;
  EXPECT_EQ(At(page, 16, 0), 5);
  EXPECT_EQ(At(page, 0, 1), 5);
}

TEST(PaletteTest, WrittenAsCompactLinesWithCrLf) {
  const PaletteTable zeros{};
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += "0\r\n";
  EXPECT_EQ(PaletteText(zeros), expected);
  EXPECT_EQ(PaletteText(zeros).size(), 48u);

  PaletteTable some{};
  some[0] = 1.5f;
  some[1] = -2.0f;
  some[2] = 63.0f;
  some[16] = 99.0f;  // past the 16 that are written
  const std::string text = PaletteText(some);
  EXPECT_EQ(text.substr(0, 15), "1.5\r\n-2\r\n63\r\n0\r");
  EXPECT_EQ(text.find("99"), std::string::npos);
  PaletteNumbers expected_numbers{};
  expected_numbers[0] = 1.5f;
  expected_numbers[1] = -2.0f;
  expected_numbers[2] = 63.0f;
  EXPECT_EQ(ReadPalette(AsBytes(text)), std::optional(expected_numbers));
}

TEST(PaletteTest, ReaderVerdicts) {
  std::string sixteen_lines, fifteen_lines, commas;
  for (int i = 0; i < 16; ++i) {
    sixteen_lines += std::to_string(i) + "\r\n";
    if (i < 15) fifteen_lines += std::to_string(i) + "\r\n";
    commas += std::to_string(i) + (i < 15 ? "," : "");
  }
  PaletteNumbers counting{};
  for (int i = 0; i < 16; ++i) counting[static_cast<std::size_t>(i)] = static_cast<float>(i);
  const PaletteNumbers zeros{};
  PaletteNumbers blank_split{};  // "1 2 3 …": a blank ends a number
  for (int i = 0; i < 16; ++i) blank_split[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);

  std::string blanks;
  for (int i = 1; i <= 16; ++i) blanks += "  " + std::to_string(i) + " ";
  std::string unix_lines, words, empty_fields;
  for (int i = 0; i < 16; ++i) {
    unix_lines += std::to_string(i) + "\n";
    words += "abc\r\n";
  }
  for (int i = 0; i < 15; ++i) empty_fields += ",";

  const struct {
    const char* what;
    std::string text;
    std::optional<PaletteNumbers> numbers;
  } cases[] = {
      {"sixteen lines", sixteen_lines, counting},
      {"one line of commas", commas, counting},
      {"commas and a line end", commas + "\r\n", counting},
      {"LF alone ends a line", unix_lines, counting},
      {"blanks around numbers", blanks, blank_split},
      {"text after the 16th is not read", sixteen_lines + "junk,,,\x1a", counting},
      {"fields that are no number read as 0", words, zeros},
      {"empty fields between commas read as 0", empty_fields + "0", zeros},
      {"fifteen lines", fifteen_lines, std::nullopt},
      {"fifteen and blanks", fifteen_lines + "   ", std::nullopt},
      {"fifteen and blank lines", fifteen_lines + "\r\n  \r\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"a number no single holds", "1E999\r\n" + sixteen_lines, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadPalette(AsBytes(c.text)), c.numbers) << c.what;
}

TEST(PlaneFileTest, ReaderVerdicts) {
  Pixels page{};
  EXPECT_TRUE(ReadPlane(MemoryImageBytes(Bytes(kPlaneBytes, 0xFF), kDisplaySegment, 0), 2, page));
  EXPECT_EQ(At(page, 639, 349), 4);
  EXPECT_FALSE(ReadPlane(MemoryImageBytes(Bytes(kPlaneBytes + 1, 0), kDisplaySegment, 0), 0, page));
  EXPECT_FALSE(ReadPlane(Bytes{0xFD, 0, 0xA0, 0, 0, 0x60}, 0, page));
  Bytes truncated = MemoryImageBytes(Bytes(kPlaneBytes, 0), kDisplaySegment, 0);
  truncated.pop_back();
  EXPECT_FALSE(ReadPlane(truncated, 0, page));
  // A failed read leaves the page alone; a short one sets only its bytes.
  EXPECT_EQ(At(page, 0, 0), 4);
  EXPECT_TRUE(ReadPlane(MemoryImageBytes(Bytes(80, 0xFF), 0, 0), 0, page));
  EXPECT_EQ(At(page, 639, 0), 5);
  EXPECT_EQ(At(page, 0, 1), 4);
}

class FullSetFileTest : public testing::ScratchFolderTest {};

TEST_F(FullSetFileTest, SaveWritesFivePlaneAndPaletteFilesThatLoadBack) {
  const Pixels page = RandomPage(11);
  SaveFullScreenPicture(disk(), "pic", page, PaletteTable{});
  EXPECT_EQ(testing::FolderNames("."),
            (std::vector<std::string>{"pic.0", "pic.1", "pic.2", "pic.3", "pic.plt"}));
  for (int k = 0; k < 4; ++k) {
    const Bytes file = testing::FileBytes("pic." + std::to_string(k));
    ASSERT_EQ(file.size(), 28007u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 7),
              (Bytes{0xFD, 0x00, 0xA0, 0x00, 0x00, 0x60, 0x6D}));
    EXPECT_EQ(Bytes(file.begin() + 7, file.end()), PagePlanes(page)[static_cast<std::size_t>(k)]);
  }
  EXPECT_EQ(testing::FileBytes("pic.plt"), AsBytes(PaletteText(PaletteTable{})));

  Pixels loaded{};
  PaletteNumbers palette;
  palette.fill(1.0f);
  EXPECT_EQ(LoadFullSet(disk(), "PIC", palette, loaded).has_value(), false);
  EXPECT_EQ(palette, PaletteNumbers{});
  EXPECT_EQ(loaded, page);
}

}  // namespace
}  // namespace kv
