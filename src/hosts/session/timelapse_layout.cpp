/*
 * Turns the kept frames of a time-lapse into what an animated picture needs: for each frame a
 * rectangle, its rows and a delay. The constructor joins neighbours whose packed bytes are equal;
 * then each call of Next unpacks one page into one of two alternating buffers, settles the delay
 * from the running time and compares the page with the one before. Rows copies from that page, so
 * a call of Next must have returned true first. A page that fails to unpack ends the stepping for
 * good.
 */
#include "hosts/session/timelapse_layout.h"

#include <algorithm>

namespace kv {

namespace {

constexpr std::int64_t kMostDelay = 65535;
constexpr std::uint8_t kNoFilter = 0;

}  // namespace

FrameBox ChangedBox(const Pixels& before, const Pixels& after) {
  int left = kScreenWidth;
  int right = -1;
  int top = kScreenHeight;
  int bottom = -1;
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::uint8_t* const was = before.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
    const std::uint8_t* const now = after.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
    // Past this test the row holds a differing pixel, so both scans below stop inside it without a
    // bound of their own.
    if (std::equal(was, was + kScreenWidth, now)) continue;
    int first = 0;
    while (was[first] == now[first]) ++first;
    int last = kScreenWidth - 1;
    while (was[last] == now[last]) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

FrameDelay DelayOf(std::int64_t ms) {
  for (const std::int64_t units_per_second : {1000, 100, 10, 1}) {
    // Rounded to the nearest count: 65536 ms is one thousandth too many for the field, so it
    // becomes 6554 hundredths.
    const std::int64_t count = (ms * units_per_second + 500) / 1000;
    if (count <= kMostDelay) {
      return {static_cast<std::uint16_t>(count), static_cast<std::uint16_t>(units_per_second)};
    }
  }
  return {static_cast<std::uint16_t>(kMostDelay), 1};
}

TimeLapseLayout::TimeLapseLayout(const std::vector<TimeLapseFrame>& frames)
    : pages_(std::make_unique<std::array<Pixels, 2>>()) {
  for (const TimeLapseFrame& frame : frames) {
    if (!shown_.empty() && shown_.back().frame->packed == frame.packed) {
      shown_.back().shown += frame.shown;
    } else {
      shown_.push_back({&frame, frame.shown});
    }
  }
}

bool TimeLapseLayout::Next() {
  if (broken_ || next_ == shown_.size()) return false;
  const Shown& shown = shown_[next_];
  Pixels& page = (*pages_)[next_ % 2];
  if (!UnpackPage(shown.frame->packed, page)) {
    broken_ = true;
    return false;
  }
  total_ += shown.shown;
  // Two frames of 1500 µs end at 2 ms and 3 ms, and so get delays of 2 and 1.
  const std::int64_t end_ms = (total_.count() + 500) / 1000;
  delay_ = DelayOf(end_ms - total_ms_);
  total_ms_ = end_ms;
  box_ = next_ == 0 ? FrameBox{0, 0, kScreenWidth, kScreenHeight}
                    : ChangedBox((*pages_)[(next_ + 1) % 2], page);
  ++next_;
  return true;
}

std::vector<std::uint8_t> TimeLapseLayout::Rows() const {
  std::vector<std::uint8_t> rows;
  rows.reserve(static_cast<std::size_t>(box_.height) * static_cast<std::size_t>(box_.width + 1));
  const Pixels& page = Page();
  for (int y = box_.top; y < box_.top + box_.height; ++y) {
    rows.push_back(kNoFilter);
    const std::uint8_t* const row =
        page.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth + box_.left;
    rows.insert(rows.end(), row, row + box_.width);
  }
  return rows;
}

}  // namespace kv
