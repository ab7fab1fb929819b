#include "hosts/session/timelapse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ega/page.h"

namespace kv {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr microseconds kKey = TimeLapse::kTimePerKey;

Pixels PageOf(const std::function<int(int x, int y)>& colour) {
  Pixels page{};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) At(page, x, y) = static_cast<std::uint8_t>(colour(x, y));
  }
  return page;
}

// A page that tells the key it was drawn for, in its first pixels.
Pixels Numbered(std::uint64_t n) {
  Pixels page{};
  for (int bit = 0; bit < 32; ++bit) page[static_cast<std::size_t>(bit)] = (n >> bit) & 1;
  return page;
}

Pixels Unpacked(const TimeLapseFrame& frame) {
  Pixels page{};
  EXPECT_TRUE(UnpackPage(frame.packed, page));
  return page;
}

TEST(TimeLapse, PagesPackSmallAndUnpackAsTheyWere) {
  std::mt19937 random(7);
  const struct {
    const char* name;
    Pixels page;
    std::size_t most_bytes;  // what the kind of picture costs kept
  } kCases[] = {
      {"blank", Pixels{}, 400},
      {"checkerboard", PageOf([](int x, int y) { return (x + y) % 2 == 0 ? 4 : 9; }), 400},
      {"a fill patterned every 4 pixels and 8 rows",
       PageOf([](int x, int y) { return (x % 4 + y % 8) % 16; }), 3000},
      {"stripes of 20 rows", PageOf([](int, int y) { return y / 20 % 16; }), 600},
      {"a box and a diagonal",
       PageOf([](int x, int y) { return x == y ? 15 : (x > 100 && x < 300 && y > 50 && y < 90); }),
       8000},
      {"every pixel its own", PageOf([](int x, int y) { return (x * 7 + y * 3 + x / 5) % 16; }),
       kScreenWidth * kScreenHeight / 2 + 3000},
      {"noise", PageOf([&random](int, int) { return static_cast<int>(random() % 16); }),
       kScreenWidth * kScreenHeight / 2 + 3000},
  };
  for (const auto& [name, page, most_bytes] : kCases) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> packed = PackPage(page.data());
    EXPECT_LE(packed.size(), most_bytes);
    Pixels back{};
    ASSERT_TRUE(UnpackPage(packed, back));
    EXPECT_TRUE(back == page);
    EXPECT_EQ(PackPage(back.data()), packed) << "the same page packs to the same bytes";

    std::vector<std::uint8_t> cut = packed;
    cut.pop_back();
    EXPECT_FALSE(UnpackPage(cut, back));
    std::vector<std::uint8_t> longer = packed;
    longer.push_back(0);
    EXPECT_FALSE(UnpackPage(longer, back));
  }
}

// The program's side of a run: a page it draws on, read by the time-lapse.
struct Drawing {
  Pixels page{};
  TimeLapse lapse;

  explicit Drawing(std::optional<std::uint64_t> step, std::optional<std::uint64_t> keys = {})
      : lapse([this] { return page.data(); }, step, keys) {}
  // A key taken on the page as it stands, then the page the key leaves.
  void Key(const Pixels& after) {
    lapse.KeyTaken();
    page = after;
  }
};

TEST(TimeLapse, AFrameLastsItsKeysAndPausesAndAnUnchangedOneIsNotKeptAgain) {
  const Pixels a = Numbered(1), b = Numbered(2), c = Numbered(3), d = Numbered(4);
  for (const bool end_changes : {true, false}) {
    SCOPED_TRACE(end_changes ? "the last key changes the page" : "the last key changes nothing");
    Drawing run(2);
    run.page = a;
    run.lapse.Waited(seconds(1));  // the title, before the first key
    run.Key(b);                    // frame: a
    run.lapse.Waited(milliseconds(100));
    run.Key(c);
    run.Key(c);  // frame: c
    run.Key(c);
    run.Key(c);  // c again: no frame
    // A time-lapse of the session so far leaves the run's as it was.
    ASSERT_EQ(run.lapse.FramesEndingNow().size(), 2u);
    run.lapse.Waited(microseconds(30));
    run.Key(d);
    run.Key(end_changes ? a : d);  // frame: d
    const std::vector<TimeLapseFrame> so_far = run.lapse.FramesEndingNow();
    run.lapse.End();
    ASSERT_EQ(so_far.size(), run.lapse.Frames().size());
    for (std::size_t i = 0; i < so_far.size(); ++i) {
      EXPECT_EQ(so_far[i].packed, run.lapse.Frames()[i].packed) << "frame " << i;
      EXPECT_EQ(so_far[i].shown, run.lapse.Frames()[i].shown) << "frame " << i;
    }

    const std::vector<TimeLapseFrame>& frames = run.lapse.Frames();
    std::vector<Pixels> pages = {a, c, d};
    std::vector<microseconds> shown = {seconds(1) + 2 * kKey + milliseconds(100),
                                       4 * kKey + microseconds(30), kKey};
    if (end_changes) {
      pages.push_back(a);
      shown.push_back(TimeLapse::kLastFrameHeld);
    } else {
      shown.back() += TimeLapse::kLastFrameHeld;
    }
    ASSERT_EQ(frames.size(), pages.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(Unpacked(frames[i]) == pages[i]) << "frame " << i;
      EXPECT_EQ(frames[i].shown, shown[i]) << "frame " << i;
    }
  }
}

TEST(TimeLapse, KnownKeysSetTheStepForAFewHundredFrames) {
  const struct {
    std::optional<std::uint64_t> keys;
    std::uint64_t step;
  } kCases[] = {{std::nullopt, 1}, {0, 1}, {298, 1}, {299, 2}, {1000, 4}, {20000, 68}};
  for (const auto& [keys, step] : kCases) {
    Drawing run(std::nullopt, keys);
    EXPECT_EQ(run.lapse.Step(), step) << keys.value_or(-1);
  }
  // Every key of them draws, and no frame is merged: the bound holds with the last frame in it.
  Drawing run(std::nullopt, 20000);
  for (std::uint64_t key = 0; key < 20000; ++key) run.Key(Numbered(key + 1));
  run.lapse.End();
  EXPECT_EQ(run.lapse.Step(), 68u);
  EXPECT_EQ(run.lapse.Frames().size(), (20000 + 67) / 68 + 1);
  EXPECT_LE(run.lapse.Frames().size(), TimeLapse::kMostFrames);
}

// Keys from the keyboard: nobody knows how many will come, so the step doubles as they do.
TEST(TimeLapse, UnknownKeysHalveTheFramesAndDoubleTheStep) {
  constexpr std::uint64_t kKeys = 5000;
  Drawing run(std::nullopt);
  for (std::uint64_t key = 0; key < kKeys; ++key) {
    run.lapse.Waited(microseconds(1));
    run.Key(Numbered(key + 1));
    ASSERT_LT(run.lapse.Frames().size(), TimeLapse::kMostFrames);
  }
  run.lapse.End();
  const std::vector<TimeLapseFrame>& frames = run.lapse.Frames();
  const std::uint64_t step = run.lapse.Step();
  EXPECT_EQ(step, 32u);
  EXPECT_LE(frames.size(), TimeLapse::kMostFrames);
  // What is kept is a frame every step keys from the first, then the page at the end.
  microseconds total{};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    total += frames[i].shown;
    if (i + 1 == frames.size()) {
      EXPECT_TRUE(Unpacked(frames[i]) == Numbered(kKeys));
    } else {
      EXPECT_TRUE(Unpacked(frames[i]) == Numbered(i * step)) << "frame " << i;
    }
    // The first has the wait before its first key too, the one before the last fewer keys.
    if (i > 0 && i + 2 < frames.size()) {
      EXPECT_EQ(frames[i].shown, (kKey + microseconds(1)) * step) << "frame " << i;
    }
  }
  EXPECT_EQ(total, (kKey + microseconds(1)) * kKeys + TimeLapse::kLastFrameHeld);

  // A given step is kept however many frames it makes.
  Drawing stepped(1);
  for (std::uint64_t key = 0; key < 1000; ++key) stepped.Key(Numbered(key + 1));
  stepped.lapse.End();
  EXPECT_EQ(stepped.lapse.Frames().size(), 1001u);
  EXPECT_EQ(stepped.lapse.Step(), 1u);
}

// A menu opened and closed at every other key: once halved, the frames kept all show the page
// without it, and they stand as one.
TEST(TimeLapse, FramesHalvedIntoTheSamePageAreKeptOnce) {
  const Pixels closed = Numbered(1), open = Numbered(2);
  Drawing run(std::nullopt);
  run.page = closed;
  for (int key = 0; key < 1000; ++key) run.Key(key % 2 == 0 ? open : closed);
  run.lapse.End();
  const std::vector<TimeLapseFrame>& frames = run.lapse.Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(Unpacked(frames[0]) == closed);
  EXPECT_EQ(frames[0].shown, 1000 * kKey + TimeLapse::kLastFrameHeld);
  // The step grew all the same: a page that stands still is compared a few hundred times, not
  // at every other key.
  EXPECT_EQ(run.lapse.Step(), 4u);
}

}  // namespace
}  // namespace kv
