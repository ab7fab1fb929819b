#include "kvpic/png_codec.h"

#include <png.h>

#include <cassert>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "hosts/native/png_writer.h"
#include "kvpic/failure.h"

namespace kv::kvpic {

namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr int kRgbaBytes = 4;

// What libpng's callbacks see of a reading: the file in memory and the text of its failure.
struct ReadState {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  char message[200] = {};
};

void OnReadError(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void OnReadWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (length > state->bytes.size() - state->at) png_error(png, "the file ends too soon");
  std::memcpy(data, state->bytes.data() + state->at, length);
  state->at += length;
}

// libpng's read structures, freed however the reading ends. Each step catches libpng's longjmp
// itself; those frames hold nothing with a destructor, and all buffers belong to the caller.
class PngReader {
 public:
  explicit PngReader(std::span<const std::uint8_t> bytes) {
    state_.bytes = bytes;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, OnReadError, OnReadWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ == nullptr) std::snprintf(state_.message, sizeof state_.message, "out of memory");
  }
  ~PngReader() {
    if (png_ != nullptr)
      png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // Reads the chunks before the pixels and asks for 8-bit RGBA whatever the file holds. Samples
  // are taken as they stand: no gamma is applied, as a paint program shows them.
  bool ReadHeader(png_uint_32* width, png_uint_32* height) {
    if (info_ == nullptr) return false;
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_read_fn(png_, &state_, ReadFromMemory);
    png_read_info(png_, info_);
    *width = png_get_image_width(png_, info_);
    *height = png_get_image_height(png_, info_);
    png_set_expand(png_);  // palette to RGB, grey to 8 bits, tRNS to alpha
    png_set_strip_16(png_);
    png_set_gray_to_rgb(png_);
    png_set_add_alpha(png_, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    if (png_get_rowbytes(png_, info_) != static_cast<png_size_t>(*width) * kRgbaBytes) {
      png_error(png_, "unexpected row layout");
    }
    return true;
  }

  bool ReadRows(png_bytepp rows) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_image(png_, rows);
    png_read_end(png_, nullptr);
    return true;
  }

  std::string Message() const { return state_.message[0] != '\0' ? state_.message : "unreadable"; }

 private:
  ReadState state_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

bool IsPng(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSignatureBytes && png_sig_cmp(bytes.data(), 0, kSignatureBytes) == 0;
}

std::optional<std::pair<int, int>> PngSize(std::span<const std::uint8_t> bytes,
                                           std::string& reason) {
  PngReader reader(bytes);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!reader.ReadHeader(&width, &height)) {
    reason = reader.Message();
    return std::nullopt;
  }
  // libpng holds a width and height to a million each, well inside int.
  return std::make_pair(static_cast<int>(width), static_cast<int>(height));
}

Picture ReadPng(std::span<const std::uint8_t> bytes, const SizeCheck& check) {
  PngReader reader(bytes);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!reader.ReadHeader(&width, &height)) throw Failure("not a valid PNG: " + reader.Message());
  check(static_cast<int>(width), static_cast<int>(height));
  const std::size_t row_bytes = static_cast<std::size_t>(width) * kRgbaBytes;
  std::vector<png_byte> rgba(row_bytes * height);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = &rgba[y * row_bytes];
  if (!reader.ReadRows(rows.data())) throw Failure("not a valid PNG: " + reader.Message());
  Picture picture(static_cast<int>(width), static_cast<int>(height));
  for (std::size_t i = 0; i < picture.colours.size(); ++i) {
    const png_byte* pixel = &rgba[kRgbaBytes * i];
    picture.colours[i] = pixel[3] == 0 ? 0 : NearestEgaColour(pixel[0], pixel[1], pixel[2]);
  }
  return picture;
}

int EncodedHeight(int rows, int scale, bool aspect) {
  const long scaled = static_cast<long>(rows) * scale;
  // 48 / 35 rounded to the nearest row: 350 rows become 480.
  return static_cast<int>(aspect ? (scaled * 96 + 35) / 70 : scaled);
}

namespace {

std::vector<std::uint8_t> Encode(const Picture& picture, int scale, bool aspect, PixelShape shape) {
  assert(scale >= 1 && scale <= kMaxScale);
  const int height = EncodedHeight(picture.height, scale, aspect);
  IndexedPicture indexed;
  indexed.width = picture.width * scale;
  indexed.height = height;
  indexed.shape = shape;
  indexed.fill_row = [&picture, scale, aspect, height](int y, std::uint8_t* row) {
    // The source row nearest the middle of this one: the rows the window's stretch shows.
    const long source = aspect ? (2L * y + 1) * picture.height / (2L * height) : y / scale;
    const std::uint8_t* colours =
        &picture
             .colours[static_cast<std::size_t>(source) * static_cast<std::size_t>(picture.width)];
    for (int x = 0; x < picture.width; ++x) std::memset(row + x * scale, colours[x], scale);
  };
  std::vector<std::uint8_t> png;
  const std::string error = EncodeIndexedPng(indexed, png);
  if (!error.empty()) throw Failure("cannot encode the PNG: " + error);
  return png;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const Picture& picture, int scale, bool aspect) {
  return Encode(picture, scale, aspect, aspect ? PixelShape::kUnstated : PixelShape::kEga);
}

std::vector<std::uint8_t> EncodeFourByThreePng(const Picture& picture) {
  return Encode(picture, 2, true, PixelShape::kSquare);
}

}  // namespace kv::kvpic
