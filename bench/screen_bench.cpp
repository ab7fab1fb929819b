// The screen facility's hot operations, each beside the plain memory operation of the same size
// so that every figure reads as a ratio to what the machine can do at all.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "formats/full_set.h"
#include "hosts/headless/headless_host.h"
#include "pc/screen.h"

namespace kv {
namespace {

// Times page copies, fills, circles, captures, plane conversions and key polling on a headless
// screen. Each benchmark that needs a screen builds its own Bench, so no drawing carries over to
// another, while the plane conversions work on Pixels arrays alone. The viewport set here runs
// from (1, 1) to (638, 348), so drawing coordinates start at that corner and the canvas spans x 0
// to 637 and y 0 to 347. Pictures and buffers are prepared ahead of the timed loops.
struct Bench {
  Bench() : host(HostOptions{}, {}) {
    host.SetEndWhenIdle(false);
    screen.SelectPages(0, 0);
    screen.SetViewport(1, 1, 638, 348, 0, 1);
  }
  // Has to be declared before screen, which is built from it: members are constructed in order of
  // declaration and destroyed in reverse.
  HeadlessHost host;
  Screen screen{host};
};

void BM_MemcpyPage(benchmark::State& state) {
  std::vector<std::uint8_t> a(kScreenWidth * kScreenHeight, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(a.size()));
}
BENCHMARK(BM_MemcpyPage);

void BM_CopyPage(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    b.screen.CopyPage(0, 1);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kScreenWidth * kScreenHeight);
}
BENCHMARK(BM_CopyPage);

void BM_MemsetCanvas(benchmark::State& state) {
  std::vector<std::uint8_t> a(kScreenWidth * kScreenHeight);
  for (auto _ : state) {
    // Starts each row one byte in and writes 638 bytes, leaving the border columns alone, so it
    // covers the same 638 × 348 = 222,024 pixels as the flood fill of the empty canvas.
    for (int y = 1; y <= 348; ++y) std::memset(&a[y * kScreenWidth + 1], 5, 638);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemsetCanvas);

void BM_FloodFillEmptyCanvas(benchmark::State& state) {
  Bench b;
  int colour = 2;
  for (auto _ : state) {
    b.screen.FloodFill(300, 200, colour, 1);
    colour = colour == 2 ? 3 : 2;  // every fill repaints the whole canvas
  }
  state.counters["pixels/s"] =
      benchmark::Counter(638.0 * 348.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FloodFillEmptyCanvas);

// A one-pixel-wide serpentine corridor over the whole canvas: the worst case for run-by-run fills.
void BM_FloodFillMaze(benchmark::State& state) {
  Bench b;
  // Walls stand on the odd rows 1 to 347 and leave the even rows as corridors. Row 1 opens at x
  // 637, row 3 at x 0, row 5 at x 637 again, so a fill has to cross each corridor in full to reach
  // the next.
  for (int y = 1; y < 348; y += 2) {
    b.screen.DrawLine(0, y, 637, y, 1);
    b.screen.SetPixel((y / 2) % 2 == 0 ? 637 : 0, y, 0);  // the gap alternates sides
  }
  long painted = 0;
  for (int x = 0; x < 638; ++x) {
    // Counts what the fill can reach, namely everything but the walls: 174 corridors of 638 pixels
    // and 174 gaps make 111,186. One count serves all passes, as the fill colours 2 and 3 never
    // equal the wall colour 1.
    for (int y = 0; y < 348; ++y) painted += b.screen.ReadPixel(x, y) != 1;
  }
  int colour = 2;
  for (auto _ : state) {
    b.screen.FloodFill(0, 0, colour, 1);
    colour = colour == 2 ? 3 : 2;
  }
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(painted * state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FloodFillMaze);

void BM_DrawCircle(benchmark::State& state) {
  Bench b;
  const double radius = static_cast<double>(state.range(0));
  for (auto _ : state) b.screen.DrawCircle(319, 174, radius, 7);
}
// From the centre of the canvas, radius 300 runs off the top and bottom but stays within the
// sides. Radius 30000 lies wholly outside, since the farthest corner is only about 363 pixels
// away, so it times a circle with nothing to show.
BENCHMARK(BM_DrawCircle)->Arg(300)->Arg(30000);

// The largest partial picture region save allows: 320 × 188.
void BM_CaptureRectLargest(benchmark::State& state) {
  Bench b;
  std::vector<std::uint8_t> buffer(2 * 30001);
  for (auto _ : state) {
    // Both corners are included, so 0 to 319 and 0 to 187 give the 320 × 188 pixels.
    b.screen.CaptureRect(0, 0, 319, 187, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_CaptureRectLargest);

// The whole page, as the largest capture CaptureRect can make, beside a bit-at-a-time loop.
void BM_CaptureRectWholePage(benchmark::State& state) {
  Bench b;
  b.screen.DrawCircle(300, 170, 150, 13);
  b.screen.FloodFill(300, 170, 6, 13);
  std::vector<std::uint8_t> buffer(CapturedBlockBytes(kScreenWidth, kScreenHeight));
  // Widened only after the drawing, because the viewport from Bench leaves out the page's
  // outermost pixels and this capture needs them.
  b.screen.SetViewport(0, 0, 639, 349);
  for (auto _ : state) {
    b.screen.CaptureRect(0, 0, 639, 349, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_CaptureRectWholePage);

// The reference for the plane conversions: one pixel and one plane at a time.
void PlanesBitByBit(const Pixels& page, std::vector<std::uint8_t>& out, int plane) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned byte = 0;
    // The first pixel of each eight ends up in the highest bit: if only that pixel has the plane's
    // bit set, the byte is 0x80. The page must hold at least eight pixels for each byte of out.
    for (int bit = 0; bit < 8; ++bit) byte = (byte << 1) | ((page[i * 8 + bit] >> plane) & 1u);
    out[i] = static_cast<std::uint8_t>(byte);
  }
}

// Neighbouring pixels differ and any 16 in a row use all 16 colours, so all four planes are busy.
// Without i / 640 the rows would be identical, as 640 * 7 is a multiple of 16; with it, row 0
// starts 0, 7, 14 and row 1 starts 1, 8, 15.
Pixels BusyPage() {
  Pixels page{};
  for (std::size_t i = 0; i < page.size(); ++i)
    page[i] = static_cast<std::uint8_t>((i * 7 + i / 640) % 16);
  return page;
}

void BM_PageToPlanes(benchmark::State& state) {
  const Pixels page = BusyPage();
  for (auto _ : state) {
    benchmark::DoNotOptimize(PagePlanes(page));
  }
}
BENCHMARK(BM_PageToPlanes)->Unit(benchmark::kMicrosecond);

void BM_PageToPlanesBitByBit(benchmark::State& state) {
  const Pixels page = BusyPage();
  // One buffer serves all four planes in turn, so no allocation is timed.
  std::vector<std::uint8_t> out(kPlaneBytes);
  for (auto _ : state) {
    for (int k = 0; k < 4; ++k) {
      PlanesBitByBit(page, out, k);
      benchmark::DoNotOptimize(out.data());
    }
  }
}
BENCHMARK(BM_PageToPlanesBitByBit)->Unit(benchmark::kMicrosecond);

void BM_PlanesToPage(benchmark::State& state) {
  const Pixels source = BusyPage();
  const std::array<std::vector<std::uint8_t>, 4> planes = PagePlanes(source);
  Pixels page{};
  for (auto _ : state) {
    // The page is not cleared between passes, so later passes write over one that is already
    // filled.
    for (int k = 0; k < 4; ++k) SetPlane(page, k, planes[static_cast<std::size_t>(k)]);
    benchmark::DoNotOptimize(page.data());
  }
}
BENCHMARK(BM_PlanesToPage)->Unit(benchmark::kMicrosecond);

void BM_PollKeyEmptyReplay(benchmark::State& state) {
  Bench b;
  for (auto _ : state) benchmark::DoNotOptimize(b.screen.PollKey());
}
BENCHMARK(BM_PollKeyEmptyReplay);

}  // namespace
}  // namespace kv
