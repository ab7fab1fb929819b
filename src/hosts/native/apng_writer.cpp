#include "hosts/native/apng_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include "disk/disk.h"
#include "ega/palette.h"
#include "hosts/common/posix_files.h"

namespace kv {

namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1A\n";
// As the screenshot states it: the EGA's 640 × 350 filled a 4 : 3 tube.
constexpr std::uint32_t kPixelsPerUnitX = 48;
constexpr std::uint32_t kPixelsPerUnitY = 35;
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kIndexedColour = 3;
constexpr std::uint8_t kNoFilter = 0;
// A time-lapse is watched like a clip: it begins again after the finished picture has stood.
constexpr std::uint32_t kPlayForever = 0;
constexpr std::uint8_t kDisposeNone = 0;
constexpr std::uint8_t kBlendSource = 0;
constexpr std::uint32_t kMostDelay = 65535;

struct Box {
  int left = 0;
  int top = 0;
  int width = 0;  // 0: nothing changed
  int height = 0;
};

// The rectangle of the pixels that differ between two pages.
Box ChangedBox(const Pixels& before, const Pixels& after) {
  int left = kScreenWidth;
  int right = -1;
  int top = kScreenHeight;
  int bottom = -1;
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::uint8_t* const was = before.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
    const std::uint8_t* const now = after.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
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

// A frame's delay as a fraction of a second that fits the chunk's 16-bit fields: milliseconds
// while they fit, coarser units for frames longer than a minute, and at most 65535 s.
std::array<std::uint16_t, 2> Delay(std::int64_t ms) {
  for (const std::int64_t units_per_second : {1000, 100, 10, 1}) {
    const std::int64_t count = (ms * units_per_second + 500) / 1000;
    if (count <= kMostDelay) {
      return {static_cast<std::uint16_t>(count), static_cast<std::uint16_t>(units_per_second)};
    }
  }
  return {static_cast<std::uint16_t>(kMostDelay), 1};
}

class ChunkWriter {
 public:
  explicit ChunkWriter(std::vector<std::uint8_t>& out) : out_(out) {
    out_.insert(out_.end(), kSignature.begin(), kSignature.end());
  }

  void Begin(std::string_view type) {
    data_.clear();
    type_ = type;
  }
  void Byte(std::uint8_t value) { data_.push_back(value); }
  void Word(std::uint16_t value) {
    Byte(static_cast<std::uint8_t>(value >> 8));
    Byte(static_cast<std::uint8_t>(value));
  }
  void Long(std::uint32_t value) {
    Word(static_cast<std::uint16_t>(value >> 16));
    Word(static_cast<std::uint16_t>(value));
  }
  void Bytes(const std::vector<std::uint8_t>& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
  }
  // The sequence number that fcTL and fdAT carry, counted across both.
  void Sequence() { Long(sequence_++); }
  void End() {
    const auto length = static_cast<std::uint32_t>(data_.size());
    for (const int shift : {24, 16, 8, 0})
      out_.push_back(static_cast<std::uint8_t>(length >> shift));
    const std::size_t type_at = out_.size();
    out_.insert(out_.end(), type_.begin(), type_.end());
    out_.insert(out_.end(), data_.begin(), data_.end());
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), out_.data() + type_at,
                            static_cast<uInt>(out_.size() - type_at));
    for (const int shift : {24, 16, 8, 0}) out_.push_back(static_cast<std::uint8_t>(crc >> shift));
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::vector<std::uint8_t> data_;
  std::string_view type_;
  std::uint32_t sequence_ = 0;
};

// The rows of a box of the page, each after its filter byte, deflated; empty when zlib fails.
std::vector<std::uint8_t> DeflatedBox(const Pixels& page, const Box& box) {
  std::vector<std::uint8_t> rows;
  rows.reserve(static_cast<std::size_t>(box.height) * static_cast<std::size_t>(box.width + 1));
  for (int y = box.top; y < box.top + box.height; ++y) {
    rows.push_back(kNoFilter);
    const std::uint8_t* const row =
        page.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth + box.left;
    rows.insert(rows.end(), row, row + box.width);
  }
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> deflated(size);
  if (compress2(deflated.data(), &size, rows.data(), static_cast<uLong>(rows.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return {};
  }
  deflated.resize(size);
  return deflated;
}

void WriteHeader(ChunkWriter& png, std::uint32_t frames) {
  png.Begin("IHDR");
  png.Long(kScreenWidth);
  png.Long(kScreenHeight);
  png.Byte(kBitDepth);
  png.Byte(kIndexedColour);
  png.Byte(0);  // deflate
  png.Byte(0);  // the one filter method
  png.Byte(0);  // not interlaced
  png.End();
  png.Begin("PLTE");
  for (const std::uint32_t rgb : kEgaPalette) {
    png.Byte(static_cast<std::uint8_t>(rgb >> 16));
    png.Byte(static_cast<std::uint8_t>(rgb >> 8));
    png.Byte(static_cast<std::uint8_t>(rgb));
  }
  png.End();
  png.Begin("pHYs");
  png.Long(kPixelsPerUnitX);
  png.Long(kPixelsPerUnitY);
  png.Byte(0);  // the unit is unknown: only the shape is stated
  png.End();
  png.Begin("acTL");
  png.Long(frames);
  png.Long(kPlayForever);
  png.End();
}

void WriteFrameControl(ChunkWriter& png, const Box& box, std::int64_t delay_ms) {
  const auto [num, den] = Delay(delay_ms);
  png.Begin("fcTL");
  png.Sequence();
  png.Long(static_cast<std::uint32_t>(box.width));
  png.Long(static_cast<std::uint32_t>(box.height));
  png.Long(static_cast<std::uint32_t>(box.left));
  png.Long(static_cast<std::uint32_t>(box.top));
  png.Word(num);
  png.Word(den);
  png.Byte(kDisposeNone);
  png.Byte(kBlendSource);
  png.End();
}

struct Shown {
  const TimeLapseFrame* frame = nullptr;
  std::chrono::microseconds shown{};
};

// The frames with neighbours of the same page joined, which a time-lapse never stores twice.
std::vector<Shown> Joined(const std::vector<TimeLapseFrame>& frames) {
  std::vector<Shown> joined;
  for (const TimeLapseFrame& frame : frames) {
    if (!joined.empty() && joined.back().frame->packed == frame.packed) {
      joined.back().shown += frame.shown;
    } else {
      joined.push_back({&frame, frame.shown});
    }
  }
  return joined;
}

}  // namespace

std::string EncodeTimeLapse(const std::vector<TimeLapseFrame>& frames,
                            std::vector<std::uint8_t>& apng) {
  apng.clear();
  const std::vector<Shown> shown = Joined(frames);
  if (shown.empty()) return "a time-lapse of no frames";
  try {
    // Two pages at a time: the one before and the one now, compared for what changed.
    auto pages = std::make_unique<std::array<Pixels, 2>>();
    ChunkWriter png(apng);
    WriteHeader(png, static_cast<std::uint32_t>(shown.size()));
    // Delays from the running total, so that rounding each to milliseconds loses no time.
    std::chrono::microseconds total{};
    std::int64_t total_ms = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      Pixels& page = (*pages)[i % 2];
      if (!UnpackPage(shown[i].frame->packed, page)) return "a frame that cannot be unpacked";
      total += shown[i].shown;
      const std::int64_t end_ms = (total.count() + 500) / 1000;
      const Box box =
          i == 0 ? Box{0, 0, kScreenWidth, kScreenHeight} : ChangedBox((*pages)[(i + 1) % 2], page);
      WriteFrameControl(png, box, end_ms - total_ms);
      total_ms = end_ms;
      const std::vector<std::uint8_t> data = DeflatedBox(page, box);
      if (data.empty()) return "cannot compress a frame";
      // The first frame is the default image too, for viewers that show no animation.
      png.Begin(i == 0 ? "IDAT" : "fdAT");
      if (i != 0) png.Sequence();
      png.Bytes(data);
      png.End();
    }
    png.Begin("IEND");
    png.End();
  } catch (const std::bad_alloc&) {
    apng.clear();
    return "out of memory";
  }
  return {};
}

std::string WriteTimeLapse(const std::string& path, const std::vector<TimeLapseFrame>& frames) {
  // Encoded whole first, so that the file is replaced at once, all or none.
  std::vector<std::uint8_t> apng;
  const std::string error = EncodeTimeLapse(frames, apng);
  if (!error.empty()) return "cannot write " + path + ": " + error;
  Disk disk(SystemFiles());
  const PathToWrite file{path, apng};
  if (const auto failure = disk.WritePaths(std::span(&file, 1))) {
    return "cannot write " + path + ": " + failure->reason;
  }
  return {};
}

}  // namespace kv
