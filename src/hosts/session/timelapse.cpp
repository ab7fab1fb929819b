#include "hosts/session/timelapse.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace kv {

namespace {

constexpr std::size_t kRowBytes = kScreenWidth / 2;
// A patterned fill repeats every few rows; a row that equals one this close above is one byte.
constexpr int kRowsLookedBack = 16;
// A row's first byte: kCodedRow, or how many rows above is the row it repeats.
constexpr std::uint8_t kCodedRow = 0;
// Within a coded row, a control byte below kRunCode is followed by control + 1 literal bytes; one
// from kRunCode on by one byte that stands control - kRunCode + kShortestRun times.
constexpr std::uint8_t kRunCode = 128;
constexpr std::size_t kShortestRun = 3;
constexpr std::size_t kLongestRun = 255 - kRunCode + kShortestRun;
constexpr std::size_t kLongestLiteral = kRunCode;

// The frames are halved when this many are kept: an odd count, and one short of the bound, which
// leaves room for the page at the end.
constexpr std::size_t kHalvedAt = TimeLapse::kMostFrames - 1;
static_assert(kHalvedAt % 2 == 1, "frames are halved at an odd count");

using Row = std::array<std::uint8_t, kRowBytes>;

Row PairsOf(const std::uint8_t* pixels) {
  Row row{};
  for (std::size_t i = 0; i < kRowBytes; ++i) {
    row[i] = static_cast<std::uint8_t>((pixels[2 * i] & 0x0F) << 4 | (pixels[2 * i + 1] & 0x0F));
  }
  return row;
}

void PackRow(const Row& row, std::vector<std::uint8_t>& out) {
  out.push_back(kCodedRow);
  std::size_t literal_from = 0;
  std::size_t at = 0;
  const auto flush_literal = [&](std::size_t end) {
    while (literal_from < end) {
      const std::size_t count = std::min(end - literal_from, kLongestLiteral);
      out.push_back(static_cast<std::uint8_t>(count - 1));
      out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(literal_from),
                 row.begin() + static_cast<std::ptrdiff_t>(literal_from + count));
      literal_from += count;
    }
  };
  while (at < kRowBytes) {
    std::size_t run = 1;
    while (at + run < kRowBytes && run < kLongestRun && row[at + run] == row[at]) ++run;
    if (run < kShortestRun) {
      at += run;
      continue;
    }
    flush_literal(at);
    out.push_back(static_cast<std::uint8_t>(kRunCode + run - kShortestRun));
    out.push_back(row[at]);
    at += run;
    literal_from = at;
  }
  flush_literal(kRowBytes);
}

}  // namespace

std::vector<std::uint8_t> PackPage(const std::uint8_t* pixels) {
  std::vector<std::uint8_t> packed;
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::uint8_t* const line = pixels + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
    const int farthest = std::min(kRowsLookedBack, y);
    int back = 1;
    while (back <= farthest && std::memcmp(line - static_cast<std::ptrdiff_t>(back) * kScreenWidth,
                                           line, kScreenWidth) != 0) {
      ++back;
    }
    if (back <= farthest) {
      packed.push_back(static_cast<std::uint8_t>(back));
    } else {
      PackRow(PairsOf(line), packed);
    }
  }
  packed.shrink_to_fit();
  return packed;
}

bool UnpackPage(const std::vector<std::uint8_t>& packed, Pixels& pixels) {
  std::size_t at = 0;
  const std::size_t size = packed.size();
  for (int y = 0; y < kScreenHeight; ++y) {
    std::uint8_t* const out = pixels.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
    if (at >= size) return false;
    const std::uint8_t head = packed[at++];
    if (head != kCodedRow) {
      if (head > kRowsLookedBack || head > y) return false;
      std::memcpy(out, out - static_cast<std::ptrdiff_t>(head) * kScreenWidth, kScreenWidth);
      continue;
    }
    std::size_t x = 0;  // in pixel pairs
    while (x < kRowBytes) {
      if (at >= size) return false;
      const std::uint8_t control = packed[at++];
      const bool run = control >= kRunCode;
      const std::size_t count = run ? control - kRunCode + kShortestRun : control + 1u;
      if (x + count > kRowBytes || at + (run ? 1 : count) > size) return false;
      std::uint8_t* const to = out + 2 * x;
      if (run) {
        const std::uint8_t pair = packed[at];
        for (std::size_t i = 0; i < count; ++i) {
          to[2 * i] = static_cast<std::uint8_t>(pair >> 4);
          to[2 * i + 1] = static_cast<std::uint8_t>(pair & 0x0F);
        }
      } else {
        const std::uint8_t* const from = packed.data() + at;
        for (std::size_t i = 0; i < count; ++i) {
          to[2 * i] = static_cast<std::uint8_t>(from[i] >> 4);
          to[2 * i + 1] = static_cast<std::uint8_t>(from[i] & 0x0F);
        }
      }
      at += run ? 1 : count;
      x += count;
    }
  }
  return at == size;
}

TimeLapse::TimeLapse(ShownPage shown, std::optional<std::uint64_t> step,
                     std::optional<std::uint64_t> keys_expected)
    : shown_(std::move(shown)) {
  if (step) {
    step_ = std::max<std::uint64_t>(*step, 1);
    bounded_ = false;
  } else if (keys_expected) {
    // Fewer frames than halve them, and one left for the page at the end.
    constexpr std::uint64_t kStepped = kHalvedAt - 1;
    step_ = std::max<std::uint64_t>((*keys_expected + kStepped - 1) / kStepped, 1);
  }
}

std::chrono::microseconds TimeLapse::Unsettled() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(kTimePerKey) *
             static_cast<std::int64_t>(keys_in_frame_) +
         waited_in_frame_;
}

void TimeLapse::Settle() {
  // Pauses before the first key (the title's) lengthen the first frame.
  if (frames_.empty()) return;
  frames_.back().shown += Unsettled();
  keys_in_frame_ = 0;
  waited_in_frame_ = {};
}

void TimeLapse::NextFrame() {
  keys_to_frame_ = step_;
  Settle();
  // A frame that is not kept counts towards the bound too: a page that stands still must not
  // hold the step small, or every few keys would compare a whole page.
  ++begun_;
  const std::uint8_t* page = shown_();
  if (frames_.empty() || std::memcmp(page, newest_.data(), newest_.size()) != 0) {
    std::memcpy(newest_.data(), page, newest_.size());
    frames_.push_back({PackPage(page), {}});
  }
  if (bounded_ && begun_ == kHalvedAt) HalveFrames();
}

// Every other frame is kept, from the first, each standing for itself and the one after it. The
// frames are halved when their count is odd, so the newest is kept too: the time-lapse still
// reaches the page as it stands, and newest_ is still the last frame's page.
void TimeLapse::HalveFrames() {
  std::vector<TimeLapseFrame> kept;
  kept.reserve(frames_.size() / 2 + 1);
  for (std::size_t i = 0; i < frames_.size(); i += 2) {
    TimeLapseFrame frame = std::move(frames_[i]);
    if (i + 1 < frames_.size()) frame.shown += frames_[i + 1].shown;
    // Two kept neighbours may show the same page once the one between them has gone.
    if (!kept.empty() && kept.back().packed == frame.packed) {
      kept.back().shown += frame.shown;
    } else {
      kept.push_back(std::move(frame));
    }
  }
  frames_ = std::move(kept);
  begun_ = (begun_ + 1) / 2;
  step_ *= 2;
  keys_to_frame_ = step_;
}

std::vector<TimeLapseFrame> TimeLapse::FramesEndingNow() const {
  std::vector<TimeLapseFrame> frames = frames_;
  if (!frames.empty()) {
    frames.back().shown += Unsettled();
  }
  const std::uint8_t* page = shown_();
  if (frames.empty() || std::memcmp(page, newest_.data(), newest_.size()) != 0) {
    frames.push_back({PackPage(page), {}});
  }
  frames.back().shown += kLastFrameHeld;
  return frames;
}

void TimeLapse::End() {
  frames_ = FramesEndingNow();
  keys_to_frame_ = 0;
  keys_in_frame_ = 0;
  waited_in_frame_ = {};
  std::memcpy(newest_.data(), shown_(), newest_.size());
}

}  // namespace kv
