#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "screen/page.h"

namespace kv {
namespace {

// The first position in [from, to) holding the byte, or to. memchr is the library's fastest scan.
int FindForward(const std::uint8_t* row, int from, int to, std::uint8_t byte) {
  if (from >= to) return to;
  const void* found = std::memchr(row + from, byte, static_cast<std::size_t>(to - from));
  return found == nullptr ? to : static_cast<int>(static_cast<const std::uint8_t*>(found) - row);
}

// The last position in [from, to) holding the byte, or from - 1; eight bytes at a time.
int FindBackward(const std::uint8_t* row, int from, int to, std::uint8_t byte) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  const std::uint64_t pattern = kOnes * byte;
  int end = to;
  while (end - from >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, row + end - 8, 8);
    const std::uint64_t x = word ^ pattern;
    if (((x - kOnes) & ~x & kHighs) != 0) break;  // some byte of the eight matches
    end -= 8;
  }
  for (int i = end - 1; i >= from; --i) {
    if (row[i] == byte) return i;
  }
  return from - 1;
}

// Pushes one seed for each run of row y that touches [from, to]; the run itself is found when
// the seed is taken.
void SeedRuns(std::vector<FillSeed>& seeds, const std::uint8_t* row, const std::uint8_t* marks,
              std::uint8_t closed, std::uint8_t border, int y, int from, int to,
              const FillSpan& found_by) {
  for (int i = from; i <= to; ++i) {
    if (row[i] == border) continue;
    if (marks[i] != closed) seeds.push_back({i, y, found_by});
    i = FindForward(row, i + 1, to + 1, border);
  }
}

}  // namespace

void Fill(Pixels& page, const Viewport& view, int x, int y, std::uint8_t fill, std::uint8_t border,
          FillScratch& scratch) {
  if (x < 0 || y < 0 || x > view.right - view.left || y > view.bottom - view.top) return;
  if (At(page, view.left + x, view.top + y) == border) return;

  if (++scratch.generation == 0) {
    std::fill(scratch.marks.begin(), scratch.marks.end(), std::uint8_t{0});
    scratch.generation = 1;
  }
  const std::uint8_t closed = scratch.generation;
  std::vector<FillSeed>& seeds = scratch.seeds;
  seeds.clear();
  seeds.push_back({view.left + x, view.top + y, FillSpan{}});

  while (!seeds.empty()) {
    const FillSeed seed = seeds.back();
    seeds.pop_back();
    std::uint8_t* const row = &At(page, 0, seed.y);
    std::uint8_t* const marks = &scratch.marks[static_cast<std::size_t>(seed.y) * kScreenWidth];
    // A run painted in the border colour (fill == border) is border now and stops here too.
    if (row[seed.x] == border || marks[seed.x] == closed) continue;

    const int left = FindBackward(row, view.left, seed.x, border) + 1;
    const int right = FindForward(row, seed.x + 1, view.right + 1, border) - 1;
    const auto count = static_cast<std::size_t>(right - left + 1);
    const bool already_filled = std::all_of(row + left, row + right + 1,
                                            [fill](std::uint8_t pixel) { return pixel == fill; });
    std::memset(marks + left, closed, count);
    if (already_filled) continue;
    std::memset(row + left, fill, count);

    for (const int next_y : {seed.y - 1, seed.y + 1}) {
      if (next_y < view.top || next_y > view.bottom) continue;
      const std::uint8_t* const next_row = &At(page, 0, next_y);
      const std::uint8_t* const next_marks =
          &scratch.marks[static_cast<std::size_t>(next_y) * kScreenWidth];
      const FillSpan painted{seed.y, left, right};
      const FillSpan& parent = seed.found_by;
      if (next_y != parent.y) {
        SeedRuns(seeds, next_row, next_marks, closed, border, next_y, left, right, painted);
        continue;
      }
      // The span that found this run is painted and closed: only the parts of this run beyond it
      // can lead on.
      SeedRuns(seeds, next_row, next_marks, closed, border, next_y, left,
               std::min(right, parent.left - 1), painted);
      SeedRuns(seeds, next_row, next_marks, closed, border, next_y,
               std::max(left, parent.right + 1), right, painted);
    }
  }
}

}  // namespace kv
