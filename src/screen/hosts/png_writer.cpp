#include "screen/hosts/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace kv {

const std::uint32_t kEgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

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

// Encodes the picture into an open file, or into memory when file is null; row is a buffer of
// picture.width bytes. libpng reports failures by longjmp, so nothing here has a destructor that
// the jump could skip.
bool EncodePng(std::FILE* file, std::vector<std::uint8_t>* memory, const IndexedPicture& picture,
               png_bytep row, ErrorText& error) {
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
  if (file != nullptr) {
    png_init_io(png, file);
  } else {
    png_set_write_fn(png, memory, AppendToMemory, FlushMemory);
  }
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
  if (picture.ega_pixel_aspect) {
    png_set_pHYs(png, info, kPixelsPerUnitX, kPixelsPerUnitY, PNG_RESOLUTION_UNKNOWN);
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
          true};
}

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string WriteScreenshot(const std::string& path, const Pixels& pixels) {
  // The temporary file lies in the target's folder, so that the rename cannot cross devices.
  std::string temporary;
  int fd = -1;
  std::random_device random;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    temporary = path + ".tmp" + std::to_string(random() % 1000000);
    // Mode 0666 lets the umask decide, as for any other file the user writes.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return SystemError("cannot write", path);

  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    std::string error = SystemError("cannot write", path);
    ::close(fd);
    ::unlink(temporary.c_str());
    return error;
  }
  ErrorText png_error;
  std::vector<png_byte> row(kScreenWidth);
  errno = 0;
  const bool encoded = EncodePng(file, nullptr, PageAsPicture(pixels), row.data(), png_error);
  const bool written = encoded && std::fflush(file) == 0 && std::ferror(file) == 0;
  std::string error;
  if (!encoded) {
    error = "cannot write " + path + ": " +
            (png_error.system_error != 0 ? std::strerror(png_error.system_error) : png_error.text);
  } else if (!written) {
    error = SystemError("cannot write", path);
  }
  if (std::fclose(file) != 0 && error.empty()) error = SystemError("cannot write", path);
  if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = SystemError("cannot replace", path);
  }
  if (!error.empty()) ::unlink(temporary.c_str());
  return error;
}

std::string EncodeIndexedPng(const IndexedPicture& picture, std::vector<std::uint8_t>& png) {
  png.clear();
  if (picture.width <= 0 || picture.height <= 0) return "a picture of no pixels";
  std::vector<png_byte> row(static_cast<std::size_t>(picture.width));
  ErrorText error;
  if (!EncodePng(nullptr, &png, picture, row.data(), error)) {
    png.clear();
    return error.text;
  }
  return {};
}

}  // namespace kv
