#include <cassert>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "ega/page.h"

namespace kv {
namespace {

// The drawn vertical offset of a circle point: d × 187 / 256 rounded half up (the shift floors).
std::int64_t SquashedOffset(std::int64_t d) { return (d * 187 + 128) >> 8; }

// The y the midpoint walk has reached at step x: the least y >= 0 with 4(r² − x²) <= (2y + 1)².
// It lets a walk start anywhere on the octant instead of at its top.
std::int64_t WalkY(std::int64_t r, std::int64_t x) {
  const std::int64_t d = r * r - x * x;
  // floor(sqrt(d)) is exact for these magnitudes and never above the answer: at most one step up.
  std::int64_t y = static_cast<std::int64_t>(std::sqrt(static_cast<double>(d)));
  while ((2 * y + 1) * (2 * y + 1) < 4 * d) ++y;
  return y;
}

// The least x in [lo, hi] where pred holds, or hi + 1; pred must go from false to true once.
template <typename Pred>
std::int64_t FirstTrue(std::int64_t lo, std::int64_t hi, Pred pred) {
  std::int64_t end = hi + 1;
  while (lo < end) {
    const std::int64_t mid = lo + (end - lo) / 2;
    if (pred(mid)) {
      end = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// One of the eight mirror images of the octant walk: step (x, y) lands on
// (cx + sx·x, cy + S(sy·y)), or with swapped axes on (cx + sx·y, cy + S(sy·x)).
struct Image {
  bool swapped = false;
  int sx = 1;
  int sy = 1;
};

class CircleWalk {
 public:
  CircleWalk(Pixels& page, const Viewport& view, int cx, int cy, int r, std::uint8_t colour)
      : page_(page), view_(view), cx_(cx), cy_(cy), r_(r), colour_(colour) {
    // The octant ends before the first step whose x passes its y.
    last_step_ = FirstTrue(0, r_, [this](std::int64_t x) { return x > WalkY(r_, x); }) - 1;
  }

  void Plot(Image image) const {
    std::int64_t first = 0;
    std::int64_t last = last_step_;
    const std::int64_t width = view_.right - view_.left + 1;
    const std::int64_t height = view_.bottom - view_.top + 1;
    // Each coordinate is monotone along the walk, so the visible steps form one interval.
    const int h_direction = image.swapped ? -image.sx : image.sx;
    const int v_direction = image.swapped ? image.sy : -image.sy;
    Narrow(first, last, h_direction, width - 1,
           [&](std::int64_t x) { return Horizontal(image, x, WalkY(r_, x)); });
    Narrow(first, last, v_direction, height - 1,
           [&](std::int64_t x) { return Vertical(image, x, WalkY(r_, x)); });
    if (first > last) return;

    std::int64_t y = WalkY(r_, first);
    std::int64_t p = (first + 1) * (first + 1) + y * y - y - r_ * r_;
    for (std::int64_t x = first; x <= last; ++x) {
      const std::int64_t h = Horizontal(image, x, y);
      const std::int64_t v = Vertical(image, x, y);
      assert(h >= 0 && h < width && v >= 0 && v < height);
      At(page_, view_.left + static_cast<int>(h), view_.top + static_cast<int>(v)) = colour_;
      if (p < 0) {
        p += 2 * x + 3;
      } else {
        p += 2 * (x - y) + 5;
        --y;
      }
    }
  }

 private:
  std::int64_t Horizontal(Image image, std::int64_t x, std::int64_t y) const {
    return cx_ + image.sx * (image.swapped ? y : x);
  }
  std::int64_t Vertical(Image image, std::int64_t x, std::int64_t y) const {
    return cy_ + SquashedOffset(image.sy * (image.swapped ? x : y));
  }

  // Shrinks [first, last] to the steps where coordinate(x), rising (direction 1) or falling
  // (direction -1) along the walk, lies in [0, limit].
  template <typename Coordinate>
  static void Narrow(std::int64_t& first, std::int64_t& last, int direction, std::int64_t limit,
                     Coordinate coordinate) {
    if (first > last) return;
    std::int64_t begin = 0;
    std::int64_t end = 0;
    if (direction > 0) {
      begin = FirstTrue(first, last, [&](std::int64_t x) { return coordinate(x) >= 0; });
      end = FirstTrue(begin, last, [&](std::int64_t x) { return coordinate(x) > limit; });
    } else {
      begin = FirstTrue(first, last, [&](std::int64_t x) { return coordinate(x) <= limit; });
      end = FirstTrue(begin, last, [&](std::int64_t x) { return coordinate(x) < 0; });
    }
    first = begin;
    last = end - 1;
  }

  Pixels& page_;
  const Viewport& view_;
  std::int64_t cx_ = 0;
  std::int64_t cy_ = 0;
  std::int64_t r_ = 0;
  std::uint8_t colour_ = 0;
  std::int64_t last_step_ = 0;
};

}  // namespace

void PlotCircle(Pixels& page, const Viewport& view, int cx, int cy, int r, std::uint8_t colour) {
  assert(r >= 0);
  const CircleWalk walk(page, view, cx, cy, r, colour);
  for (const bool swapped : {false, true}) {
    for (const int sx : {1, -1}) {
      for (const int sy : {1, -1}) walk.Plot({swapped, sx, sy});
    }
  }
}

}  // namespace kv
