#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The drawing primitives of the emulated EGA page: pure functions of one page and the viewport
// they are given. Colours arrive resolved (0-15); coordinates are relative to the viewport's
// top-left corner and everything is clipped to it.
namespace kv {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 350;
inline constexpr int kTextRows = 25;
inline constexpr int kTextColumns = 80;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 14;

// One byte a pixel: the colour number 0-15, row by row from the top-left corner.
using Pixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

// Inclusive rectangle in absolute screen pixels.
struct Rect {
  int left = 0;
  int top = 0;
  int right = kScreenWidth - 1;
  int bottom = kScreenHeight - 1;

  bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Without a viewport the whole screen is one, with its origin at (0, 0).
using Viewport = Rect;

inline std::uint8_t& At(Pixels& page, int x, int y) { return page[y * kScreenWidth + x]; }
inline std::uint8_t At(const Pixels& page, int x, int y) { return page[y * kScreenWidth + x]; }

void PlotPixel(Pixels& page, const Viewport& view, int x, int y, std::uint8_t colour);
// The colour at a point, or -1 outside the viewport.
int PixelAt(const Pixels& page, const Viewport& view, int x, int y);
// Paints an absolute rectangle, clipped to the screen.
void FillRect(Pixels& page, Rect rect, std::uint8_t colour);
void PlotLine(Pixels& page, const Viewport& view, int x1, int y1, int x2, int y2,
              std::uint8_t colour);
void PlotBox(Pixels& page, const Viewport& view, int x1, int y1, int x2, int y2,
             std::uint8_t colour);
// Midpoint circle of horizontal radius r >= 0; a vertical offset d is drawn as d × 187 / 256,
// rounded half up. Only the arcs that can reach the viewport are walked.
void PlotCircle(Pixels& page, const Viewport& view, int cx, int cy, int r, std::uint8_t colour);
// A painted run of a fill: row y from left to right.
struct FillSpan {
  int y = -1;
  int left = 0;
  int right = -1;
};

// A seed stands for the runs of row y that touch [x, to], taken one at a time. It carries the
// span that found it, so that the scan back toward that span can skip the pixels just painted
// there.
struct FillSeed {
  int x = 0;
  int y = 0;
  int to = 0;
  FillSpan found_by;
};

// Kept by the screen across its fills, so that a warmed-up fill allocates nothing. A pixel lies
// in a closed run (painted, or found all in the fill colour) when its mark bit is set. A closed
// run never changes again during the fill, so later seeds in it are dropped without a rescan:
// this keeps a fill linear even where many small runs touch one long run. A row's marks are
// valid for the fill whose generation the row carries, and cleared when a fill first meets it.
struct FillScratch {
  static constexpr int kWordsPerRow = kScreenWidth / 64;
  std::vector<FillSeed> seeds;
  std::vector<std::uint64_t> marks = std::vector<std::uint64_t>(kWordsPerRow * kScreenHeight, 0);
  std::vector<std::uint8_t> row_generations = std::vector<std::uint8_t>(kScreenHeight, 0);
  std::uint8_t generation = 0;
};

// Fills run by run the region around (x, y) bounded by border-coloured pixels and the viewport.
void Fill(Pixels& page, const Viewport& view, int x, int y, std::uint8_t fill, std::uint8_t border,
          FillScratch& scratch);

// Bytes a captured block of width × height pixels occupies: 4 + 4 × ceil(width / 8) × height.
std::size_t CapturedBlockBytes(int width, int height);
// Writes the captured block of an absolute on-screen rectangle; dest must hold CapturedBlockBytes.
void Capture(const Pixels& page, Rect rect, std::span<std::uint8_t> dest);
// Replaces the pixels of the block's rectangle at absolute (left, top); the caller has checked
// that the rectangle lies on the screen and that the block lies within the span.
void Place(Pixels& page, int left, int top, std::span<const std::uint8_t> block);

}  // namespace kv
