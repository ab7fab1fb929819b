/*
 * Turns pictures of EGA colour numbers into PCX bytes and back. Encoding splits each row into four
 * one-bit planes and packs each plane's line in runs. Decoding checks the header, the layout and
 * the window, lets the caller refuse the size, picks a colour table, then unpacks a row at a time
 * and maps each pixel to the nearest EGA colour. ScanLines keeps its place in the data between
 * rows, so rows must be taken in order from the top.
 */
#include "kvpic/pcx.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "ega/palette.h"
#include "kvpic/failure.h"

namespace kv::kvpic {

namespace {

constexpr std::uint8_t kManufacturer = 10;
constexpr std::uint8_t kVersion = 5;  // 3.0 and later, with the palette in the header
constexpr std::uint8_t kRunLengthEncoding = 1;
constexpr int kPlanes = 4;
// The count shares its byte with the two flag bits, which leaves six bits: 63 at most.
constexpr int kLongestRun = 63;
constexpr std::uint8_t kRunFlag = 0xC0;
constexpr std::uint8_t kPalette256Marker = 0x0C;
// The marker byte, then 256 colours of three bytes: 769 bytes at the very end of the file.
constexpr std::size_t kPalette256Bytes = 1 + 256 * 3;
// An EGA pixel is 48 : 35 as wide as it is high, so fewer of them go to an inch across.
constexpr int kHorizontalDpi = 70;
// 96 over 70 is exactly 48 over 35.
constexpr int kVerticalDpi = 96;

// The low byte comes first: 0x7F, 0x02 reads as 639. The caller must know that both bytes exist.
int Word(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8);
}

void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, int value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// A run of one byte: a count byte then the value, or the value alone where that cannot be
// mistaken for a count.
void PutRun(std::vector<std::uint8_t>& out, std::uint8_t value, int count) {
  // A byte of 0xC0 or more would be read back as a count, so even a single one gets a count byte:
  // 0xC5 is written as 0xC1, 0xC5. The count must be 1 to 63, or it would spill into the flag
  // bits.
  if (count == 1 && value < kRunFlag) {
    out.push_back(value);
  } else {
    out.push_back(static_cast<std::uint8_t>(kRunFlag | count));
    out.push_back(value);
  }
}

// Encodes one plane of one scan line; runs never reach into the next.
void PutPlaneLine(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> line) {
  std::size_t at = 0;
  while (at < line.size()) {
    int count = 1;
    // The length is tested before the byte is read, and a long run is split: 100 equal bytes
    // become runs of 63 and 37.
    while (at + count < line.size() && count < kLongestRun && line[at + count] == line[at]) {
      ++count;
    }
    PutRun(out, line[at], count);
    at += static_cast<std::size_t>(count);
  }
}

// The RGB colours a pixel's value stands for, three bytes each.
std::vector<std::uint8_t> ColourTable(const PcxHeader& header,
                                      std::span<const std::uint8_t> bytes) {
  // The choice goes by the bits of all planes together, so four planes of one bit and one plane of
  // four bits use the same table. Three planes of 8 bits hold their colours directly, and
  // DecodePcx does not consult the table for them.
  const int bits = header.bits_per_pixel * header.planes;
  if (bits == 1) return {0, 0, 0, 255, 255, 255};
  if (bits == 8) {
    // The size test must come first, since the marker is looked up by counting back from the end
    // of the file.
    if (header.version < 5 || bytes.size() < kPcxHeaderBytes + kPalette256Bytes ||
        bytes[bytes.size() - kPalette256Bytes] != kPalette256Marker) {
      throw Failure("not a valid PCX: its 256-colour palette is missing");
    }
    const auto table = bytes.subspan(bytes.size() - kPalette256Bytes + 1);
    return {table.begin(), table.end()};
  }
  // Version 3 files carry no palette: they were shown in the adapter's standard colours.
  if (header.version == 3) {
    std::vector<std::uint8_t> table;
    for (std::uint32_t rgb : kEgaPalette) {
      table.insert(table.end(),
                   {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb)});
    }
    return table;
  }
  return {header.palette.begin(), header.palette.end()};
}

// DecodePcx relies on this: past it, a packed pixel has 4 or 8 bits, which divide a byte evenly,
// and no plane or bit count is zero.
bool Supported(const PcxHeader& header) {
  if (header.bits_per_pixel == 1) return header.planes >= 1 && header.planes <= 4;
  if (header.bits_per_pixel == 8 && header.planes == 3) return true;
  return header.planes == 1 && (header.bits_per_pixel == 4 || header.bits_per_pixel == 8);
}

// Reads the bytes of one scan line, all planes, from the data; runs may carry over from one line
// into the next, as some writers let them.
class ScanLines {
 public:
  ScanLines(std::span<const std::uint8_t> data, bool encoded) : data_(data), encoded_(encoded) {}

  // What is left of a run stays in run_ and value_ when the line is full, so the next call goes on
  // with it before reading more data.
  void Next(std::span<std::uint8_t> line) {
    for (std::uint8_t& byte : line) {
      if (run_ == 0) Refill();
      byte = value_;
      --run_;
    }
  }

 private:
  void Refill() {
    // A count byte of 0xC0 gives a run of zero, which yields no pixels; the loop then reads on
    // until a run has at least one byte.
    while (run_ == 0) {
      if (at_ >= data_.size()) throw Failure("not a valid PCX: its data ends too soon");
      const std::uint8_t byte = data_[at_++];
      // In data that is not encoded, a byte of 0xC0 or more is an ordinary value, so the flag
      // counts only when encoded_ is set.
      if (encoded_ && (byte & kRunFlag) == kRunFlag) {
        if (at_ >= data_.size()) throw Failure("not a valid PCX: its data ends too soon");
        run_ = byte & 0x3F;
        value_ = data_[at_++];
      } else {
        run_ = 1;
        value_ = byte;
      }
    }
  }

  std::span<const std::uint8_t> data_;
  bool encoded_;
  std::size_t at_ = 0;
  int run_ = 0;
  std::uint8_t value_ = 0;
};

}  // namespace

std::optional<PcxHeader> ReadPcxHeader(std::span<const std::uint8_t> bytes) {
  // The length is tested first, so the fixed offsets below all lie inside the data. Only the first
  // three bytes are judged here; the layout and the window are left to the callers.
  if (bytes.size() < kPcxHeaderBytes || bytes[0] != kManufacturer || bytes[1] > 5 || bytes[2] > 1) {
    return std::nullopt;
  }
  PcxHeader header;
  header.manufacturer = bytes[0];
  header.version = bytes[1];
  header.encoding = bytes[2];
  header.bits_per_pixel = bytes[3];
  header.x_min = Word(bytes, 4);
  header.y_min = Word(bytes, 6);
  header.x_max = Word(bytes, 8);
  header.y_max = Word(bytes, 10);
  header.h_dpi = Word(bytes, 12);
  header.v_dpi = Word(bytes, 14);
  std::copy_n(bytes.begin() + 16, header.palette.size(), header.palette.begin());
  header.planes = bytes[65];
  header.bytes_per_line = Word(bytes, 66);
  header.palette_info = Word(bytes, 68);
  return header;
}

std::vector<std::uint8_t> EncodePcx(const Picture& picture) {
  // The header stores the last column and row, not the size, so 0x10000 is the largest that fits:
  // it is written as 65535.
  assert(picture.width >= 1 && picture.width <= 0x10000 && picture.height >= 1 &&
         picture.height <= 0x10000);
  // Bytes per line are even: readers of the format count on it.
  const int bytes_per_line = ((picture.width + 7) / 8 + 1) / 2 * 2;
  // Fields not set below stay 0, among them x_min and y_min, so the window starts at the corner.
  std::vector<std::uint8_t> out(kPcxHeaderBytes, 0);
  out[0] = kManufacturer;
  out[1] = kVersion;
  out[2] = kRunLengthEncoding;
  out[3] = 1;
  PutWord(out, 8, picture.width - 1);
  PutWord(out, 10, picture.height - 1);
  PutWord(out, 12, kHorizontalDpi);
  PutWord(out, 14, kVerticalDpi);
  for (int n = 0; n < 16; ++n) {
    out[16 + 3 * n] = static_cast<std::uint8_t>(kEgaPalette[n] >> 16);
    out[17 + 3 * n] = static_cast<std::uint8_t>(kEgaPalette[n] >> 8);
    out[18 + 3 * n] = static_cast<std::uint8_t>(kEgaPalette[n]);
  }
  out[65] = kPlanes;
  PutWord(out, 66, bytes_per_line);
  PutWord(out, 68, 1);  // a colour picture

  // One buffer serves every plane of every row. A width of 17 needs 3 bytes, made even as 4, and
  // the spare bits and byte stay 0.
  std::vector<std::uint8_t> line(static_cast<std::size_t>(bytes_per_line));
  for (int y = 0; y < picture.height; ++y) {
    for (int k = 0; k < kPlanes; ++k) {
      // The bits are only ever set below, so those of the plane before must be cleared first.
      std::fill(line.begin(), line.end(), 0);
      for (int x = 0; x < picture.width; ++x) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Colour 5 sets its bit
        // in planes 0 and 2.
        if (picture.At(x, y) & (1 << k)) line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      PutPlaneLine(out, line);
    }
  }
  return out;
}

Picture DecodePcx(std::span<const std::uint8_t> bytes, const SizeCheck& check) {
  const std::optional<PcxHeader> header = ReadPcxHeader(bytes);
  if (!header) throw Failure("not a valid PCX: no PCX header");
  if (!Supported(*header)) {
    throw Failure("unsupported PCX: " + std::to_string(header->planes) + " planes of " +
                  std::to_string(header->bits_per_pixel) + " bits");
  }
  // Without this test the width or height could be zero or negative, and the buffer sizes below
  // would be wrong.
  if (header->x_max < header->x_min || header->y_max < header->y_min) {
    throw Failure("not a valid PCX: its window ends before it starts");
  }
  const int width = header->Width();
  const int height = header->Height();
  // Compared in bits: 100 pixels of one bit need 13 bytes, as 12 hold only 96. This keeps every
  // pixel's lookup inside its plane's part of the line.
  if (static_cast<long>(header->bytes_per_line) * 8 <
      static_cast<long>(width) * header->bits_per_pixel) {
    throw Failure("not a valid PCX: " + std::to_string(header->bytes_per_line) +
                  " bytes a line cannot hold " + std::to_string(width) + " pixels");
  }
  // Must stay ahead of the picture's allocation, so that a size the caller refuses costs no
  // memory.
  check(width, height);
  const std::vector<std::uint8_t> colours = ColourTable(*header, bytes);

  Picture picture(width, height);
  ScanLines lines(bytes.subspan(kPcxHeaderBytes), header->encoding == kRunLengthEncoding);
  const auto plane_bytes = static_cast<std::size_t>(header->bytes_per_line);
  // Holds one row with its planes end to end, so plane k starts at k * plane_bytes.
  std::vector<std::uint8_t> line(plane_bytes * static_cast<std::size_t>(header->planes));
  const int bits = header->bits_per_pixel;
  for (int y = 0; y < height; ++y) {
    lines.Next(line);
    for (int x = 0; x < width; ++x) {
      std::uint8_t rgb[3];
      if (header->planes == 3 && bits == 8) {
        // The three planes are red, green and blue in that order.
        for (int k = 0; k < 3; ++k) rgb[k] = line[k * plane_bytes + static_cast<std::size_t>(x)];
      } else {
        unsigned value = 0;
        if (bits == 1) {
          for (int k = 0; k < header->planes; ++k) {
            // Plane k supplies bit k of the value, so a pixel set in planes 0 and 2 has the value
            // 5.
            value |= ((line[k * plane_bytes + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1u)
                     << k;
          }
        } else {
          const int per_byte = 8 / bits;
          const std::uint8_t byte = line[static_cast<std::size_t>(x / per_byte)];
          // The leftmost pixel sits in the high bits: with 4 bits, a byte of 0xA3 gives 10 and
          // then 3.
          value = (byte >> ((per_byte - 1 - x % per_byte) * bits)) & ((1u << bits) - 1);
        }
        // A value takes three bytes of the table, so 15 reaches byte 47, the last of 16 colours. A
        // value past the end falls back to the first colour.
        if (3 * value + 2 >= colours.size()) value = 0;
        std::copy_n(&colours[3 * value], 3, rgb);
      }
      picture.At(x, y) = NearestEgaColour(rgb[0], rgb[1], rgb[2]);
    }
  }
  return picture;
}

}  // namespace kv::kvpic
