#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "screen/page.h"

namespace kv {
namespace {

struct Seed {
  int x = 0;
  int y = 0;
};

// Kept across fills, so that a warmed-up fill allocates nothing. A pixel lies in a closed run
// (painted, or found all in the fill colour) when its mark is the current generation. A closed
// run never changes again during the fill, so later seeds in it are dropped without a rescan:
// this keeps a fill linear even where many small runs touch one long run.
struct FillScratch {
  std::vector<Seed> seeds;
  std::vector<std::uint16_t> marks = std::vector<std::uint16_t>(kScreenWidth * kScreenHeight, 0);
  std::uint16_t generation = 0;
};

FillScratch& Scratch() {
  static FillScratch scratch;
  return scratch;
}

}  // namespace

void Fill(Pixels& page, const Viewport& view, int x, int y, std::uint8_t fill,
          std::uint8_t border) {
  if (x < 0 || y < 0 || x > view.right - view.left || y > view.bottom - view.top) return;
  if (At(page, view.left + x, view.top + y) == border) return;

  FillScratch& scratch = Scratch();
  if (++scratch.generation == 0) {
    std::fill(scratch.marks.begin(), scratch.marks.end(), std::uint16_t{0});
    scratch.generation = 1;
  }
  const std::uint16_t closed = scratch.generation;
  std::vector<Seed>& seeds = scratch.seeds;
  seeds.clear();
  seeds.push_back({view.left + x, view.top + y});

  while (!seeds.empty()) {
    const Seed seed = seeds.back();
    seeds.pop_back();
    std::uint8_t* const row = &At(page, 0, seed.y);
    std::uint16_t* const marks = &scratch.marks[static_cast<std::size_t>(seed.y) * kScreenWidth];
    // A run painted in the border colour (fill == border) is border now and stops here too.
    if (row[seed.x] == border || marks[seed.x] == closed) continue;

    int left = seed.x;
    while (left > view.left && row[left - 1] != border) --left;
    int right = seed.x;
    while (right < view.right && row[right + 1] != border) ++right;
    const auto count = static_cast<std::size_t>(right - left + 1);
    const bool already_filled = std::all_of(row + left, row + right + 1,
                                            [fill](std::uint8_t pixel) { return pixel == fill; });
    std::fill(marks + left, marks + right + 1, closed);
    if (already_filled) continue;
    std::memset(row + left, fill, count);

    for (const int next_y : {seed.y - 1, seed.y + 1}) {
      if (next_y < view.top || next_y > view.bottom) continue;
      const std::uint8_t* const next_row = &At(page, 0, next_y);
      const std::uint16_t* const next_marks =
          &scratch.marks[static_cast<std::size_t>(next_y) * kScreenWidth];
      // One seed for each run that touches the painted span; the run itself is found when the
      // seed is taken.
      for (int i = left; i <= right; ++i) {
        if (next_row[i] == border) continue;
        if (next_marks[i] != closed) seeds.push_back({i, next_y});
        while (i < right && next_row[i + 1] != border) ++i;
      }
    }
  }
}

}  // namespace kv
