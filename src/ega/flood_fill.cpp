#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "ega/page.h"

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

// The first position in [from, to) not holding the byte, or to; eight bytes at a time, since a
// maze's walls are long runs of the border colour.
int FindForwardOther(const std::uint8_t* row, int from, int to, std::uint8_t byte) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  const std::uint64_t pattern = kOnes * byte;
  int at = from;
  if constexpr (std::endian::native == std::endian::little) {
    while (to - at >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, row + at, 8);
      const std::uint64_t x = word ^ pattern;
      if (x != 0) return at + std::countr_zero(x) / 8;
      at += 8;
    }
  }
  while (at < to && row[at] == byte) ++at;
  return at;
}

// Whether every byte of [from, to) is the byte.
bool AllAre(const std::uint8_t* row, int from, int to, std::uint8_t byte) {
  return FindForwardOther(row, from, to, byte) == to;
}

// The marks of one row for this fill.
std::uint64_t* RowMarks(FillScratch& scratch, int y) {
  std::uint64_t* const marks =
      &scratch.marks[static_cast<std::size_t>(y) * FillScratch::kWordsPerRow];
  if (scratch.row_generations[static_cast<std::size_t>(y)] != scratch.generation) {
    scratch.row_generations[static_cast<std::size_t>(y)] = scratch.generation;
    std::fill(marks, marks + FillScratch::kWordsPerRow, std::uint64_t{0});
  }
  return marks;
}

bool Marked(const std::uint64_t* marks, int x) { return ((marks[x >> 6] >> (x & 63)) & 1u) != 0; }

void Mark(std::uint64_t* marks, int left, int right) {
  const int first = left >> 6;
  const int last = right >> 6;
  const std::uint64_t head = ~std::uint64_t{0} << (left & 63);
  const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (right & 63));
  if (first == last) {
    marks[first] |= head & tail;
    return;
  }
  marks[first] |= head;
  for (int i = first + 1; i < last; ++i) marks[i] = ~std::uint64_t{0};
  marks[last] |= tail;
}

}  // namespace

void Fill(Pixels& page, const Viewport& view, int x, int y, std::uint8_t fill, std::uint8_t border,
          FillScratch& scratch) {
  if (x < 0 || y < 0 || x > view.right - view.left || y > view.bottom - view.top) return;
  if (At(page, view.left + x, view.top + y) == border) return;

  if (++scratch.generation == 0) {
    std::fill(scratch.row_generations.begin(), scratch.row_generations.end(), std::uint8_t{0});
    scratch.generation = 1;
  }
  std::vector<FillSeed>& seeds = scratch.seeds;
  seeds.clear();
  const int start_x = view.left + x;
  // The seed pushed last is held aside rather than stacked: most often it is the one taken next
  // (the row below a run), and a round trip through memory would stall on each row.
  FillSeed held{start_x, view.top + y, start_x, FillSpan{}};
  bool holding = true;
  const auto push = [&](int from, int y, int to, const FillSpan& found_by) {
    if (from > to) return;
    if (holding) seeds.push_back(held);
    held = {from, y, to, found_by};
    holding = true;
  };

  for (;;) {
    FillSeed seed;
    if (holding) {
      seed = held;
      holding = false;
    } else if (!seeds.empty()) {
      seed = seeds.back();
      seeds.pop_back();
    } else {
      break;
    }
    std::uint8_t* const row = &At(page, 0, seed.y);
    std::uint64_t* const marks = RowMarks(scratch, seed.y);
    // The first run that touches the seed's stretch; the rest of the stretch waits on the stack.
    // A run painted in the border colour (fill == border) is border now and stops here too.
    const int at = FindForwardOther(row, seed.x, seed.to + 1, border);
    if (at > seed.to) continue;
    const int right = FindForward(row, at + 1, view.right + 1, border) - 1;
    push(right + 2, seed.y, seed.to, seed.found_by);
    if (Marked(marks, at)) continue;

    const int left = FindBackward(row, view.left, at, border) + 1;
    const auto count = static_cast<std::size_t>(right - left + 1);
    Mark(marks, left, right);
    // A run already all in the fill colour spreads no further.
    if (AllAre(row, left, right + 1, fill)) continue;
    std::memset(row + left, fill, count);

    const FillSpan painted{seed.y, left, right};
    const FillSpan& parent = seed.found_by;
    for (const int next_y : {seed.y - 1, seed.y + 1}) {
      if (next_y < view.top || next_y > view.bottom) continue;
      if (next_y != parent.y) {
        push(left, next_y, right, painted);
        continue;
      }
      // The span that found this run is painted and closed: only the parts of this run beyond it
      // can lead on.
      push(left, next_y, std::min(right, parent.left - 1), painted);
      push(std::max(left, parent.right + 1), next_y, right, painted);
    }
  }
}

}  // namespace kv
