/*
 * Turns one picture file into a small RGB PNG. ThumbnailPicture picks a reader from the file's
 * name and then its content, ScaleForThumbnail averages the pixels down to the wanted size, and
 * EncodeRgbPng packs the result in memory. WriteThumbnail chains the three and writes the output
 * last, so a Failure in an earlier step leaves the output file untouched.
 */
#include "kvpic/thumbnail.h"

#include <png.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <csetjmp>
#include <optional>
#include <span>
#include <string_view>

#include "ega/palette.h"
#include "formats/full_set.h"
#include "formats/memory_image.h"
#include "formats/partial_picture.h"
#include "hosts/common/posix_files.h"
#include "kvpic/failure.h"
#include "kvpic/files.h"
#include "kvpic/pcx.h"
#include "kvpic/png_codec.h"
#include "kvpic/program_pictures.h"

namespace kv::kvpic {

namespace {

// The EGA monitor showed 350 rows at the height of 480.
constexpr double kRowStretch = 48.0 / 35.0;

// The plane a name ends in (".0" to ".3"), or -1.
int PlaneOfName(const std::string& name) {
  for (std::size_t k = 0; k < kPlaneExtensions.size(); ++k) {
    const std::string_view extension = kPlaneExtensions[k];
    // The strict comparison keeps a bare ".0" from counting as a plane, as it would leave no base
    // name.
    if (name.size() > extension.size() && name.ends_with(extension)) return static_cast<int>(k);
  }
  return -1;
}

// What a plane file holds, whatever its name: the marker and the length of a whole plane.
bool HoldsPlane(std::span<const std::uint8_t> file) {
  const std::optional<MemoryImageHeader> header = ReadMemoryImageHeader(file);
  // The size is tested first, so header is dereferenced just for a file long enough to hold one.
  return file.size() == kMemoryImageHeaderBytes + kPlaneBytes &&
         header->marker == kMemoryImageMarker && header->length == kPlaneBytes;
}

// The set a plane file belongs to, where its palette file is beside it (in either letter case,
// as sets made on DOS disks have upper-case names).
std::optional<SetNames> SetBeside(const std::string& plane_name) {
  // Drops the two characters PlaneOfName matched, so "PIC.2" gives "PIC"; call it for plane names
  // only.
  const std::string base = plane_name.substr(0, plane_name.size() - 2);
  for (const char* extension : {".plt", ".PLT"}) {
    if (IsFile(base + extension)) return NamesOfSet(base, base + extension);
  }
  return std::nullopt;
}

Picture PlanePicture(std::span<const std::uint8_t> file) {
  // The header is taken as present, so the file must have passed PlaneRefusal before.
  const std::span<const std::uint8_t> data =
      file.subspan(kMemoryImageHeaderBytes, ReadMemoryImageHeader(file)->length);
  Picture picture(kScreenWidth, kScreenHeight);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // Eight pixels share a byte, the leftmost in the top bit: on a 640-wide screen, x = 10, y =
      // 2 is byte 160 + 1 = 161, bit 7 - 2 = 5. Pixels past the end of the data are drawn black.
      const std::size_t at = static_cast<std::size_t>(y * kScreenWidth / 8 + x / 8);
      const bool set = at < data.size() && (data[at] >> (7 - x % 8) & 1) != 0;
      picture.At(x, y) = set ? 15 : 0;
    }
  }
  return picture;
}

// How much of each source pixel, from first on, one target pixel of an axis covers.
struct Span {
  int first = 0;
  std::vector<double> weights;
};

// Cuts the source axis into target equal stretches and weighs the source pixels by the share of
// the stretch they fill, so the weights of a span add up to 1. Three pixels onto two give a step
// of 1.5: the first span starts at 0 with weights 2/3 and 1/3, the second at 1 with 1/3 and 2/3.
// It also works with target above source, where a step is less than one pixel.
std::vector<Span> Spans(int source, int target) {
  std::vector<Span> spans(static_cast<std::size_t>(target));
  const double step = static_cast<double>(source) / target;
  for (int t = 0; t < target; ++t) {
    const double from = t * step;
    // Rounding in the product could carry the last stretch slightly past the source, so it is
    // capped there.
    const double to = std::min<double>((t + 1) * step, source);
    Span& span = spans[static_cast<std::size_t>(t)];
    span.first = static_cast<int>(std::floor(from));
    for (int s = span.first; s < source && s < to; ++s) {
      span.weights.push_back((std::min<double>(s + 1, to) - std::max<double>(s, from)) / step);
    }
  }
  return spans;
}

// Handed to libpng as its io pointer, through which WriteToMemory finds the vector to append to.
struct PngWrite {
  std::vector<std::uint8_t>* out = nullptr;
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* write = static_cast<PngWrite*>(png_get_io_ptr(png));
  write->out->insert(write->out->end(), data, data + length);
}

// Given explicitly because libpng replaces a null flush callback with its own, which takes the io
// pointer for a FILE*.
void FlushNothing(png_structp) {}

}  // namespace

Picture ThumbnailPicture(const std::string& in) {
  // A palette file has no pixels to fall back on, so a set that will not load is a Failure here,
  // unlike for a plane below.
  if (IsPaletteName(in)) {
    SetLoad load = ReadFullSet(NamesOfSet(BaseOfPaletteName(in), in));
    if (!load.failure.empty()) throw Failure(in + ": the set would not load: " + load.failure);
    return std::move(load.picture);
  }
  const int plane = PlaneOfName(in);
  if (plane >= 0) {
    if (const std::optional<SetNames> set = SetBeside(in)) {
      SetLoad load = ReadFullSet(*set);
      // The set's failure is dropped on purpose: the plane itself may still be readable and is
      // shown alone.
      if (load.failure.empty()) return std::move(load.picture);
    }
  }
  // The program's own files are read as far as its loads read them, however long they are.
  std::string reason;
  const std::optional<FileStart> start = TryReadFileStart(in, kMaxInputBytes, reason);
  if (!start) throw Failure(in + ": " + reason);
  const std::vector<std::uint8_t>& file = start->bytes;
  // A plane is known by name or by content, so a renamed one is still drawn. One known by name
  // alone must still pass PlaneRefusal and is never tried as a partial picture.
  if (plane >= 0 || HoldsPlane(file)) {
    const std::string refusal = PlaneRefusal(file);
    if (!refusal.empty()) throw Failure(in + ": " + refusal);
    return PlanePicture(file);
  }
  // Tested before ReadPartialPicture so that the message says what the file is.
  if (IsPng(file) || ReadPcxHeader(file)) {
    throw Failure(in + ": " + (IsPng(file) ? "a PNG" : "a PCX") +
                  ", not a partial picture or a full-screen set");
  }
  const PartialPicture load = ReadPartialPicture(file);
  if (!load.refusal.empty()) throw Failure(in + ": " + load.refusal);
  return PlacedPicture(load);
}

RgbImage ScaleForThumbnail(const Picture& picture, int size) {
  assert(picture.width > 0 && picture.height > 0 && size > 0);
  const double shown_width = picture.width;
  const double shown_height = picture.height * kRowStretch;
  // The cap of 1.0 keeps small pictures from being enlarged. A 640 x 350 picture at size 128 is
  // shown as 640 x 480, so fit is 0.2 and the image 128 x 96.
  const double fit = std::min(1.0, size / std::max(shown_width, shown_height));
  RgbImage image;
  image.width = std::clamp(static_cast<int>(std::lround(shown_width * fit)), 1, size);
  // The lower bound saves very flat pictures: 640 x 1 at size 128 would round to a height of 0.
  image.height = std::clamp(static_cast<int>(std::lround(shown_height * fit)), 1, size);
  image.rgb.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                   3);
  const std::vector<Span> columns = Spans(picture.width, image.width);
  // The 48 : 35 stretch needs no step of its own, as image.height already includes it and the row
  // spans absorb it.
  const std::vector<Span> rows = Spans(picture.height, image.height);
  auto out = image.rgb.begin();
  for (const Span& row : rows) {
    for (const Span& column : columns) {
      double sum[3] = {0, 0, 0};
      for (std::size_t j = 0; j < row.weights.size(); ++j) {
        for (std::size_t i = 0; i < column.weights.size(); ++i) {
          const std::uint32_t rgb = kEgaPalette[picture.At(column.first + static_cast<int>(i),
                                                           row.first + static_cast<int>(j)) &
                                                0x0F];
          // The product is the share of the target pixel's area that this source pixel covers. Two
          // pixels of equal weight with channel values 255 and 0 sum to 127.5, which is stored as
          // 128.
          const double weight = row.weights[j] * column.weights[i];
          sum[0] += weight * static_cast<double>(rgb >> 16 & 0xFF);
          sum[1] += weight * static_cast<double>(rgb >> 8 & 0xFF);
          sum[2] += weight * static_cast<double>(rgb & 0xFF);
        }
      }
      for (double channel : sum) {
        *out++ = static_cast<std::uint8_t>(std::clamp(std::lround(channel), 0L, 255L));
      }
    }
  }
  return image;
}

std::vector<std::uint8_t> EncodeRgbPng(const RgbImage& image) {
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // The row pointers refer into image.rgb, three bytes a pixel without padding. The cast is
    // there because png_set_rows takes non-const rows.
    rows[y] =
        const_cast<png_bytep>(image.rgb.data() + y * static_cast<std::size_t>(image.width) * 3);
  }
  // Objects with destructors are created above setjmp; a jump back would skip the destructor of
  // one created below it.
  std::vector<std::uint8_t> png_bytes;
  PngWrite write{&png_bytes};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // A null info covers the failure of either call, and png_destroy_write_struct accepts a null
  // png.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw Failure("cannot encode the PNG: out of memory");
  }
  // libpng reports its failures by jumping back here; nothing here needs destroying but libpng's.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw Failure("cannot encode the PNG");
  }
  png_set_write_fn(png, &write, WriteToMemory, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return png_bytes;
}

void WriteThumbnail(const std::string& in, const std::string& out, int size) {
  const std::vector<std::uint8_t> png = EncodeRgbPng(ScaleForThumbnail(ThumbnailPicture(in), size));
  // The caller holds the file open and reads the thumbnail through its own handle.
  WriteInPlace(out, png, SystemFiles());
}

}  // namespace kv::kvpic
