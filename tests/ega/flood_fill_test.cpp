#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ega/page.h"
#include "pc/screen.h"
#include "support/fake_host.h"

namespace kv {
namespace {

constexpr int kLeft = 200;  // pictures sit here, away from the screen's edges
constexpr int kTop = 100;

// A picture is rows of hexadecimal digits, one colour a pixel, placed at (kLeft, kTop).
void Draw(Pixels& page, const std::vector<std::string>& picture) {
  for (std::size_t row = 0; row < picture.size(); ++row) {
    for (std::size_t column = 0; column < picture[row].size(); ++column) {
      At(page, kLeft + static_cast<int>(column), kTop + static_cast<int>(row)) =
          static_cast<std::uint8_t>(std::stoi(std::string(1, picture[row][column]), nullptr, 16));
    }
  }
}

std::vector<std::string> Read(const Pixels& page, int width, int height) {
  std::vector<std::string> picture;
  for (int row = 0; row < height; ++row) {
    std::string line;
    for (int column = 0; column < width; ++column) {
      line += "0123456789abcdef"[At(page, kLeft + column, kTop + row)];
    }
    picture.push_back(line);
  }
  return picture;
}

struct FillCase {
  const char* name;
  std::vector<std::string> before;
  // The viewport as offsets from the picture's corner; without one the whole screen.
  bool own_view;
  Rect view_offsets;
  int x;  // the start, relative to the picture's corner
  int y;
  int fill;
  int border;
  std::vector<std::string> after;
};

const std::vector<FillCase>& Cases() {
  // Each picture is laid out as its rows of pixels.
  // clang-format off
  static const std::vector<FillCase> kCases = {
      {"EnclosedBox",
       {"00000000",
        "04444440",
        "04000040",
        "04030040",
        "04444440",
        "00000000"},
       false, {}, 2, 2, 9, 4,
       {"00000000",
        "04444440",
        "04999940",
        "04999940",
        "04444440",
        "00000000"}},
      {"LeakThroughAGap",
       {"000000",
        "040440",
        "040040",
        "044440",
        "000000"},
       true, {0, 0, 5, 4}, 2, 2, 9, 4,
       {"999999",
        "949449",
        "949949",
        "944449",
        "999999"}},
      {"DiagonalContactDoesNotLeak",
       {"0400",
        "4000",
        "0000"},
       true, {0, 0, 3, 2}, 0, 0, 9, 4,
       {"9400",
        "4000",
        "0000"}},
      {"ViewportIsTheBoundary",
       {"000000",
        "000000",
        "000000",
        "000000"},
       true, {1, 1, 4, 2}, 1, 1, 9, 4,
       {"000000",
        "099990",
        "099990",
        "000000"}},
      {"StartOutsideTheViewport",
       {"000",
        "000"},
       true, {0, 0, 1, 1}, 2, 0, 9, 4,
       {"000",
        "000"}},
      {"StartOnTheBorderColour",
       {"444",
        "404",
        "444"},
       false, {}, 1, 0, 9, 4,
       {"444",
        "404",
        "444"}},
      {"RunInTheFillColourStopsTheSpread",
       {"44444444",
        "40000004",
        "49999994",
        "40000004",
        "44444444"},
       false, {}, 1, 1, 9, 4,
       {"44444444",
        "49999994",
        "49999994",
        "40000004",
        "44444444"}},
      {"StartRunAlreadyFilledPaintsNothing",
       {"44444",
        "49994",
        "40004",
        "44444"},
       false, {}, 2, 1, 9, 4,
       {"44444",
        "49994",
        "40004",
        "44444"}},
      {"RunPartlyInTheFillColourIsPaintedAndSpreads",
       {"44444",
        "40904",
        "49394",
        "40004",
        "44444"},
       false, {}, 1, 1, 9, 4,
       {"44444",
        "49994",
        "49994",
        "49994",
        "44444"}},
      {"FillColourEqualToTheBorder",
       {"44444",
        "40204",
        "40004",
        "44444"},
       false, {}, 1, 1, 4, 4,
       {"44444",
        "44444",
        "44444",
        "44444"}},
      {"RunsReachPastTheSpanThatSeededThem",
       {"4444444",
        "4000444",
        "4440004",
        "4000004",
        "4444444"},
       false, {}, 1, 1, 9, 4,
       {"4444444",
        "4999444",
        "4449994",
        "4999994",
        "4444444"}},
  };
  // clang-format on
  return kCases;
}

TEST(FloodFillTest, HandMadePictures) {
  auto page = std::make_unique<Pixels>();
  for (const auto& [name, before, own_view, offsets, x, y, fill, border, after] : Cases()) {
    SCOPED_TRACE(name);
    page->fill(0);
    // A frame in the border colour just outside the picture keeps unbounded cases inside it.
    const int width = static_cast<int>(before[0].size());
    const int height = static_cast<int>(before.size());
    for (int i = -1; i <= width; ++i) {
      At(*page, kLeft + i, kTop - 1) = At(*page, kLeft + i, kTop + height) =
          static_cast<std::uint8_t>(border);
    }
    for (int j = -1; j <= height; ++j) {
      At(*page, kLeft - 1, kTop + j) = At(*page, kLeft + width, kTop + j) =
          static_cast<std::uint8_t>(border);
    }
    Draw(*page, before);
    const Viewport view = own_view ? Viewport{kLeft + offsets.left, kTop + offsets.top,
                                              kLeft + offsets.right, kTop + offsets.bottom}
                                   : Viewport{};
    FillScratch scratch;
    Fill(*page, view, x + kLeft - view.left, y + kTop - view.top, static_cast<std::uint8_t>(fill),
         static_cast<std::uint8_t>(border), scratch);
    EXPECT_EQ(Read(*page, width, height), after);
  }
}

// The rules stated plainly, with no shortcuts: take the seed's run, stop if it is all in the
// fill colour, else paint it and seed every neighbouring run touching it.
void ReferenceFill(Pixels& page, const Viewport& view, int x, int y, std::uint8_t fill,
                   std::uint8_t border) {
  x += view.left;
  y += view.top;
  if (!view.Contains(x, y) || At(page, x, y) == border) return;
  std::vector<std::pair<int, int>> seeds = {{x, y}};
  while (!seeds.empty()) {
    const auto [sx, sy] = seeds.back();
    seeds.pop_back();
    if (At(page, sx, sy) == border) continue;
    int left = sx;
    while (left > view.left && At(page, left - 1, sy) != border) --left;
    int right = sx;
    while (right < view.right && At(page, right + 1, sy) != border) ++right;
    bool all_fill = true;
    for (int i = left; i <= right; ++i) all_fill = all_fill && At(page, i, sy) == fill;
    if (all_fill) continue;
    for (int i = left; i <= right; ++i) At(page, i, sy) = fill;
    for (const int ny : {sy - 1, sy + 1}) {
      if (ny < view.top || ny > view.bottom) continue;
      for (int i = left; i <= right; ++i) {
        if (At(page, i, ny) != border && (i == left || At(page, i - 1, ny) == border)) {
          seeds.push_back({i, ny});
        }
      }
    }
  }
}

// Random scenes of three colours, so that runs already in the fill colour are common.
TEST(FloodFillTest, MatchesThePlainRulesOnRandomScenes) {
  std::mt19937 random(7);
  const auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  auto page = std::make_unique<Pixels>();
  auto expected = std::make_unique<Pixels>();
  // One scratch for every trial, as a screen keeps it: its marks wrap past generation 255.
  auto scratch = std::make_unique<FillScratch>();
  for (int trial = 0; trial < 400; ++trial) {
    const int left = uniform(0, 600);
    const int top = uniform(0, 320);
    const Viewport view{left, top, left + uniform(1, 39), top + uniform(1, 29)};
    const std::uint8_t fill = static_cast<std::uint8_t>(uniform(0, 2));
    const std::uint8_t border = static_cast<std::uint8_t>(trial % 10 == 0 ? fill : uniform(0, 2));
    const int border_share = uniform(10, 45);
    for (int y = std::max(0, top - 1); y <= std::min(kScreenHeight - 1, view.bottom + 1); ++y) {
      for (int x = std::max(0, left - 1); x <= std::min(kScreenWidth - 1, view.right + 1); ++x) {
        const int roll = uniform(0, 99);
        At(*page, x, y) = roll < border_share ? border : roll < 70 ? fill : 15;
      }
    }
    *expected = *page;
    const int x = uniform(-1, view.right - left + 1);
    const int y = uniform(-1, view.bottom - top + 1);
    Fill(*page, view, x, y, fill, border, *scratch);
    ReferenceFill(*expected, view, x, y, fill, border);
    ASSERT_EQ(*page, *expected) << "trial " << trial;
  }
}

// A one-pixel-wide corridor winding over the whole screen, with one-pixel teeth along its
// first row, so that many short runs touch one long run.
TEST(FloodFillTest, FillsAWindingCorridorOverTheWholeScreen) {
  auto page = std::make_unique<Pixels>();
  page->fill(4);
  for (int y = 1; y < kScreenHeight; y += 2) {
    for (int x = 0; x < kScreenWidth; ++x) At(*page, x, y) = 0;
    At(*page, y % 4 == 1 ? kScreenWidth - 1 : 0, y + 1 < kScreenHeight ? y + 1 : y) = 0;
  }
  for (int x = 0; x < kScreenWidth; x += 2) At(*page, x, 0) = 0;
  auto expected = std::make_unique<Pixels>(*page);
  for (auto& pixel : *expected) pixel = pixel == 0 ? 9 : 4;
  FillScratch scratch;
  Fill(*page, Viewport{}, 0, kScreenHeight - 1, 9, 4, scratch);
  EXPECT_EQ(*page, *expected);
}

// Each fill on a screen takes the next mark generation; past 255 the marks are cleared and the
// count starts again. A stale mark left from 256 fills earlier would stop this fill short.
TEST(FloodFillTest, AScreenKeepsFillingPastTheMarkGenerationsWrap) {
  testing::FakeHost host;
  Screen screen(host);
  screen.SelectPages(0, 0);
  screen.SetViewport(100, 100, 139, 119);
  for (int fill = 0; fill < 600; ++fill) {
    const int colour = 1 + fill % 2;
    screen.FloodFill(fill % 40, fill % 20, colour, 9);
    ASSERT_EQ(screen.Page(0)[100 * kScreenWidth + 100], colour) << "fill " << fill;
    ASSERT_EQ(screen.Page(0)[119 * kScreenWidth + 139], colour) << "fill " << fill;
  }
}

}  // namespace
}  // namespace kv
