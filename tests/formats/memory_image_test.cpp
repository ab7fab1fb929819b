/*
 * Checks the 7-byte header and data that MemoryImageBytes writes, and how the reading functions
 * take them apart. The first test pins the header byte by byte, the second carries the longest
 * data through a write and a read, and the last puts hand-built files through ReadMemoryImage and
 * MemoryImageRefusal side by side.
 */
#include "formats/memory_image.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MemoryImageTest, HeaderIsMarkerSegmentOffsetLengthLittleEndian) {
  const Bytes data = {1, 2, 3};
  // Each word is stored low byte first: segment 0xA000 as 00 A0, offset 0x1234 as 34 12, length 3
  // as 03 00.
  EXPECT_EQ(MemoryImageBytes(data, 0xA000, 0x1234),
            (Bytes{0xFD, 0x00, 0xA0, 0x34, 0x12, 0x03, 0x00, 1, 2, 3}));
  EXPECT_EQ(MemoryImageBytes({}, 0, 0), (Bytes{0xFD, 0, 0, 0, 0, 0, 0}));
  const std::optional<MemoryImageHeader> header =
      ReadMemoryImageHeader(MemoryImageBytes(data, 0xA000, 0x1234));
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->marker, 0xFD);
  EXPECT_EQ(header->segment, 0xA000);
  EXPECT_EQ(header->offset, 0x1234);
  EXPECT_EQ(header->length, 3);
  // Six bytes are one short of a header, so there is nothing to return.
  EXPECT_EQ(ReadMemoryImageHeader(Bytes{0xFD, 0, 0xA0, 0, 0, 3}), std::nullopt);
}

TEST(MemoryImageTest, RoundTripsLongestDataAndLeavesRestOfBufferAlone) {
  Bytes data(kMemoryImageMaxDataBytes);
  // The pattern repeats only every 256 bytes, so data shifted by a few places would not compare
  // equal.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const Bytes file = MemoryImageBytes(data, 1, 2);
  ASSERT_EQ(file.size(), 7u + 65535u);
  // 65535 is 0xFFFF, the most that the two length bytes can hold.
  EXPECT_EQ(file[5], 0xFF);
  EXPECT_EQ(file[6], 0xFF);

  // The two extra bytes show whether the read writes past the declared length.
  Bytes dest(data.size() + 2, 0xEE);
  ASSERT_EQ(ReadMemoryImage(file, dest), std::optional<std::size_t>(data.size()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), dest.begin()));
  EXPECT_EQ(dest[data.size()], 0xEE);
  EXPECT_EQ(dest[data.size() + 1], 0xEE);
}

// The reader and the reason it gives are one rule: every file refused has a reason, every file
// read has none.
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
    const char* reason;
  } cases[] = {
      {"exact", good, 3, 3, ""},
      {"wrong marker reads like any other", wrong_marker, 16, 3, ""},
      {"bytes after the data are not read", trailing, 3, 3, ""},
      {"empty", {}, 16, std::nullopt, "shorter than the 7-byte header"},
      {"shorter than its header",
       {0xFD, 0, 0, 0, 0, 0},
       16,
       std::nullopt,
       "shorter than the 7-byte header"},
      {"header only, length 0", {0xFD, 0, 0, 0, 0, 0, 0}, 0, 0, ""},
      {"shorter than its declared length",
       {0xFD, 0, 0, 0, 0, 4, 0, 1, 2, 3},
       16,
       std::nullopt,
       "shorter than declared: 3 of 4 data bytes"},
      {"declares more than the buffer holds", good, 2, std::nullopt,
       "declared length 3 is above the buffer's 2 bytes"},
  };
  for (const auto& c : cases) {
    // The buffer's size is the limit the read works to, so it must equal the capacity given to
    // MemoryImageRefusal below. That call's last argument is the wording for its message: "the
    // buffer" becomes "the buffer's 2 bytes".
    Bytes dest(c.capacity, 0);
    EXPECT_EQ(ReadMemoryImage(c.file, dest), c.loaded) << c.what;
    EXPECT_EQ(MemoryImageRefusal(c.file, c.capacity, "the buffer"), c.reason) << c.what;
  }
}

}  // namespace
}  // namespace kv
