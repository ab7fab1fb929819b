/*
 * Exercises partial picture files on the real file system, each test in its own scratch folder.
 * One test saves a buffer and loads it back, one saves over an existing longer file, and one loads
 * a name that does not exist. Relative names work because the fixture makes the scratch folder the
 * current directory.
 */
#include "pictures/partial_picture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "disk/errors.h"
#include "formats/memory_image.h"
#include "pictures/picture_support.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

class PartialPictureFileTest : public testing::ScratchFolderTest {};

TEST_F(PartialPictureFileTest, SaveThenLoadByteForByte) {
  // Region save's buffer: the data, then the word it never writes.
  const Bytes buffer = {5, 4, 3, 2, 1, 6, 0xEE, 0xEE};
  SavePartialPicture(disk(), "pic.spn", buffer);
  EXPECT_EQ(testing::FileBytes("pic.spn"), MemoryImageBytes(Bytes{5, 4, 3, 2, 1, 6}, 0x1000, 0));
  // Longer than the picture, so the zeros left after byte 6 show that loading writes no further
  // than the data.
  Bytes dest(16, 0);
  ASSERT_EQ(LoadMemoryImage(disk(), "pic.spn", dest), std::optional<std::size_t>(6));
  EXPECT_EQ(dest, (Bytes{5, 4, 3, 2, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PartialPictureFileTest, ResavingReplacesALongerFileWhole) {
  testing::PutFile("pic.spn", Bytes(1000, 0x55));
  SavePartialPicture(disk(), "pic.spn", Bytes{7, 0, 0xEE, 0xEE});
  // Two of the four buffer bytes are data, so the length reads 2, 0; 0x1000 is stored low byte
  // first as 0x00, 0x10.
  EXPECT_EQ(testing::FileBytes("pic.spn"), (Bytes{0xFD, 0x00, 0x10, 0, 0, 2, 0, 7, 0}));
  EXPECT_EQ(testing::FolderNames("."), std::vector<std::string>{"pic.spn"});
}

TEST_F(PartialPictureFileTest, MissingFileIsFileNotFound) {
  Bytes dest(16, 0);
  try {
    LoadMemoryImage(disk(), "nothing.spn", dest);
    // Without this a load that returned normally would pass, since the check sits in the handler.
    FAIL() << "loaded a missing file";
  } catch (const ProgramError& error) {
    EXPECT_EQ(error.Number(), ErrorNumber::kFileNotFound);
  }
}

}  // namespace
}  // namespace kv
