/*
 * Saves a random page as a full set and loads it back directly, with no screen or prompts,
 * checking the bytes of each file on the way.
 */
#include "pictures/full_set.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pictures/picture_support.h"
#include "support/random_page.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::RandomPage;

Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

class FullSetFileTest : public testing::ScratchFolderTest {};

TEST_F(FullSetFileTest, SaveWritesFivePlaneAndPaletteFilesThatLoadBack) {
  const Pixels page = RandomPage(11);
  SaveFullScreenPicture(disk(), "pic", page, PaletteTable{});
  EXPECT_EQ(testing::FolderNames("."),
            (std::vector<std::string>{"pic.0", "pic.1", "pic.2", "pic.3", "pic.plt"}));
  for (int k = 0; k < 4; ++k) {
    const Bytes file = testing::FileBytes("pic." + std::to_string(k));
    ASSERT_EQ(file.size(), 28007u);
    // The last two bytes are the length, low byte first: 0x6D60 is 28000, one whole plane.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 7),
              (Bytes{0xFD, 0x00, 0xA0, 0x00, 0x00, 0x60, 0x6D}));
    EXPECT_EQ(Bytes(file.begin() + 7, file.end()), PagePlanes(page)[static_cast<std::size_t>(k)]);
  }
  EXPECT_EQ(testing::FileBytes("pic.plt"), AsBytes(PaletteText(PaletteTable{})));

  Pixels loaded{};
  PaletteNumbers palette;
  // Filled with ones so that the zeros expected below must come from the load. LoadFullSet returns
  // a value only on failure.
  palette.fill(1.0f);
  EXPECT_EQ(LoadFullSet(disk(), "PIC", palette, loaded).has_value(), false);
  EXPECT_EQ(palette, PaletteNumbers{});
  EXPECT_EQ(loaded, page);
}

}  // namespace
}  // namespace kv
