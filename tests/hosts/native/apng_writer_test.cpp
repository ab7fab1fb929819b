/*
 * Encodes short lists of EGA pages as an animated PNG in memory and reads the bytes back to check
 * them. FrameOf packs a page with its time on screen, Encoded passes the frames through
 * EncodeTimeLapse and ReadApng, and the tests compare the resulting Apng with the pages and times
 * they began with. Failures come back as text, with an empty string for success.
 */
#include "hosts/native/apng_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ega/page.h"
#include "ega/palette.h"
#include "support/apng_reader.h"

namespace kv {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::Apng;
using testing::ReadApng;

TimeLapseFrame FrameOf(const Pixels& page, microseconds shown) {
  return {PackPage(page.data()), shown};
}

// A failed encoding is recorded but doesn't stop here, as ASSERT can't be used in a function that
// returns a value; callers check the reader's error themselves.
Apng Encoded(const std::vector<TimeLapseFrame>& frames) {
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(EncodeTimeLapse(frames, bytes), "");
  return ReadApng(bytes);
}

TEST(ApngWriter, FramesAreTheRectanglesThatChangedOnTheScreenshotsLayout) {
  Pixels title{};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x)
      At(title, x, y) = static_cast<std::uint8_t>((x + y) % 16);
  }
  // The two dots span columns 100 to 102 and rows 200 to 203, hence the 3 by 4 rectangle at (100,
  // 200) below. Changing two opposite corners next forces a full 640 by 350 one.
  Pixels dot = title;
  At(dot, 100, 200) = 15;
  At(dot, 102, 203) = 15;
  Pixels corners = dot;
  At(corners, 0, 0) = 14;
  At(corners, 639, 349) = 13;

  const Apng png = Encoded({FrameOf(title, milliseconds(1600)), FrameOf(dot, milliseconds(100)),
                            FrameOf(dot, milliseconds(40)),  // the same page: joined
                            FrameOf(corners, seconds(3))});
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.width, 640u);
  EXPECT_EQ(png.height, 350u);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.colour_type, 3);
  EXPECT_EQ(png.palette, std::vector<std::uint32_t>(kEgaPalette.begin(), kEgaPalette.end()));
  EXPECT_TRUE(png.has_phys);
  // At 48 by 35 pixels to the unit, 640 by 350 comes to 13.33 by 10, a 4:3 picture. Unit 0 means
  // that only the ratio counts.
  EXPECT_EQ(png.phys_x, 48u);
  EXPECT_EQ(png.phys_y, 35u);
  EXPECT_EQ(png.phys_unit, 0);
  EXPECT_EQ(png.plays, 0u) << "it loops";
  EXPECT_EQ(png.chunk_types,
            (std::vector<std::string>{"IHDR", "PLTE", "pHYs", "acTL", "fcTL", "IDAT", "fcTL",
                                      "fdAT", "fcTL", "fdAT", "IEND"}));
  EXPECT_TRUE(png.default_image == title) << "viewers without animation show the first frame";

  ASSERT_EQ(png.frames.size(), 3u);
  const struct {
    // Frame controls and fdAT chunks share one count: the second frame takes 1 and its data 2, so
    // the third starts at 3.
    std::uint32_t sequence, x, y, width, height;
    double delay_ms;
    const Pixels& canvas;
  } kWanted[] = {
      {0, 0, 0, 640, 350, 1600, title},
      {1, 100, 200, 3, 4, 140, dot},
      {3, 0, 0, 640, 350, 3000, corners},
  };
  for (std::size_t i = 0; i < png.frames.size(); ++i) {
    SCOPED_TRACE(i);
    const testing::ApngFrame& frame = png.frames[i];
    EXPECT_EQ(frame.sequence, kWanted[i].sequence);
    EXPECT_EQ(frame.x, kWanted[i].x);
    EXPECT_EQ(frame.y, kWanted[i].y);
    EXPECT_EQ(frame.width, kWanted[i].width);
    EXPECT_EQ(frame.height, kWanted[i].height);
    EXPECT_EQ(frame.DelayMs(), kWanted[i].delay_ms);
    EXPECT_TRUE(frame.canvas == kWanted[i].canvas);
  }
}

// Delays are milliseconds rounded from the running total, so that no time is lost; one too long
// for 65535 of them is stated in coarser units.
TEST(ApngWriter, DelaysKeepTheTotalAndFitTheirFields) {
  // The first two cases total 1.5 and then 3 ms, rounded to 2 and 3, which leaves delays of 2 and
  // 1. Then 65536 ms becomes 6554 hundredths, and 100000 seconds, too long even in whole seconds,
  // is held at 65535.
  const struct {
    microseconds shown;
    std::uint16_t num, den;
  } kCases[] = {
      {microseconds(1500), 2, 1000},      {microseconds(1500), 1, 1000},
      {milliseconds(65535), 65535, 1000}, {milliseconds(65536), 6554, 100},
      {seconds(700), 7000, 10},           {seconds(20000), 20000, 1},
      {seconds(100000), 65535, 1},
  };
  std::vector<TimeLapseFrame> frames;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    Pixels page{};
    // A different first pixel keeps neighbouring frames from being joined as the same page.
    page[0] = static_cast<std::uint8_t>(i);
    frames.push_back(FrameOf(page, kCases[i].shown));
  }
  const Apng png = Encoded(frames);
  ASSERT_EQ(png.error, "");
  ASSERT_EQ(png.frames.size(), std::size(kCases));
  for (std::size_t i = 0; i < png.frames.size(); ++i) {
    EXPECT_EQ(png.frames[i].delay_num, kCases[i].num) << i;
    EXPECT_EQ(png.frames[i].delay_den, kCases[i].den) << i;
  }
}

TEST(ApngWriter, FailuresAreReportedWithTheFileNamed) {
  std::vector<std::uint8_t> bytes;
  EXPECT_NE(EncodeTimeLapse({}, bytes), "");
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("kavrun2-no-folder-" + std::to_string(std::random_device{}())) / "t.png")
          .string();
  // The reason after the colon comes from the system, so only the start is compared.
  const std::string error = WriteTimeLapse(path, {FrameOf(Pixels{}, seconds(1))});
  EXPECT_EQ(error.rfind("cannot write " + path + ": ", 0), 0u) << error;
}

}  // namespace
}  // namespace kv
