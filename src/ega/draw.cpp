/*
 * Paints points, lines, boxes and rectangles into the page, clipping as it goes. Level and upright
 * runs are cut to the viewport and handed to FillRect, which cuts again to the screen and writes
 * whole rows; sloping lines go pixel by pixel through PlotPixel, which drops what lies outside.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ega/page.h"

namespace kv {

void PlotPixel(Pixels& page, const Viewport& view, int x, int y, std::uint8_t colour) {
  const int sx = view.left + x;
  const int sy = view.top + y;
  // Only the viewport is tested before the page is indexed, so the viewport itself must lie on the
  // screen.
  if (view.Contains(sx, sy)) At(page, sx, sy) = colour;
}

int PixelAt(const Pixels& page, const Viewport& view, int x, int y) {
  const int sx = view.left + x;
  const int sy = view.top + y;
  return view.Contains(sx, sy) ? At(page, sx, sy) : -1;
}

void FillRect(Pixels& page, Rect rect, std::uint8_t colour) {
  const int left = std::max(rect.left, 0);
  const int right = std::min(rect.right, kScreenWidth - 1);
  const int top = std::max(rect.top, 0);
  const int bottom = std::min(rect.bottom, kScreenHeight - 1);
  // Without this a rectangle off to the side, such as left 700 with right cut to 639, would give
  // memset a negative count turned huge. An empty row range needs no test, as the loop never
  // starts.
  if (left > right) return;
  for (int y = top; y <= bottom; ++y) {
    std::memset(&At(page, left, y), colour, static_cast<std::size_t>(right - left + 1));
  }
}

namespace {

// A run along one row or column is clipped to a span and painted at once.
void PlotSpan(Pixels& page, const Viewport& view, int x1, int x2, int y, std::uint8_t colour) {
  const int sy = view.top + y;
  if (sy < view.top || sy > view.bottom) return;
  if (x1 > x2) std::swap(x1, x2);
  // A span wholly beside the viewport comes out with left above right, and FillRect then paints
  // nothing.
  FillRect(page,
           {std::max(view.left + x1, view.left), sy, std::min(view.left + x2, view.right), sy},
           colour);
}

void PlotColumn(Pixels& page, const Viewport& view, int x, int y1, int y2, std::uint8_t colour) {
  const int sx = view.left + x;
  if (sx < view.left || sx > view.right) return;
  if (y1 > y2) std::swap(y1, y2);
  FillRect(page, {sx, std::max(view.top + y1, view.top), sx, std::min(view.top + y2, view.bottom)},
           colour);
}

}  // namespace

void PlotLine(Pixels& page, const Viewport& view, int x1, int y1, int x2, int y2,
              std::uint8_t colour) {
  if (y1 == y2) return PlotSpan(page, view, x1, x2, y1, colour);
  if (x1 == x2) return PlotColumn(page, view, x1, y1, y2, colour);
  // Bresenham from the first end to the second; both ends are drawn.
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1;
  const int sy = y1 < y2 ? 1 : -1;
  // From (0, 0) to (3, 1) error starts at 3 - 1 = 2 and the pixels are (0, 0), (1, 0), (2, 1), (3,
  // 1). Both tests below use the same doubled value, so one pass can step x and y together.
  int error = dx + dy;
  for (int x = x1, y = y1;;) {
    PlotPixel(page, view, x, y, colour);
    if (x == x2 && y == y2) break;
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
}

void PlotBox(Pixels& page, const Viewport& view, int x1, int y1, int x2, int y2,
             std::uint8_t colour) {
  PlotSpan(page, view, x1, x2, y1, colour);
  PlotSpan(page, view, x1, x2, y2, colour);
  PlotColumn(page, view, x1, y1, y2, colour);
  PlotColumn(page, view, x2, y1, y2, colour);
}

}  // namespace kv
