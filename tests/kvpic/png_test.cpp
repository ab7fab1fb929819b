// PNG in (every colour type and depth) and out (the screenshot's indexed layout).
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "hosts/native/png_writer.h"
#include "kvpic/failure.h"
#include "kvpic/kvpic_support.h"
#include "kvpic/png_codec.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using kvpic::Picture;

// What a test PNG is made of: samples one per channel per pixel, row by row, in the file's bit
// depth.
struct PngLayout {
  int width = 1;
  int height = 1;
  int colour_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  // PackedRows indexes this without a check of its own, so it must hold width * height *
  // Channels(colour_type) values: the 16 x 1 RGB case needs 48.
  std::vector<unsigned> samples;
  // Written as a PLTE chunk only when it isn't empty; palette images take their samples as indices
  // into it.
  std::vector<png_color> palette;
  std::vector<png_byte> transparency;  // tRNS: alpha per palette entry
  bool interlaced = false;
};

// Grey and palette images both fall to the default, as each of their pixels is one sample: a grey
// level or a palette index.
int Channels(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

// The rows of the file, packed as the bit depth wants them.
std::vector<Bytes> PackedRows(const PngLayout& layout) {
  const int per_row = layout.width * Channels(layout.colour_type);
  std::vector<Bytes> rows;
  for (int y = 0; y < layout.height; ++y) {
    // Each row starts on a fresh byte, so its bits are rounded up: three 4-bit samples are 12
    // bits, (12 + 7) / 8 = 2 bytes. The zero fill matters, because small samples are ORed in and
    // the spare bits at the end stay 0.
    Bytes row((static_cast<std::size_t>(per_row) * layout.bit_depth + 7) / 8, 0);
    for (int i = 0; i < per_row; ++i) {
      const unsigned sample = layout.samples[static_cast<std::size_t>(y * per_row + i)];
      if (layout.bit_depth == 16) {
        // PNG stores 16-bit samples with the high byte first.
        row[2 * i] = static_cast<png_byte>(sample >> 8);
        row[2 * i + 1] = static_cast<png_byte>(sample);
      } else {
        const int bit = i * layout.bit_depth;
        // The leftmost sample takes the highest bits. At 4 bits, sample 0 shifts by 8 - 4 - 0 = 4
        // and sample 1 by 8 - 4 - 4 = 0, so 14, 15 packs to 0xEF. At 8 bits the shift is 0. A
        // sample wider than the bit depth would spill into its neighbour.
        row[bit / 8] |= static_cast<png_byte>(sample << (8 - layout.bit_depth - bit % 8));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// libpng hands over the file in pieces, in order; the io pointer is the Bytes that WritePng passed
// to png_set_write_fn.
void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// libpng fails by longjmp, so nothing here has a destructor.
bool WritePng(const PngLayout& layout, png_bytepp rows, Bytes* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // An error inside any later libpng call comes back here with a non-zero value. Both pointers
  // were set before setjmp and don't change until they are destroyed, so they are still good for
  // the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, Append, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
               static_cast<png_uint_32>(layout.height), layout.bit_depth, layout.colour_type,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette and its alphas have to be set before png_write_info, which writes the chunks that
  // come ahead of the pixels.
  if (!layout.palette.empty()) {
    png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
  }
  if (!layout.transparency.empty()) {
    png_set_tRNS(png, info, layout.transparency.data(),
                 static_cast<int>(layout.transparency.size()), nullptr);
  }
  png_write_info(png, info);
  // For Adam7 the rows stay whole and libpng picks each pass's pixels out of them, so PackedRows
  // needs no interlaced form.
  if (layout.interlaced) png_set_interlace_handling(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

PngLayout Layout(int width, int height, int colour_type, int bit_depth,
                 std::vector<unsigned> samples, std::vector<png_color> palette = {},
                 std::vector<png_byte> transparency = {}, bool interlaced = false) {
  // The braces fill PngLayout by position, so this order has to follow the order of its fields.
  return {width,
          height,
          colour_type,
          bit_depth,
          std::move(samples),
          std::move(palette),
          std::move(transparency),
          interlaced};
}

Bytes MakePng(const PngLayout& layout) {
  // The vectors live here rather than in WritePng, where a longjmp would skip their destructors.
  // The pointers aim into the rows' own buffers, so rows must stay untouched until WritePng
  // returns.
  std::vector<Bytes> rows = PackedRows(layout);
  std::vector<png_bytep> pointers;
  pointers.reserve(rows.size());
  for (Bytes& row : rows) pointers.push_back(row.data());
  Bytes out;
  EXPECT_TRUE(WritePng(layout, pointers.data(), &out));
  return out;
}

// Reversed, index n holds colour 15 - n, which catches a reader that takes the index itself for
// the EGA colour: index 1 must come out as 14.
std::vector<png_color> EgaColours(bool reversed) {
  std::vector<png_color> colours;
  for (int n = 0; n < 16; ++n) {
    const std::uint32_t rgb = kEgaPalette[reversed ? 15 - n : n];
    colours.push_back({static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                       static_cast<png_byte>(rgb)});
  }
  return colours;
}

// The size callback does nothing, so every size is accepted.
Picture Read(const Bytes& png) {
  return kvpic::ReadPng(png, [](int, int) {});
}

TEST(KvpicPngTest, EveryColourTypeAndDepthBecomesTheNearestEgaColour) {
  std::vector<unsigned> all_colours;  // the 16 colours as RGB, then as RGBA
  for (std::uint32_t rgb : kEgaPalette)
    all_colours.insert(all_colours.end(), {rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF});
  const std::vector<std::uint8_t> identity = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  std::vector<unsigned> interlaced_samples;
  std::vector<std::uint8_t> interlaced_colours;
  // 81 pixels fill 9 x 9, one more each way than Adam7's 8 x 8 block. Stepping by 7 modulo 16
  // gives neighbours different colours, along a row and from row to row (9 * 7 mod 16 = 15), so a
  // misplaced pass shows.
  for (int i = 0; i < 81; ++i) {
    const std::uint32_t rgb = kEgaPalette[(i * 7) % 16];
    interlaced_samples.insert(interlaced_samples.end(), {rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF});
    interlaced_colours.push_back(static_cast<std::uint8_t>((i * 7) % 16));
  }
  // Low depths scale to the full range first: 2-bit 0, 1, 2, 3 become 0x00, 0x55, 0xAA, 0xFF,
  // which are colours 0, 8, 7, 15. The in-between greys sit close to the midpoints: 0x80 is 42
  // from 0xAA but 43 from 0x55, so it becomes 7, and 0x2A is 42 from black but 43 from 0x55, so it
  // becomes 0.
  const struct {
    const char* name;
    PngLayout layout;
    std::vector<std::uint8_t> colours;
  } cases[] = {
      {"gray 1-bit", Layout(2, 1, PNG_COLOR_TYPE_GRAY, 1, {0, 1}), {0, 15}},
      {"gray 2-bit", Layout(4, 1, PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3}), {0, 8, 7, 15}},
      {"gray 4-bit", Layout(3, 1, PNG_COLOR_TYPE_GRAY, 4, {5, 10, 15}), {8, 7, 15}},
      {"gray 16-bit", Layout(2, 1, PNG_COLOR_TYPE_GRAY, 16, {0xAAAA, 0x5656}), {7, 8}},
      {"gray and alpha", Layout(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {255, 0, 255, 255}), {0, 15}},
      {"RGB 8-bit", Layout(16, 1, PNG_COLOR_TYPE_RGB, 8, all_colours), identity},
      {"RGB 16-bit", Layout(1, 1, PNG_COLOR_TYPE_RGB, 16, {0xFFFF, 0x5555, 0x5555}), {12}},
      // Fully transparent is colour 0 whatever its RGB; partly transparent keeps its colour.
      {"RGBA",
       Layout(3, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8,
              {255, 255, 255, 0, 170, 0, 0, 128, 85, 255, 85, 255}),
       {0, 4, 10}},
      {"palette 4-bit, colours reversed",
       Layout(4, 1, PNG_COLOR_TYPE_PALETTE, 4, {0, 1, 14, 15}, EgaColours(true)),
       {15, 14, 1, 0}},
      {"palette with transparency",
       Layout(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {3, 4}, EgaColours(false), {255, 255, 255, 0, 255}),
       {0, 4}},
      {"nearest of in-between greys",
       Layout(3, 1, PNG_COLOR_TYPE_GRAY, 8, {0x60, 0x80, 0x2A}),
       {8, 7, 0}},
      {"interlaced", Layout(9, 9, PNG_COLOR_TYPE_RGB, 8, interlaced_samples, {}, {}, true),
       interlaced_colours},
  };
  for (const auto& c : cases) {
    const Picture picture = Read(MakePng(c.layout));
    EXPECT_EQ(picture.width, c.layout.width) << c.name;
    EXPECT_EQ(picture.height, c.layout.height) << c.name;
    EXPECT_EQ(picture.colours, c.colours) << c.name;
  }
}

TEST(KvpicPngTest, BrokenPngsAreRefusedWithLibpngsReason) {
  const Bytes good = kvpic::EncodePng(testing::PatternPicture(20, 10, 1), 1, false);
  Bytes bad_crc = good;
  // The signature takes 8 bytes, the chunk's length and type 4 each and its data 13, so the CRC
  // starts at 29.
  bad_crc[29] ^= 0xFF;  // the IHDR chunk's CRC
  Bytes bad_data = good;
  // The closing IEND chunk is 12 bytes and the CRC before it 4, so 20 from the end still falls in
  // the image data.
  bad_data.at(bad_data.size() - 20) ^= 0x55;  // inside the IDAT chunk
  const Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  // Only the PNG signature, with no chunk after it.
  const Bytes header_only(good.begin(), good.begin() + 8);
  const Bytes zero_width = [&] {
    Bytes bytes = good;
    // The width is the first field of IHDR, after 8 bytes of signature, 4 of length and 4 of type.
    bytes[16] = bytes[17] = bytes[18] = bytes[19] = 0;
    return bytes;
  }();
  for (const Bytes& png : {bad_crc, bad_data, truncated, header_only, zero_width}) {
    try {
      Read(png);
      ADD_FAILURE() << "accepted a broken PNG of " << png.size() << " bytes";
    } catch (const kvpic::Failure& failure) {
      // rfind from position 0 can match only at the very start, so this tests the prefix and
      // leaves the rest of the message, libpng's wording, open.
      EXPECT_EQ(std::string(failure.what()).rfind("not a valid PNG: ", 0), 0u) << failure.what();
    }
  }
}

TEST(KvpicPngTest, TheSizeIsCheckedBeforeAnyPixelIsDecoded) {
  const PngLayout layout =
      Layout(3000, 2000, PNG_COLOR_TYPE_GRAY, 1, std::vector<unsigned>(6'000'000, 0));
  const Bytes png = MakePng(layout);
  int seen_width = 0;
  int seen_height = 0;
  // The callback's own Failure has to come out through ReadPng. The sizes checked below prove that
  // the callback ran: a Failure raised before it would leave them at 0.
  EXPECT_THROW(kvpic::ReadPng(png,
                              [&](int width, int height) {
                                seen_width = width;
                                seen_height = height;
                                throw kvpic::Failure("too big");
                              }),
               kvpic::Failure);
  EXPECT_EQ(seen_width, 3000);
  EXPECT_EQ(seen_height, 2000);
}

// The header fields of an encoded PNG. libpng fails by longjmp: no destructors here.
struct PngFields {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
  int colours = 0;
  // A PLTE chunk holds at most 256 entries, so the copy in ReadFields fits.
  png_color palette[256] = {};
  bool has_phys = false;
  png_uint_32 phys_x = 0, phys_y = 0;
};

struct MemoryReader {
  // Borrowed: the bytes must outlive the reader.
  const Bytes* bytes;
  std::size_t at;
};

void ReadFromMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // png_error doesn't return but jumps to the setjmp in ReadFields, so the copy below never runs
  // past the end.
  if (reader->at + length > reader->bytes->size()) png_error(png, "short");
  std::copy_n(reader->bytes->data() + reader->at, length, data);
  reader->at += length;
}

bool ReadFields(MemoryReader* reader, PngFields* fields) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, reader, ReadFromMemory);
  // Reads the chunks up to the image data, which is all the fields need; no pixels are decoded.
  png_read_info(png, info);
  png_get_IHDR(png, info, &fields->width, &fields->height, &fields->bit_depth, &fields->colour_type,
               nullptr, nullptr, nullptr);
  png_colorp palette = nullptr;
  if (png_get_PLTE(png, info, &palette, &fields->colours) != 0) {
    // The palette pointer leads into the info struct, so the entries are copied out before that is
    // destroyed.
    std::copy_n(palette, fields->colours, fields->palette);
  }
  int unit = 0;
  fields->has_phys = png_get_pHYs(png, info, &fields->phys_x, &fields->phys_y, &unit) != 0;
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

TEST(KvpicPngTest, WritesTheScreenshotsIndexedLayout) {
  const Picture picture = testing::PatternPicture(13, 4, 2);
  for (const bool aspect : {false, true}) {
    const Bytes png = kvpic::EncodePng(picture, 2, aspect);
    MemoryReader reader{&png, 0};
    PngFields fields;
    ASSERT_TRUE(ReadFields(&reader, &fields));
    EXPECT_EQ(fields.width, 26u);
    // At scale 2 the 4 rows become 8. Stretched by 48 / 35 they would be 10.97, hence 11.
    EXPECT_EQ(fields.height, aspect ? 11u : 8u);
    EXPECT_EQ(fields.bit_depth, 8);
    EXPECT_EQ(fields.colour_type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(fields.colours, 16);
    for (int n = 0; n < 16; ++n) {
      EXPECT_EQ(static_cast<std::uint32_t>(fields.palette[n].red << 16 |
                                           fields.palette[n].green << 8 | fields.palette[n].blue),
                kEgaPalette[n]);
    }
    // Stretched rows show 4 : 3 themselves; otherwise the pixel shape says so.
    EXPECT_EQ(fields.has_phys, !aspect);
    // pHYs counts pixels per unit: 48 across to 35 down makes each pixel 35 / 48 as wide as it is
    // high.
    if (!aspect) {
      EXPECT_EQ(fields.phys_x, 48u);
      EXPECT_EQ(fields.phys_y, 35u);
    }
  }
}

}  // namespace
}  // namespace kv
