#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ega/page.h"
#include "hosts/session/timelapse.h"

namespace kv {

// A rectangle of the screen; width 0 when nothing changed.
struct FrameBox {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// A frame's delay as a fraction of a second, in an animated PNG's 16-bit fields.
struct FrameDelay {
  std::uint16_t numerator = 0;
  std::uint16_t denominator = 1;
};

// The rectangle of the pixels that differ between two pages.
FrameBox ChangedBox(const Pixels& before, const Pixels& after);
// Milliseconds while they fit the fields, coarser units for frames longer than a minute, and at
// most 65535 s.
FrameDelay DelayOf(std::int64_t ms);

// A time-lapse's frames as its animated picture lays them out, one after the other, for every
// host's encoder alike: neighbours of the same page joined, since a time-lapse never stores one
// twice; the first frame whole, each later one the rectangle that changed since the one before;
// each delay from the running total, so that rounding each to milliseconds loses no time.
class TimeLapseLayout {
 public:
  // The frames outlive the layout.
  explicit TimeLapseLayout(const std::vector<TimeLapseFrame>& frames);

  std::size_t Count() const { return shown_.size(); }
  // Steps to the next frame: false when none is left, or when its page cannot be unpacked.
  bool Next();
  bool Broken() const { return broken_; }
  // The frame stepped to: its number from 0, its whole page, its rectangle and its delay.
  std::size_t Index() const { return next_ - 1; }
  const Pixels& Page() const { return (*pages_)[Index() % 2]; }
  const FrameBox& Box() const { return box_; }
  FrameDelay Delay() const { return delay_; }
  // The rectangle's rows of the page, each after its filter byte (none), as a PNG's image data
  // holds them before they are deflated.
  std::vector<std::uint8_t> Rows() const;

 private:
  struct Shown {
    const TimeLapseFrame* frame = nullptr;
    std::chrono::microseconds shown{};
  };

  std::vector<Shown> shown_;
  std::size_t next_ = 0;
  // Two pages at a time: the one before and the one now, compared for what changed.
  std::unique_ptr<std::array<Pixels, 2>> pages_;
  FrameBox box_;
  FrameDelay delay_;
  std::chrono::microseconds total_{};
  std::int64_t total_ms_ = 0;
  bool broken_ = false;
};

}  // namespace kv
