// The PCX writer's layout, byte by byte, and the reader on the layouts paint programs write.
#include "kvpic/pcx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/native/png_writer.h"
#include "kvpic/failure.h"
#include "kvpic/kvpic_support.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kvpic::Picture;

int Word(const Bytes& bytes, std::size_t at) { return bytes[at] | (bytes[at + 1] << 8); }

Picture Decode(const Bytes& pcx) {
  return kvpic::DecodePcx(pcx, [](int, int) {});
}

TEST(KvpicPcxTest, HeaderHoldsTheSixteenColourFourPlaneLayout) {
  const struct {
    int width, height, bytes_per_line;
  } sizes[] = {{13, 3, 2}, {8, 2, 2}, {17, 1, 4}, {1, 5, 2}, {640, 350, 80}, {638, 2, 80}};
  for (const auto& size : sizes) {
    const Bytes pcx = kvpic::EncodePcx(testing::PatternPicture(size.width, size.height, 1));
    ASSERT_GE(pcx.size(), 128u);
    const std::string at = std::to_string(size.width) + " x " + std::to_string(size.height);
    EXPECT_EQ(pcx[0], 10) << at;  // manufacturer
    EXPECT_EQ(pcx[1], 5) << at;   // version
    EXPECT_EQ(pcx[2], 1) << at;   // RLE
    EXPECT_EQ(pcx[3], 1) << at;   // bits per pixel per plane
    EXPECT_EQ(Word(pcx, 4), 0) << at;
    EXPECT_EQ(Word(pcx, 6), 0) << at;
    EXPECT_EQ(Word(pcx, 8), size.width - 1) << at;
    EXPECT_EQ(Word(pcx, 10), size.height - 1) << at;
    // The DPI fields give the EGA pixel's shape, 48 : 35 as wide as high.
    EXPECT_EQ(Word(pcx, 12) * 48, Word(pcx, 14) * 35) << at;
    for (int n = 0; n < 16; ++n) {
      EXPECT_EQ(static_cast<std::uint32_t>(pcx[16 + 3 * n] << 16 | pcx[17 + 3 * n] << 8 |
                                           pcx[18 + 3 * n]),
                kEgaPalette[n])
          << at << " colour " << n;
    }
    EXPECT_EQ(pcx[64], 0) << at;  // reserved
    EXPECT_EQ(pcx[65], 4) << at;  // planes
    EXPECT_EQ(Word(pcx, 66), size.bytes_per_line) << at;
    EXPECT_EQ(Word(pcx, 68), 1) << at;  // colour
    EXPECT_EQ(Bytes(pcx.begin() + 70, pcx.begin() + 128), Bytes(58, 0)) << at;
  }
}

// Walks the data run by run, a plane of a scan line at a time, and checks that no run crosses
// into the next, that every count is 1 to 63, that no value of 0xC0 or above stands alone, and
// that the bits are the picture's.
::testing::AssertionResult RunsKeepToTheirPlaneLines(const Bytes& pcx, const Picture& picture) {
  const int bytes_per_line = Word(pcx, 66);
  std::size_t at = 128;
  for (int y = 0; y < picture.height; ++y) {
    for (int k = 0; k < 4; ++k) {
      Bytes line;
      while (line.size() < static_cast<std::size_t>(bytes_per_line)) {
        if (at >= pcx.size()) return ::testing::AssertionFailure() << "data ends at row " << y;
        int count = 1;
        std::uint8_t value = pcx[at++];
        if (value >= 0xC0) {
          count = value & 0x3F;
          if (count == 0) return ::testing::AssertionFailure() << "empty run at " << at - 1;
          if (at >= pcx.size()) return ::testing::AssertionFailure() << "run cut off";
          value = pcx[at++];
        }
        if (line.size() + static_cast<std::size_t>(count) >
            static_cast<std::size_t>(bytes_per_line)) {
          return ::testing::AssertionFailure() << "a run crosses plane line " << y << "/" << k;
        }
        line.insert(line.end(), static_cast<std::size_t>(count), value);
      }
      for (int x = 0; x < bytes_per_line * 8; ++x) {
        const int bit = (line[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
        const int expected = x < picture.width ? (picture.At(x, y) >> k) & 1 : 0;
        if (bit != expected) {
          return ::testing::AssertionFailure() << "bit " << x << " of plane " << k << " row " << y;
        }
      }
    }
  }
  if (at != pcx.size()) return ::testing::AssertionFailure() << pcx.size() - at << " bytes left";
  return ::testing::AssertionSuccess();
}

// Every literal byte is below 0xC0; a byte of 0xC0 or above only ever follows a count.
::testing::AssertionResult HighBytesAreRuns(const Bytes& pcx) {
  for (std::size_t at = 128; at < pcx.size(); ++at) {
    if (pcx[at] >= 0xC0) {
      if ((pcx[at] & 0x3F) > 63 || (pcx[at] & 0x3F) == 0) {
        return ::testing::AssertionFailure() << "bad count at " << at;
      }
      ++at;  // the value, whatever it is
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(KvpicPcxTest, RunsStayInTheirPlaneLinesAndRoundTrip) {
  std::vector<std::pair<std::string, Picture>> pictures;
  pictures.emplace_back("random 37 x 5", testing::PatternPicture(37, 5, 4));
  // One colour across a wide row: plane lines of 80 equal bytes split into runs of 63 and 17,
  // and the next row's run starts afresh.
  Picture flat(640, 3);
  std::fill(flat.colours.begin(), flat.colours.end(), 15);
  pictures.emplace_back("flat 640 x 3", flat);
  // Pixels that make plane bytes of 0xC0 and above, alone and side by side.
  Picture high(24, 2);
  for (int x = 0; x < 24; ++x) {
    high.At(x, 0) = (x % 8 < 2) ? 9 : 0;            // 0xC0 in planes 0 and 3
    high.At(x, 1) = (x < 8 || x % 8 != 7) ? 5 : 2;  // 0xFF, then 0xFE
  }
  pictures.emplace_back("high bytes 24 x 2", high);
  pictures.emplace_back("one pixel", testing::PatternPicture(1, 1, 5));
  for (const auto& [name, picture] : pictures) {
    const Bytes pcx = kvpic::EncodePcx(picture);
    EXPECT_TRUE(RunsKeepToTheirPlaneLines(pcx, picture)) << name;
    EXPECT_TRUE(HighBytesAreRuns(pcx)) << name;
    EXPECT_EQ(Decode(pcx), picture) << name;
  }
  // 80 bytes of 0xFF: a run of 63 then one of 17, for each of the four planes of each row.
  const Bytes flat_pcx = kvpic::EncodePcx(flat);
  EXPECT_EQ(Bytes(flat_pcx.begin() + 128, flat_pcx.begin() + 132),
            (Bytes{0xC0 | 63, 0xFF, 0xC0 | 17, 0xFF}));
  EXPECT_EQ(flat_pcx.size(), 128u + 3 * 4 * 4);
}

// A PCX header for the reader's tests; data follows it.
Bytes Header(int version, int encoding, int bits, int planes, int width, int height,
             int bytes_per_line) {
  Bytes header(128, 0);
  header[0] = 10;
  header[1] = static_cast<std::uint8_t>(version);
  header[2] = static_cast<std::uint8_t>(encoding);
  header[3] = static_cast<std::uint8_t>(bits);
  header[8] = static_cast<std::uint8_t>(width - 1);
  header[10] = static_cast<std::uint8_t>(height - 1);
  header[65] = static_cast<std::uint8_t>(planes);
  header[66] = static_cast<std::uint8_t>(bytes_per_line);
  return header;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(KvpicPcxTest, ReadsTheLayoutsPaintProgramsWrite) {
  Bytes palette256 = {0x0C};
  for (int n = 0; n < 256; ++n) {
    const std::uint32_t rgb = kEgaPalette[(n * 3) % 16];
    palette256.insert(palette256.end(),
                      {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                       static_cast<std::uint8_t>(rgb)});
  }
  // Version 3 carries no palette: the standard colours stand, whatever the header holds.
  Bytes version3 = Header(3, 1, 1, 4, 8, 1, 2);
  std::fill(version3.begin() + 16, version3.begin() + 64, 0x33);
  const struct {
    const char* name;
    Bytes file;
    std::vector<std::uint8_t> colours;
  } cases[] = {
      {"monochrome", Concat(Header(5, 1, 1, 1, 4, 1, 2), {0xA0, 0x00}), {15, 0, 15, 0}},
      {"256 colours",
       Concat(Concat(Header(5, 1, 8, 1, 3, 1, 4), {0xC3, 5, 0x00}), palette256),
       {15, 15, 15}},
      {"24-bit",
       Concat(Header(5, 1, 8, 3, 2, 1, 2), {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0xC1, 0xFF}),
       {7, 9}},
      {"version 3", Concat(version3, {0x80, 0, 0x80, 0, 0, 0, 0x80, 0}), {11, 0, 0, 0, 0, 0, 0, 0}},
      {"uncompressed",
       Concat(Header(5, 0, 1, 1, 8, 1, 2), {0xF0, 0x00}),
       {15, 15, 15, 15, 0, 0, 0, 0}},
      // A run carried over from one line into the next, as some writers do.
      {"run across lines",
       Concat(Header(5, 1, 1, 1, 8, 2, 2), {0xC4, 0x0F}),
       {0, 0, 0, 0, 15, 15, 15, 15, 0, 0, 0, 0, 15, 15, 15, 15}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.file).colours, c.colours) << c.name;
  }
}

TEST(KvpicPcxTest, RefusesWhatItCannotRead) {
  const Bytes good = kvpic::EncodePcx(testing::PatternPicture(16, 4, 6));
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } cases[] = {
      {"short header", Bytes(good.begin(), good.begin() + 100), "no PCX header"},
      {"two planes of 8 bits", Concat(Header(5, 1, 8, 2, 4, 1, 4), Bytes(8, 0)),
       "unsupported PCX: 2 planes of 8 bits"},
      {"window backwards",
       [&] {
         Bytes file = good;
         file[4] = 20;  // x_min beyond x_max
         return file;
       }(),
       "window ends before it starts"},
      {"lines too short",
       [&] {
         Bytes file = good;
         file[66] = 1;
         return file;
       }(),
       "1 bytes a line cannot hold 16 pixels"},
      {"data cut short", Bytes(good.begin(), good.end() - 3), "data ends too soon"},
      {"256 colours without palette", Concat(Header(5, 1, 8, 1, 2, 1, 2), {1, 2}),
       "256-colour palette is missing"},
  };
  for (const auto& c : cases) {
    try {
      Decode(c.file);
      ADD_FAILURE() << c.name << " accepted";
    } catch (const kvpic::Failure& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.reason), std::string::npos)
          << c.name << ": " << failure.what();
    }
  }
}

}  // namespace
}  // namespace kv
