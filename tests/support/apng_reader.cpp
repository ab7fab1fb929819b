/*
 * Decodes a PNG or animated PNG held in memory into whole canvases that tests can compare. A first
 * pass walks the chunks, checking them and gathering compressed data for the default image and for
 * each frame. Only when that pass ends without an error is the data inflated, unfiltered and
 * drawn, frame after frame, on one shared canvas. Failures are reported through the result's error
 * text, so callers look at that before the other fields, which may be partly filled.
 */
#include "support/apng_reader.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

namespace kv::testing {

namespace {

// PNG stores numbers high byte first: 0, 0, 2, 128 gives 640.
std::uint32_t Long(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

std::uint16_t Word(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

// Succeeds only if the stream yields exactly the expected number of bytes. A longer one either
// fills the spare byte, so the size differs, or makes uncompress fail for lack of room; a shorter
// one is caught by the size.
bool Inflate(const std::vector<std::uint8_t>& deflated, std::size_t expected,
             std::vector<std::uint8_t>& out) {
  out.assign(expected + 1, 0);  // one more, to see data that runs over
  uLongf size = static_cast<uLongf>(out.size());
  const int result =
      uncompress(out.data(), &size, deflated.data(), static_cast<uLong>(deflated.size()));
  if (result != Z_OK || size != expected) return false;
  out.resize(size);
  return true;
}

// Picks whichever of left, up and upper left is closest to a + b - c. Ties go to a, then b, an
// order the PNG format fixes. For a = 10, b = 20, c = 10 the estimate is 20, the distances are 10,
// 0 and 10, and b is chosen.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the row filters of an 8-bit single-channel image in place; false for a bad filter.
bool Unfilter(std::vector<std::uint8_t>& data, std::uint32_t width, std::uint32_t height,
              std::vector<std::uint8_t>& pixels) {
  pixels.assign(static_cast<std::size_t>(width) * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each stored row is one filter byte followed by width pixels, hence the stride of width + 1.
    const std::uint8_t filter = data[y * (width + 1)];
    const std::uint8_t* in = &data[y * (width + 1) + 1];
    std::uint8_t* row = &pixels[static_cast<std::size_t>(y) * width];
    const std::uint8_t* up = y > 0 ? row - width : nullptr;
    for (std::uint32_t x = 0; x < width; ++x) {
      // Neighbours come from the output, already restored, not from the filtered input; those
      // outside the image count as 0.
      const int a = x > 0 ? row[x - 1] : 0;
      const int b = up != nullptr ? up[x] : 0;
      const int c = x > 0 && up != nullptr ? up[x - 1] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = Paeth(a, b, c); break;
        default: return false;
      }
      // The sum wraps at 256, as the filters require: 250 + 10 gives 4.
      row[x] = static_cast<std::uint8_t>(in[x] + predicted);
    }
  }
  return true;
}

// A frame between its fcTL and the drawing pass.
struct Control {
  ApngFrame frame;
  std::vector<std::uint8_t> data;  // deflated, gathered from its data chunks
};

}  // namespace

Apng ReadApng(const std::vector<std::uint8_t>& bytes) {
  Apng png;
  constexpr std::string_view kSignature = "\x89PNG\r\n\x1A\n";
  if (bytes.size() < 8 ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()), 8) != kSignature) {
    png.error = "no PNG signature";
    return png;
  }
  std::vector<std::uint8_t> idat;
  std::optional<Control> current;  // the frame whose data is being gathered
  std::vector<Control> controls;
  bool idat_seen = false;
  bool idat_in_animation = false;  // a fcTL came before IDAT
  std::uint32_t next_sequence = 0;
  std::size_t at = 8;
  bool ended = false;
  // Keeps the first failure only. It does not leave the loop by itself: the current chunk is still
  // handled, then the loop condition stops the walk.
  const auto fail = [&png](const std::string& why) {
    if (png.error.empty()) png.error = why;
  };
  while (!ended && png.error.empty()) {
    // 12 is the smallest chunk: length, type and CRC of four bytes each, with no data.
    if (at + 12 > bytes.size()) {
      fail("the file ends without IEND");
      break;
    }
    const std::uint32_t length = Long(&bytes[at]);
    if (at + 12 + length > bytes.size()) {
      fail("a chunk runs past the end");
      break;
    }
    const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    const std::uint8_t* data = &bytes[at + 8];
    // The CRC covers the type and the data but not the length field.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), &bytes[at + 4], length + 4);
    if (crc != Long(&bytes[at + 8 + length])) fail("bad CRC in " + type);
    png.chunk_types.push_back(type);
    at += 12 + length;
    if (type == "IHDR") {
      if (length != 13) fail("bad IHDR");
      png.width = Long(data);
      png.height = Long(data + 4);
      png.bit_depth = data[8];
      png.colour_type = data[9];
      if (data[10] != 0 || data[11] != 0 || data[12] != 0) fail("unusual IHDR methods");
    } else if (type == "PLTE") {
      // An incomplete last entry is dropped: 7 bytes give two colours.
      for (std::uint32_t i = 0; i + 2 < length; i += 3) {
        png.palette.push_back(static_cast<std::uint32_t>(data[i]) << 16 |
                              static_cast<std::uint32_t>(data[i + 1]) << 8 | data[i + 2]);
      }
    } else if (type == "pHYs") {
      png.has_phys = true;
      png.phys_x = Long(data);
      png.phys_y = Long(data + 4);
      png.phys_unit = data[8];
    } else if (type == "acTL") {
      if (idat_seen) fail("acTL after IDAT");
      png.animated = true;
      png.frames_stated = Long(data);
      png.plays = Long(data + 4);
    } else if (type == "fcTL" || type == "fdAT") {
      // Both chunk types share one counter, so fcTL, IDAT, fcTL, fdAT must carry 0, none, 1, 2.
      if (Long(data) != next_sequence) fail(type + " out of sequence");
      ++next_sequence;
      if (type == "fcTL") {
        // A new fcTL completes the frame before it; the last frame has no successor and is stored
        // after the loop.
        if (current) controls.push_back(std::move(*current));
        current.emplace();
        ApngFrame& frame = current->frame;
        frame.sequence = Long(data);
        frame.width = Long(data + 4);
        frame.height = Long(data + 8);
        frame.x = Long(data + 12);
        frame.y = Long(data + 16);
        frame.delay_num = Word(data + 20);
        frame.delay_den = Word(data + 22);
        frame.dispose = data[24];
        frame.blend = data[25];
        // The IDAT picture then doubles as the first frame; otherwise it is only the default
        // image.
        if (!idat_seen) idat_in_animation = true;
      } else if (!current || !idat_seen) {
        fail("fdAT without its fcTL");
      } else {
        // The first four bytes are the sequence number, not compressed data.
        current->data.insert(current->data.end(), data + 4, data + length);
      }
    } else if (type == "IDAT") {
      // This chunk's type is already in the list, so the previous one is second from the end.
      if (idat_seen && png.chunk_types[png.chunk_types.size() - 2] != "IDAT") {
        fail("IDAT chunks apart");
      }
      idat_seen = true;
      idat.insert(idat.end(), data, data + length);
    } else if (type == "IEND") {
      ended = true;
    }
  }
  if (current) controls.push_back(std::move(*current));
  if (!png.error.empty()) return png;
  // Must come before decoding, because the copy into default_image does no bounds check of its
  // own.
  if (png.width != kScreenWidth || png.height != kScreenHeight || png.bit_depth != 8 ||
      png.colour_type != 3) {
    png.error = "not a 640 x 350 8-bit indexed PNG";
    return png;
  }
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> pixels;
  // One filter byte per row is included: 350 * 641 = 224350 bytes.
  if (!Inflate(idat, static_cast<std::size_t>(png.height) * (png.width + 1), raw) ||
      !Unfilter(raw, png.width, png.height, pixels)) {
    png.error = "bad IDAT data";
    return png;
  }
  std::copy(pixels.begin(), pixels.end(), png.default_image.begin());
  if (!png.animated) return png;
  if (controls.size() != png.frames_stated) {
    png.error = "acTL states another number of frames";
    return png;
  }
  Pixels canvas{};
  for (std::size_t i = 0; i < controls.size(); ++i) {
    ApngFrame& frame = controls[i].frame;
    if (frame.x + frame.width > png.width || frame.y + frame.height > png.height ||
        frame.width == 0 || frame.height == 0) {
      png.error = "frame outside the canvas";
      return png;
    }
    // With both at 0 a frame simply overwrites its rectangle and stays for the next one, which is
    // all the drawing below does.
    if (frame.dispose != 0 || frame.blend != 0) {
      png.error = "a dispose or blend other than NONE and SOURCE";
      return png;
    }
    if (i == 0 && idat_in_animation) {
      if (frame.x != 0 || frame.y != 0 || frame.width != png.width || frame.height != png.height) {
        png.error = "the first frame is not the whole image";
        return png;
      }
      // This frame has no fdAT data to inflate; its pixels were decoded above.
      pixels.assign(png.default_image.begin(), png.default_image.end());
    } else if (!Inflate(controls[i].data,
                        static_cast<std::size_t>(frame.height) * (frame.width + 1), raw) ||
               !Unfilter(raw, frame.width, frame.height, pixels)) {
      png.error = "bad fdAT data in frame " + std::to_string(i);
      return png;
    }
    for (std::uint32_t y = 0; y < frame.height; ++y) {
      for (std::uint32_t x = 0; x < frame.width; ++x) {
        At(canvas, static_cast<int>(frame.x + x), static_cast<int>(frame.y + y)) =
            pixels[static_cast<std::size_t>(y) * frame.width + x];
      }
    }
    // A copy of the canvas so far, so pixels outside this frame's rectangle still show earlier
    // frames.
    frame.canvas = canvas;
    png.frames.push_back(frame);
  }
  return png;
}

// A file that cannot be opened comes back as an error text, like a malformed one.
Apng ReadApngFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Apng png;
    png.error = "no file " + path.string();
    return png;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  return ReadApng(bytes);
}

}  // namespace kv::testing
