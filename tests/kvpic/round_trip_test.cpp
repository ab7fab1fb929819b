// Pictures saved by the program, through kvpic and back: the same bytes, the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/full_set.h"
#include "kvpic/kvpic_support.h"
#include "kvpic/picture.h"
#include "kvpic/png_codec.h"
#include "kvpic/program_pictures.h"
#include "pictures/picture_support.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kvpic::Picture;
using testing::FileBytes;
using testing::Kvpic;

const std::vector<std::string> kSetExtensions = {".0", ".1", ".2", ".3", ".plt"};

// The picture as the partial load shows it: the block without the bytes a two-row file lacks.
Picture AsLoaded(const Picture& saved) {
  Pixels page{};
  for (int y = 0; y < saved.height; ++y) {
    for (int x = 0; x < saved.width; ++x) At(page, x, y) = saved.At(x, y);
  }
  Bytes block(CapturedBlockBytes(saved.width, saved.height));
  Capture(page, Rect{0, 0, saved.width - 1, saved.height - 1}, block);
  if (saved.height == 2) block[block.size() - 1] = block[block.size() - 2] = 0;
  Place(page, 0, 0, block);
  return testing::PictureOfPage(page, 0, 0, saved.width, saved.height);
}

Picture PngPicture(const std::string& path) {
  return kvpic::ReadPng(FileBytes(path), [](int, int) {});
}

class KvpicRoundTripTest : public testing::ScratchFolderTest {
 protected:
  void ExpectOk(const std::vector<std::string>& args) {
    const testing::KvpicRun run = Kvpic(args);
    EXPECT_EQ(run.status, 0) << args[0] << " " << args[1] << ": " << run.err;
    EXPECT_EQ(run.err, "");
  }

  testing::ProgramPC pc_;
};

TEST_F(KvpicRoundTripTest, PartialPicturesComeBackByteForByte) {
  const struct {
    int x1, y1, x2, y2;
  } rectangles[] = {
      {10, 20, 25, 29},      // 16 x 10, the layout's own example: 153 bytes
      {3, 5, 3, 40},         // one pixel wide
      {0, 0, 12, 1},         // two rows, 13 wide: the file lacks the block's last two bytes
      {100, 50, 140, 51},    // two rows, 41 wide
      {7, 9, 49, 70},        // 43 x 62
      {0, 0, 637, 93},       // the whole canvas width
      {300, 100, 619, 287},  // 320 x 188, close to the largest buffer
  };
  for (const auto& r : rectangles) {
    SCOPED_TRACE(std::to_string(r.x1) + "," + std::to_string(r.y1) + " to " + std::to_string(r.x2) +
                 "," + std::to_string(r.y2));
    testing::ProgramPC pc;  // a fresh run: the load below clears the canvas
    const Picture saved = AsLoaded(pc.RegionSave(r.x1, r.y1, r.x2, r.y2, "pic"));
    const Bytes program_file = FileBytes("pic.spn");
    ASSERT_FALSE(program_file.empty());

    ExpectOk({"png", "pic.spn", "pic.png"});
    EXPECT_EQ(PngPicture("pic.png"), saved);
    ExpectOk({"spn", "pic.png", "again.spn"});
    EXPECT_EQ(FileBytes("again.spn"), program_file);

    ExpectOk({"pcx", "pic.spn", "pic.pcx"});
    ExpectOk({"spn", "pic.pcx", "from_pcx.spn"});
    EXPECT_EQ(FileBytes("from_pcx.spn"), program_file);

    // The program's own load places kvpic's file as it was saved.
    EXPECT_EQ(pc.PartialLoad("again.spn", saved.width, saved.height), saved);
  }
  EXPECT_EQ(
      testing::FolderNames(folder()),
      (std::vector<std::string>{"again.spn", "from_pcx.spn", "pic.pcx", "pic.png", "pic.spn"}));
}

TEST_F(KvpicRoundTripTest, FullSetComesBackFileForFile) {
  const Picture page = pc_.FullSave("pic");
  ExpectOk({"png", "pic", "pic.png"});
  EXPECT_EQ(PngPicture("pic.png"), page);
  ExpectOk({"pcx", "pic.plt", "pic.pcx"});
  ExpectOk({"full", "pic.png", "from_png"});
  ExpectOk({"full", "pic.pcx", "from_pcx"});
  for (const std::string& extension : kSetExtensions) {
    const Bytes program_file = FileBytes("pic" + extension);
    EXPECT_EQ(program_file.size(), extension == ".plt" ? 48u : 28007u);
    EXPECT_EQ(FileBytes("from_png" + extension), program_file) << extension;
    EXPECT_EQ(FileBytes("from_pcx" + extension), program_file) << extension;
  }
  EXPECT_EQ(pc_.FullLoad("from_pcx"), page);
}

TEST_F(KvpicRoundTripTest, PicturesFromElsewhereLoadInTheProgram) {
  const Picture odd = testing::PatternPicture(37, 23, 5);
  testing::PutFile("odd.png", kvpic::EncodePng(odd, 1, false));
  ExpectOk({"spn", "odd.png", "odd.spn"});
  EXPECT_EQ(pc_.PartialLoad("odd.spn", 37, 23), odd);
  // The file is what region save writes for such a rectangle.
  const Bytes file = FileBytes("odd.spn");
  ASSERT_EQ(file.size(), 7u + 2 * (5 * 22 * 4 + 1));
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 11),
            (Bytes{0xFD, 0x00, 0x10, 0x00, 0x00, 0x72, 0x03, 37, 0, 23, 0}));

  const Picture screen = testing::PatternPicture(640, 350, 6);
  testing::PutFile("screen.png", kvpic::EncodePng(screen, 1, false));
  ExpectOk({"full", "screen.png", "screen"});
  EXPECT_EQ(pc_.FullLoad("screen"), screen);
}

// kvpic read each file of a set whole, up to a limit of its own, and said that a set whose .3 is a
// 10 GiB sparse file did not load; the program's load reads no more of a file than it uses, and
// loaded it. Now kvpic reads each file as far as the load does, and the two agree.
TEST_F(KvpicRoundTripTest, SetWithAHugeSparseFileWasSaidNotToLoad) {
  constexpr std::uintmax_t kHuge = std::uintmax_t{10} << 30;
  const std::string huge_size = std::to_string(kHuge) + " bytes";
  for (const std::string extension : {".3", ".0", ".plt"}) {
    SCOPED_TRACE(extension);
    testing::ProgramPC pc;
    const Picture page = pc.FullSave("pic");
    std::error_code error;
    std::filesystem::resize_file("pic" + extension, kHuge, error);
    if (error) GTEST_SKIP() << "no sparse file of 10 GiB here: " << error.message();

    EXPECT_EQ(pc.FullLoad("pic"), page);
    const testing::KvpicRun set = Kvpic({"info", "pic"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("  pic" + extension + ": " +
                           (extension == ".plt" ? "palette" : "plane") + " file, " + huge_size),
              std::string::npos)
        << set.out;
    EXPECT_NE(set.out.find("\n  loads: yes\n"), std::string::npos) << set.out;
    const testing::KvpicRun palette = Kvpic({"info", "pic.plt"});
    EXPECT_NE(palette.out.find("  set pic: loads yes\n"), std::string::npos) << palette.out;
    const testing::KvpicRun huge = Kvpic({"info", "pic" + extension});
    EXPECT_EQ(huge.status, 0) << huge.err;
    EXPECT_NE(huge.out.find(huge_size), std::string::npos) << huge.out;
    EXPECT_NE(huge.out.find("  loads: yes"), std::string::npos) << huge.out;

    ExpectOk({"png", "pic", "pic.png"});
    EXPECT_EQ(PngPicture("pic.png"), page);
    ExpectOk({"thumbnail", "-s", "32", "pic" + extension, "thumbnail.png"});
  }
}

// The same for a partial picture: its load reads no more than a memory image can hold.
TEST_F(KvpicRoundTripTest, HugeSparsePartialPictureWasSaidNotToLoad) {
  const Picture saved = AsLoaded(pc_.RegionSave(10, 20, 25, 29, "pic"));
  std::error_code error;
  std::filesystem::resize_file("pic.spn", std::uintmax_t{10} << 30, error);
  if (error) GTEST_SKIP() << "no sparse file of 10 GiB here: " << error.message();
  EXPECT_EQ(pc_.PartialLoad("pic.spn", saved.width, saved.height), saved);
  const testing::KvpicRun info = Kvpic({"info", "pic.spn"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("  loads: yes\n"), std::string::npos) << info.out;
  ExpectOk({"png", "pic.spn", "pic.png"});
  EXPECT_EQ(PngPicture("pic.png"), saved);
  ExpectOk({"thumbnail", "-s", "32", "pic.spn", "thumbnail.png"});
}

TEST_F(KvpicRoundTripTest, ScaleAndAspectRepeatPixelsAndRows) {
  const Picture picture = testing::PatternPicture(5, 7, 8);
  testing::PutFile("pic.spn", kvpic::PartialPictureFile(picture));
  const struct {
    std::vector<std::string> options;
    int width, height;
  } cases[] = {
      {{}, 5, 7},
      {{"--scale", "3"}, 15, 21},
      {{"--aspect"}, 5, 10},                // 7 × 48 / 35 = 9.6
      {{"--scale=2", "--aspect"}, 10, 19},  // 14 × 48 / 35 = 19.2
      {{"--aspect", "--scale", "16"}, 80, 154},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"pic.spn", "big.png"});
    ExpectOk(args);
    const Picture png = PngPicture("big.png");
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    const int scale = c.width / 5;
    // Every output row shows the source row nearest its middle; every pixel is repeated scale
    // times across.
    for (int y = 0; y < png.height; ++y) {
      const int source = (2 * y + 1) * 7 / (2 * png.height);
      for (int x = 0; x < png.width; ++x) {
        ASSERT_EQ(png.At(x, y), picture.At(x / scale, source)) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(kvpic::EncodedHeight(350, 1, true), 480);
}

// The web page's 4 : 3 screenshot (tests/web checks the page against the same rows): 1280 x 960,
// each pixel two wide, output row y showing screen row (2y + 1) * 350 / 1920, square pixels.
TEST_F(KvpicRoundTripTest, FourByThreeIsThePagesSharedScreenshot) {
  const Picture page = pc_.FullSave("pic");
  ExpectOk({"png", "--4x3", "pic", "wide.png"});
  const Picture png = PngPicture("wide.png");
  ASSERT_EQ(png.width, 1280);
  ASSERT_EQ(png.height, 960);
  for (int y = 0; y < png.height; ++y) {
    const int source = (2 * y + 1) * 350 / 1920;
    for (int x = 0; x < png.width; ++x) {
      ASSERT_EQ(png.At(x, y), page.At(x / 2, source)) << x << "," << y;
    }
  }
  const Bytes bytes = FileBytes("wide.png");
  const std::string chunk = "pHYs";
  const auto at = std::search(bytes.begin(), bytes.end(), chunk.begin(), chunk.end());
  ASSERT_NE(at, bytes.end());
  EXPECT_EQ(Bytes(at + 4, at + 13), (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0}));
}

}  // namespace
}  // namespace kv
