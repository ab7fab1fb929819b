// kvpic thumbnail: what each file kind shows, at which size, and the failures.
#include "kvpic/thumbnail.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kvpic/failure.h"
#include "kvpic/files.h"
#include "kvpic/kvpic_support.h"
#include "kvpic/png_codec.h"
#include "kvpic/program_pictures.h"
#include "pictures/picture_support.h"
#include "support/faulty_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using kvpic::Picture;
using testing::FileBytes;
using testing::FileOp;
using testing::Kvpic;
using testing::PutFile;

Picture Filled(int width, int height, std::uint8_t colour) {
  Picture picture(width, height);
  for (auto& pixel : picture.colours) pixel = colour;
  return picture;
}

// The set BASE.0 to BASE.3 and BASE.plt of a 640 × 350 picture.
void PutSet(const std::string& base, const Picture& picture) {
  const std::array<Bytes, 5> files = kvpic::FullSetFiles(picture);
  for (int k = 0; k < 4; ++k) PutFile(base + "." + std::to_string(k), files[k]);
  PutFile(base + ".plt", files[4]);
}

std::pair<int, int> PngSizeOf(const std::string& path) {
  std::string reason;
  const auto size = kvpic::PngSize(FileBytes(path), reason);
  EXPECT_TRUE(size) << path << ": " << reason;
  return size.value_or(std::pair{0, 0});
}

// The RGB of the thumbnail's first pixel.
std::array<int, 3> FirstPixel(const kvpic::RgbImage& image) {
  return {image.rgb[0], image.rgb[1], image.rgb[2]};
}

class KvpicThumbnailTest : public testing::ScratchFolderTest {};

// Sizes at 4 : 3: the screen's 640 × 350 shows as 640 × 480.
TEST_F(KvpicThumbnailTest, FitsTheLongerSideAtTheMonitorsShape) {
  PutSet("set", Filled(640, 350, 4));
  PutFile("tall.spn", kvpic::PartialPictureFile(Filled(40, 300, 2)));
  PutFile("small.spn", kvpic::PartialPictureFile(Filled(40, 20, 2)));
  const struct {
    std::string in;
    int size;
    int width;
    int height;
  } cases[] = {
      {"set.plt", 256, 256, 192}, {"set.0", 128, 128, 96},   {"set.plt", 1024, 640, 480},
      {"tall.spn", 256, 25, 256}, {"small.spn", 16, 16, 11}, {"small.spn", 256, 40, 27},
      {"set.plt", 1, 1, 1},
  };
  for (const auto& c : cases) {
    const auto run = Kvpic({"thumbnail", "-s", std::to_string(c.size), c.in, "out.png"});
    ASSERT_EQ(run.status, 0) << c.in << " " << c.size << ": " << run.err;
    EXPECT_EQ(PngSizeOf("out.png"), std::pair(c.width, c.height)) << c.in << " " << c.size;
  }
}

// A file manager's sandbox shows the thumbnailer the file alone; beside its set, the set shows.
TEST_F(KvpicThumbnailTest, APlaneShowsItsSetWhereItLoadsElseItsPlaneInBlackAndWhite) {
  PutSet("pic", Filled(640, 350, 4));  // colour 4: only bit 2 set
  fs::create_directory("alone");
  fs::copy_file("pic.0", "alone/pic.0");
  fs::copy_file("pic.2", "alone/pic.2");
  fs::copy_file("pic.2", "alone/renamed");
  const struct {
    std::string in;
    std::array<int, 3> rgb;
  } cases[] = {
      {"pic.0", {0xAA, 0, 0}},          {"pic.2", {0xAA, 0, 0}},
      {"pic.plt", {0xAA, 0, 0}},        {"alone/pic.0", {0, 0, 0}},
      {"alone/pic.2", {255, 255, 255}}, {"alone/renamed", {255, 255, 255}},
  };
  for (const auto& c : cases) {
    const kvpic::RgbImage image = kvpic::ScaleForThumbnail(kvpic::ThumbnailPicture(c.in), 64);
    EXPECT_EQ(FirstPixel(image), c.rgb) << c.in;
  }
  // A set whose palette file is gone is no set: the plane shows alone.
  fs::remove("pic.plt");
  EXPECT_EQ(FirstPixel(kvpic::ScaleForThumbnail(kvpic::ThumbnailPicture("pic.0"), 64)),
            (std::array{0, 0, 0}));
}

TEST_F(KvpicThumbnailTest, APartialPictureShowsItsPixels) {
  const Picture picture = testing::PatternPicture(37, 23, 5);
  PutFile("pic.spn", kvpic::PartialPictureFile(picture));
  EXPECT_EQ(kvpic::ThumbnailPicture("pic.spn"), picture);
}

// Averaging keeps a one-pixel line as a faint one where picking pixels would drop it.
TEST(KvpicThumbnailScale, ALinePixelFadesIntoItsNeighbours) {
  Picture picture = Filled(640, 350, 0);
  for (int y = 0; y < 350; ++y) picture.At(3, y) = 15;
  const kvpic::RgbImage image = kvpic::ScaleForThumbnail(picture, 64);
  ASSERT_EQ(image.width, 64);
  EXPECT_EQ(FirstPixel(image), (std::array{26, 26, 26}));  // 255 / 10, one column of ten
  EXPECT_EQ(image.rgb[3], 0);
}

// Everything the file holds, read through a handle opened before.
Bytes ThroughHandle(std::ifstream& handle) {
  handle.clear();
  handle.seekg(0);
  return Bytes(std::istreambuf_iterator<char>(handle), std::istreambuf_iterator<char>());
}

// File managers create the output file, run the thumbnailer and read the file through the handle
// they created it with: the thumbnail must be in that file, not in a new one under its name.
TEST_F(KvpicThumbnailTest, WritesIntoTheFileTheCallerHoldsOpen) {
  PutFile("pic.spn", kvpic::PartialPictureFile(Filled(40, 20, 2)));
  const struct {
    const char* what;
    Bytes before;
  } cases[] = {{"an empty file", {}}, {"a longer file", Bytes(100000, 'x')}};
  for (const auto& c : cases) {
    PutFile("out.png", c.before);
    std::ifstream handle("out.png", std::ios::binary);
    const auto run = Kvpic({"thumbnail", "-s", "128", "pic.spn", "out.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes seen = ThroughHandle(handle);
    EXPECT_EQ(seen, FileBytes("out.png")) << c.what;
    std::string reason;
    EXPECT_EQ(kvpic::PngSize(seen, reason), std::pair(40, 27)) << c.what << ": " << reason;
  }
}

// A write that fails part way leaves nothing that a reader could take for a thumbnail: the file
// the caller made stays, empty; one that the write made goes.
TEST_F(KvpicThumbnailTest, AFailedWriteLeavesTheFileEmptyOrGone) {
  const Bytes png(5000, 0x89);
  const struct {
    const char* what;
    bool existed;
    FileOp op;
    std::errc error;
  } cases[] = {
      {"disk full, the caller's file", true, FileOp::kWrite, std::errc::no_space_on_device},
      {"disk full, a new file", false, FileOp::kWrite, std::errc::no_space_on_device},
      {"refused", true, FileOp::kOpenWrite, std::errc::permission_denied},
      {"refused, a new file", false, FileOp::kCreateNew, std::errc::permission_denied},
  };
  for (const auto& c : cases) {
    fs::remove("out.png");
    if (c.existed) PutFile("out.png", Bytes{});
    std::ifstream handle("out.png", std::ios::binary);
    testing::FaultyFiles files;
    if (c.op == FileOp::kWrite) {
      files.disk_full_after_bytes = 1000;
    } else {
      files.Fail(c.op, c.error);
    }
    try {
      kvpic::WriteInPlace("out.png", png, files);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const kvpic::Failure& failure) {
      EXPECT_EQ(failure.what(), "out.png: " + std::make_error_code(c.error).message()) << c.what;
    }
    EXPECT_EQ(fs::exists("out.png"), c.existed) << c.what;
    if (c.existed) {
      EXPECT_EQ(fs::file_size("out.png"), 0u) << c.what;
      EXPECT_EQ(ThroughHandle(handle), Bytes{}) << c.what;
    }
  }
}

TEST_F(KvpicThumbnailTest, FailuresAreOneLineNamingTheFileAndWriteNothing) {
  PutSet("pic", Filled(640, 350, 4));
  // A file manager's sandbox shows a palette file without its planes.
  fs::create_directory("alone");
  fs::copy_file("pic.plt", "alone/pic.plt");
  fs::remove("pic.1");
  Bytes short_plane = FileBytes("pic.0");
  short_plane.resize(100);
  PutFile("short.0", short_plane);
  PutFile("empty.spn", Bytes{});
  const struct {
    std::string in;
    std::string start;
  } cases[] = {
      {"missing.spn", "kvpic: missing.spn: "},     {"pic.plt", "kvpic: pic.plt: "},
      {"alone/pic.plt", "kvpic: alone/pic.plt: "}, {"short.0", "kvpic: short.0: "},
      {"empty.spn", "kvpic: empty.spn: "},
  };
  for (const auto& c : cases) {
    const auto run = Kvpic({"thumbnail", "-s", "128", c.in, "out.png"});
    EXPECT_EQ(run.status, 1) << c.in;
    EXPECT_TRUE(run.err.starts_with(c.start)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists("out.png")) << c.in;
    // The empty file a file manager made for the thumbnail stays as it was.
    PutFile("made.png", Bytes{});
    EXPECT_EQ(Kvpic({"thumbnail", "-s", "128", c.in, "made.png"}).status, 1) << c.in;
    EXPECT_EQ(fs::file_size("made.png"), 0u) << c.in;
  }
}

TEST(KvpicThumbnailUsage, TheSizeIsRequiredAndInRange) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"thumbnail", "in.spn", "out.png"},
           {"thumbnail", "-s", "0", "in.spn", "out.png"},
           {"thumbnail", "-s", "4097", "in.spn", "out.png"},
           {"thumbnail", "-s", "x", "in.spn", "out.png"},
           {"thumbnail", "-s", "128", "in.spn"},
           {"thumbnail", "in.spn", "out.png", "-s"},
       }) {
    const auto run = Kvpic(args);
    EXPECT_EQ(run.status, 2) << args.size();
    EXPECT_NE(run.err.find("Try 'kvpic --help'"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace kv
