/*
 * Checks the memory image format, a 7-byte header followed by data, first in memory and then
 * through files on disk. Between the two come the sizing and naming rules of partial pictures,
 * which are stored in this format. Unusable contents make the reader return nullopt, while a
 * missing file throws.
 */
#include "formats/memory_image.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "disk/errors.h"
#include "formats/partial_picture.h"
#include "pictures/partial_picture.h"
#include "pictures/picture_support.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MemoryImageTest, HeaderIsMarkerSegmentOffsetLengthLittleEndian) {
  const Bytes data = {1, 2, 3};
  EXPECT_EQ(MemoryImageBytes(data, 0xA000, 0x1234),
            (Bytes{0xFD, 0x00, 0xA0, 0x34, 0x12, 0x03, 0x00, 1, 2, 3}));
  EXPECT_EQ(MemoryImageBytes({}, 0, 0), (Bytes{0xFD, 0, 0, 0, 0, 0, 0}));
}

TEST(MemoryImageTest, RoundTripsLongestDataAndLeavesRestOfBufferAlone) {
  Bytes data(kMemoryImageMaxDataBytes);
  // A varying pattern, so that shifted or repeated bytes would show up in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const Bytes file = MemoryImageBytes(data, 1, 2);
  // 65535 is the largest length the header's two bytes can hold.
  ASSERT_EQ(file.size(), 7u + 65535u);
  EXPECT_EQ(file[5], 0xFF);
  EXPECT_EQ(file[6], 0xFF);

  // Two extra bytes of 0xEE stand guard behind the data: a write past the declared length would
  // change them.
  Bytes dest(data.size() + 2, 0xEE);
  ASSERT_EQ(ReadMemoryImage(file, dest), std::optional<std::size_t>(data.size()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), dest.begin()));
  EXPECT_EQ(dest[data.size()], 0xEE);
  EXPECT_EQ(dest[data.size() + 1], 0xEE);
}

// Only the sizes decide: the file must hold the header and the declared length, and the buffer
// must have room for that length. A declared length of 0 loads as 0, which is not the same as
// nullopt.
TEST(MemoryImageTest, ReaderVerdicts) {
  // Header: marker, segment, offset, length (3).
  const Bytes good = {0xFD, 9, 9, 9, 9, 3, 0, 10, 20, 30};
  Bytes wrong_marker = good;
  wrong_marker[0] = 0x00;
  Bytes trailing = good;
  trailing.push_back(99);
  const struct {
    const char* what;
    Bytes file;
    std::size_t capacity;
    std::optional<std::size_t> loaded;
  } cases[] = {
      {"exact", good, 3, 3},
      {"wrong marker reads like any other", wrong_marker, 16, 3},
      {"bytes after the data are not read", trailing, 3, 3},
      {"empty", {}, 16, std::nullopt},
      {"shorter than its header", {0xFD, 0, 0, 0, 0, 0}, 16, std::nullopt},
      {"header only, length 0", {0xFD, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"shorter than its declared length", {0xFD, 0, 0, 0, 0, 4, 0, 1, 2, 3}, 16, std::nullopt},
      {"declares more than the buffer holds", good, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    Bytes dest(c.capacity, 0);
    EXPECT_EQ(ReadMemoryImage(c.file, dest), c.loaded) << c.what;
  }
}

// The results follow 4 × B × h + 1 with B = INT((w + 8) / 8), where w and h are corner
// differences, one less than the pixel counts. For (15, 9), B = INT(23 / 8) = 2 and 4 × 2 × 9 + 1
// = 73. Rounding toward zero would turn the -19 case into 1.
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

// A dot anywhere counts, even in the folder part, so "dir.x\\pic" gets no extension.
TEST(PartialPictureTest, DefaultExtensionOnlyWithoutAnyDot) {
  EXPECT_EQ(PartialPictureFileName("pic"), "pic.spn");
  EXPECT_EQ(PartialPictureFileName("pic.dat"), "pic.dat");
  EXPECT_EQ(PartialPictureFileName("a.b.c"), "a.b.c");
  EXPECT_EQ(PartialPictureFileName("dir.x\\pic"), "dir.x\\pic");
  EXPECT_EQ(PartialPictureFileName(""), ".spn");
}

class MemoryImageFileTest : public testing::ScratchFolderTest {};

TEST_F(MemoryImageFileTest, SaveThenLoadByteForByte) {
  // Region save's buffer: the data, then the word it never writes.
  const Bytes buffer = {5, 4, 3, 2, 1, 6, 0xEE, 0xEE};
  SavePartialPicture(disk(), "pic.spn", buffer);
  // The save leaves out the buffer's last two bytes, so 8 bytes give a declared length of 6.
  EXPECT_EQ(testing::FileBytes("pic.spn"), MemoryImageBytes(Bytes{5, 4, 3, 2, 1, 6}, 0x1000, 0));
  Bytes dest(16, 0);
  ASSERT_EQ(LoadMemoryImage(disk(), "pic.spn", dest), std::optional<std::size_t>(6));
  EXPECT_EQ(dest, (Bytes{5, 4, 3, 2, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MemoryImageFileTest, ResavingReplacesALongerFileWhole) {
  testing::PutFile("pic.spn", Bytes(1000, 0x55));
  SavePartialPicture(disk(), "pic.spn", Bytes{7, 0, 0xEE, 0xEE});
  // Four buffer bytes leave two of data, a file of 9 bytes with nothing of the old 1000 behind it.
  EXPECT_EQ(testing::FileBytes("pic.spn"), (Bytes{0xFD, 0x00, 0x10, 0, 0, 2, 0, 7, 0}));
  EXPECT_EQ(testing::FolderNames("."), std::vector<std::string>{"pic.spn"});
}

TEST_F(MemoryImageFileTest, MissingFileIsFileNotFound) {
  Bytes dest(16, 0);
  try {
    LoadMemoryImage(disk(), "nothing.spn", dest);
    // Without this the test would pass when nothing is thrown.
    FAIL() << "loaded a missing file";
  } catch (const ProgramError& error) {
    EXPECT_EQ(error.Number(), ErrorNumber::kFileNotFound);
  }
}

}  // namespace
}  // namespace kv
