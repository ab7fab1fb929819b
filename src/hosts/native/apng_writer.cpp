/*
 * Encodes the frames of a time-lapse as one animated PNG in memory, then has the disk layer write
 * it out. The layout is stepped frame by frame and gives a rectangle, a delay and rows, which are
 * deflated and wrapped in chunks appended to one output buffer. The header goes first because it
 * states the frame count, and the sequence numbers run on through the file, so a single chunk
 * writer must take the frames in order. Failures come back as text.
 */
#include "hosts/native/apng_writer.h"

#include <zlib.h>

#include <cstddef>
#include <new>
#include <span>
#include <string_view>

#include "disk/disk.h"
#include "ega/palette.h"
#include "hosts/common/posix_files.h"
#include "hosts/session/timelapse_layout.h"

namespace kv {

namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1A\n";
// As the screenshot states it: the EGA's 640 × 350 filled a 4 : 3 tube.
constexpr std::uint32_t kPixelsPerUnitX = 48;
// 640 / 48 is 13.33 units across and 350 / 35 is 10 down, which gives 4 : 3.
constexpr std::uint32_t kPixelsPerUnitY = 35;
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kIndexedColour = 3;
// A time-lapse is watched like a clip: it begins again after the finished picture has stood.
constexpr std::uint32_t kPlayForever = 0;
// The canvas keeps what earlier frames drew, which is what lets a later frame hold just its
// changed rectangle.
constexpr std::uint8_t kDisposeNone = 0;
constexpr std::uint8_t kBlendSource = 0;

// Gathers one chunk at a time: Begin, then its fields, then End. No part of a chunk reaches out_
// before End, since the length goes ahead of the data and is not known until then.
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
  // PNG numbers are big-endian: 0x0123 goes out as 01 23.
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
    // An index, not a pointer, because the inserts below may move the buffer. The CRC covers the
    // type and the data but not the length.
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
  // With three frames the fcTL chunks take 0, 1 and 3 and the fdAT chunks 2 and 4; IDAT takes
  // none.
  std::uint32_t sequence_ = 0;
};

// Bytes deflated; empty when zlib fails.
std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& rows) {
  // compressBound covers the worst case, so the buffer is not too small; compress2 then replaces
  // size with the length really used.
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

void WriteFrameControl(ChunkWriter& png, const FrameBox& box, FrameDelay delay) {
  png.Begin("fcTL");
  png.Sequence();
  png.Long(static_cast<std::uint32_t>(box.width));
  png.Long(static_cast<std::uint32_t>(box.height));
  png.Long(static_cast<std::uint32_t>(box.left));
  png.Long(static_cast<std::uint32_t>(box.top));
  png.Word(delay.numerator);
  png.Word(delay.denominator);
  png.Byte(kDisposeNone);
  png.Byte(kBlendSource);
  png.End();
}

}  // namespace

// On an error apng may be left holding part of a file, so the bytes count only when the returned
// text is empty.
std::string EncodeTimeLapse(const std::vector<TimeLapseFrame>& frames,
                            std::vector<std::uint8_t>& apng) {
  apng.clear();
  try {
    TimeLapseLayout layout(frames);
    if (layout.Count() == 0) return "a time-lapse of no frames";
    ChunkWriter png(apng);
    WriteHeader(png, static_cast<std::uint32_t>(layout.Count()));
    while (layout.Next()) {
      WriteFrameControl(png, layout.Box(), layout.Delay());
      const std::vector<std::uint8_t> data = Deflated(layout.Rows());
      if (data.empty()) return "cannot compress a frame";
      // The first frame is the default image too, for viewers that show no animation.
      const bool first = layout.Index() == 0;
      // fdAT is IDAT with a sequence number in front, so Sequence has to come before the data.
      png.Begin(first ? "IDAT" : "fdAT");
      if (!first) png.Sequence();
      png.Bytes(data);
      png.End();
    }
    // The loop can also end at a frame that cannot be unpacked, so its end alone does not prove
    // that the frames are complete.
    if (layout.Broken()) return "a frame that cannot be unpacked";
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
