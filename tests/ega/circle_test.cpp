/*
 * Checks PlotCircle, which draws circles flattened vertically by 187/256 and clipped to a
 * viewport. Small cases are compared with points worked out by hand, and many random ones with
 * ReferenceCircle, a plain walk that tests each pixel against the viewport. Both draw on pages
 * prepared alike, and the whole pages are then compared, so a pixel too many fails as surely as a
 * missing one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "ega/page.h"

namespace kv {
namespace {

// The whole octant walked from its top, each of the eight images clipped pixel by pixel.
void ReferenceCircle(Pixels& page, const Viewport& view, int cx, int cy, int r,
                     std::uint8_t colour) {
  // Adding 128 before the floor rounds halves upwards, also for negative offsets: 128 gives 94 but
  // -128 gives -93. The floor matters, since integer division truncates towards zero and would
  // turn -1 into 0 instead of -1.
  const auto squash = [](long long d) {
    return static_cast<long long>(std::floor((d * 187.0 + 128) / 256));
  };
  const auto plot = [&](long long h, long long v) {
    const long long sx = view.left + h;
    const long long sy = view.top + v;
    if (sx >= view.left && sx <= view.right && sy >= view.top && sy <= view.bottom) {
      At(page, static_cast<int>(sx), static_cast<int>(sy)) = colour;
    }
  };
  // Vertical offsets are squashed after the sign is applied, because the rounding is not symmetric
  // about zero. When a is 0 or equals b some images coincide, which only writes the same colour
  // twice.
  const auto plot8 = [&](long long a, long long b) {
    for (const long long sa : {a, -a}) {
      for (const long long sb : {b, -b}) {
        plot(cx + sa, cy + squash(sb));
        plot(cx + sb, cy + squash(sa));
      }
    }
  };
  long long x = 0;
  long long y = r;
  // The sign of p decides whether y drops with the next step in x, and p is updated from the old x
  // and y, before either moves. For r = 3 the walk plots (0, 3), (1, 3) and (2, 2) with p = -2, 1
  // and 2, then stops at x = 3, y = 1.
  long long p = 1 - r;
  while (x <= y) {
    plot8(x, y);
    if (p < 0) {
      p += 2 * x + 3;
    } else {
      p += 2 * (x - y) + 5;
      --y;
    }
    ++x;
  }
}

// Rows come out in ascending order, and any nonzero pixel counts, so the page must have been 0
// before the circle was drawn.
std::vector<int> SetRows(const Pixels& page, int x) {
  std::vector<int> rows;
  for (int y = 0; y < kScreenHeight; ++y) {
    if (At(page, x, y) != 0) rows.push_back(y);
  }
  return rows;
}

std::vector<int> SetColumns(const Pixels& page, int y) {
  std::vector<int> columns;
  for (int x = 0; x < kScreenWidth; ++x) {
    if (At(page, x, y) != 0) columns.push_back(x);
  }
  return columns;
}

class CircleTest : public ::testing::Test {
 protected:
  // make_unique value-initialises both pages, so tests that skip fill still start from two equal
  // ones.
  std::unique_ptr<Pixels> page = std::make_unique<Pixels>();
  std::unique_ptr<Pixels> expected = std::make_unique<Pixels>();
};

TEST_F(CircleTest, RadiusZeroIsTheCentre) {
  PlotCircle(*page, Viewport{}, 100, 50, 0, 7);
  At(*expected, 100, 50) = 7;
  EXPECT_EQ(*page, *expected);
}

TEST_F(CircleTest, RadiusOneIsADiamondOfFourPoints) {
  PlotCircle(*page, Viewport{}, 100, 50, 1, 7);
  // S(1) = 1 and S(-1) = -1: the ends of the vertical diameter stay one row away.
  for (const auto& [x, y] :
       std::initializer_list<std::pair<int, int>>{{100, 49}, {100, 51}, {99, 50}, {101, 50}}) {
    At(*expected, x, y) = 7;
  }
  EXPECT_EQ(*page, *expected);
}

TEST_F(CircleTest, VerticalOffsetsAreSquashedAndRoundedHalfUp) {
  PlotCircle(*page, Viewport{}, 320, 175, 128, 9);
  // 128 × 187 / 256 = 93.5: down rounds to 94, up to 93.
  EXPECT_EQ(SetRows(*page, 320), (std::vector<int>{175 - 93, 175 + 94}));
  EXPECT_EQ(SetColumns(*page, 175), (std::vector<int>{320 - 128, 320 + 128}));
  EXPECT_EQ(At(*page, 192, 175), 9);
}

TEST_F(CircleTest, CoordinatesCountFromTheViewportAndAreClippedToIt) {
  const Viewport view{100, 100, 199, 149};
  page->fill(3);
  // The centre (0, 0) is the screen's (100, 100), the viewport's corner, so just the lower right
  // quarter of the circle can show.
  PlotCircle(*page, view, 0, 0, 20, 12);
  expected->fill(3);
  ReferenceCircle(*expected, view, 0, 0, 20, 12);
  EXPECT_EQ(*page, *expected);
  EXPECT_EQ(At(*page, 120, 100), 12);  // the right end of the horizontal diameter
  EXPECT_EQ(At(*page, 99, 100), 3);    // its left end is outside
}

// The clipped walks must plot exactly the reference walk's pixels, wherever the circle lies.
TEST_F(CircleTest, MatchesTheFullWalkForManyCircles) {
  // The seed fixes the generator's sequence, but the standard leaves the distribution's mapping to
  // the library, so the circles can differ between standard libraries; the trace below names the
  // failing one.
  std::mt19937 random(20240611);
  const auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  std::vector<int> radii = {0, 1, 2, 3, 7, 64, 128, 999, 30000, 32767};
  for (int i = 0; i < 60; ++i) radii.push_back(uniform(0, 1000));
  for (int i = 0; i < 30; ++i) radii.push_back(uniform(0, 32767));

  for (const int r : radii) {
    for (int trial = 0; trial < 6; ++trial) {
      Viewport view;
      // Odd trials draw a random viewport at least two pixels wide and high, and even ones keep
      // the default.
      if (trial % 2 == 1) {
        const int left = uniform(0, kScreenWidth - 2);
        const int top = uniform(0, kScreenHeight - 2);
        view = {left, top, uniform(left + 1, kScreenWidth - 1),
                uniform(top + 1, kScreenHeight - 1)};
      }
      const int width = view.right - view.left + 1;
      const int height = view.bottom - view.top + 1;
      int cx = 0;
      int cy = 0;
      if (trial < 2) {
        // Anywhere around the viewport, often outside it.
        cx = uniform(-2 * width, 3 * width);
        cy = uniform(-2 * height, 3 * height);
      } else {
        // On a circle through a point of the viewport, so that an arc crosses it.
        const double angle = uniform(0, 359) * 3.14159265358979 / 180;
        cx = uniform(0, width - 1) - static_cast<int>(std::lround(r * std::cos(angle)));
        // 0.73 approximates 187/256, so the chosen point lies on or near the flattened curve.
        // Without this, circles with radii in the thousands would seldom cross the viewport.
        cy = uniform(0, height - 1) - static_cast<int>(std::lround(r * 0.73 * std::sin(angle)));
      }
      SCOPED_TRACE(::testing::Message()
                   << "r=" << r << " centre=(" << cx << ", " << cy << ") view=(" << view.left
                   << ", " << view.top << ")-(" << view.right << ", " << view.bottom << ")");
      page->fill(0);
      expected->fill(0);
      PlotCircle(*page, view, cx, cy, r, 5);
      ReferenceCircle(*expected, view, cx, cy, r, 5);
      ASSERT_EQ(*page, *expected);
    }
  }
}

// The nearest parts of the curve lie thousands of pixels away, about 21914 rows above and below
// the centre, so the page must stay equal to the untouched expected one.
TEST_F(CircleTest, HugeCircleAroundTheCanvasDrawsNothing) {
  PlotCircle(*page, Viewport{}, 320, 175, 30000, 5);
  EXPECT_EQ(*page, *expected);
}

}  // namespace
}  // namespace kv
