#include "hosts/native/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "disk/disk.h"
#include "hosts/common/posix_files.h"

namespace kv {

namespace {

// The EGA's 640 × 350 filled a 4 : 3 tube, so a pixel is 48 : 35 as wide as it is high.
constexpr png_uint_32 kPixelsPerUnitX = 48;
constexpr png_uint_32 kPixelsPerUnitY = 35;

struct ErrorText {
  char text[200] = {};
  int system_error = 0;  // errno when libpng gave up, for a failed write
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  error->system_error = errno;
  std::snprintf(error->text, sizeof error->text, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Takes the encoded bytes as libpng hands them over, when the PNG is made in memory.
void AppendToMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    bytes->insert(bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  // By now this frame holds nothing to destroy, so the jump out of it is safe.
  if (!appended) png_error(png, "out of memory");
}

void FlushMemory(png_structp) {}

// Encodes the picture into memory; row is a buffer of picture.width bytes. libpng reports
// failures by longjmp, so nothing here has a destructor that the jump could skip.
bool EncodePng(std::vector<std::uint8_t>* memory, const IndexedPicture& picture, png_bytep row,
               ErrorText& error) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(error.text, sizeof error.text, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(error.text, sizeof error.text, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, memory, AppendToMemory, FlushMemory);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int n = 0; n < 16; ++n) {
    palette[n].red = static_cast<png_byte>(kEgaPalette[n] >> 16);
    palette[n].green = static_cast<png_byte>(kEgaPalette[n] >> 8);
    palette[n].blue = static_cast<png_byte>(kEgaPalette[n]);
  }
  png_set_PLTE(png, info, palette, 16);
  if (picture.shape == PixelShape::kEga) {
    png_set_pHYs(png, info, kPixelsPerUnitX, kPixelsPerUnitY, PNG_RESOLUTION_UNKNOWN);
  } else if (picture.shape == PixelShape::kSquare) {
    png_set_pHYs(png, info, 1, 1, PNG_RESOLUTION_UNKNOWN);
  }
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    picture.fill_row(y, row);
    // An index beyond the palette would make the file invalid.
    for (int x = 0; x < picture.width; ++x) row[x] &= 0x0F;
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

IndexedPicture PageAsPicture(const Pixels& pixels) {
  return {kScreenWidth, kScreenHeight,
          [&pixels](int y, std::uint8_t* row) {
            std::memcpy(row, &pixels[static_cast<std::size_t>(y) * kScreenWidth], kScreenWidth);
          },
          PixelShape::kEga};
}

}  // namespace

std::string WriteScreenshot(const std::string& path, const Pixels& pixels) {
  // Encoded whole first, so that the file is replaced at once, all or none.
  std::vector<std::uint8_t> png;
  const std::string error = EncodeIndexedPng(PageAsPicture(pixels), png);
  if (!error.empty()) return "cannot write " + path + ": " + error;
  Disk disk(SystemFiles());
  const PathToWrite file{path, png};
  if (const auto failure = disk.WritePaths(std::span(&file, 1))) {
    return "cannot write " + path + ": " + failure->reason;
  }
  return {};
}

std::string EncodeIndexedPng(const IndexedPicture& picture, std::vector<std::uint8_t>& png) {
  png.clear();
  if (picture.width <= 0 || picture.height <= 0) return "a picture of no pixels";
  std::vector<png_byte> row(static_cast<std::size_t>(picture.width));
  ErrorText error;
  if (!EncodePng(&png, picture, row.data(), error)) {
    png.clear();
    return error.text;
  }
  return {};
}

}  // namespace kv
