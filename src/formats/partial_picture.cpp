/*
 * Saves a region of the page as a partial picture and reads one back, with the reasons either can
 * be refused. Saving sizes a buffer from the region, captures into it and wraps it as a memory
 * image. Loading unwraps the file into a buffer of fixed size, takes width and height from its
 * first four bytes and checks that the block fits the buffer and the canvas.
 */
#include "formats/partial_picture.h"

#include <cassert>
#include <cmath>

#include "formats/memory_image.h"

namespace kv {

namespace {

std::string Size(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

std::string CanvasSize() { return Size(kCanvasWidth, kCanvasHeight); }

}  // namespace

std::string PartialPictureFileName(std::string_view answer) {
  std::string name(answer);
  // A dot anywhere counts, so CAT gains the extension while CAT. and CAT.X stay as typed.
  if (answer.find('.') == std::string_view::npos) name += kPartialPictureExtension;
  return name;
}

double CaptureBufferWords(int w, int h) {
  // Here w and h are corner differences. For 16 x 10 pixels they are 15 and 9: floor(15 / 8 + 1) =
  // 2, and 2 x 9 x 4 + 1 = 73 words. Working in doubles keeps large sizes from overflowing an int.
  return std::floor(static_cast<double>(w) / 8.0 + 1.0) * static_cast<double>(h) * 4.0 + 1.0;
}

std::vector<std::uint8_t> CaptureBuffer(std::size_t words) {
  // One word more than asked for, two bytes each: 73 words make 148 bytes.
  return std::vector<std::uint8_t>(2 * (words + 1), 0);
}

std::vector<std::uint8_t> PartialPictureBytes(std::span<const std::uint8_t> capture_buffer) {
  assert(capture_buffer.size() >= 2 && capture_buffer.size() % 2 == 0);
  // The last word of the buffer is left out of the file, so 148 bytes of buffer give 146 of data.
  return MemoryImageBytes(capture_buffer.first(capture_buffer.size() - 2), kCaptureBufferSegment,
                          0);
}

std::vector<std::uint8_t> RegionSaveFile(const Pixels& page, Rect rect) {
  const int width = rect.right - rect.left + 1;
  const int height = rect.bottom - rect.top + 1;
  // The caller must have asked RegionSaveRefusal first: a buffer smaller than its block would
  // break what Capture requires of dest.
  assert(RegionSaveRefusal(width, height).empty());
  std::vector<std::uint8_t> buffer =
      CaptureBuffer(static_cast<std::size_t>(CaptureBufferWords(width - 1, height - 1)));
  Capture(page, rect, buffer);
  return PartialPictureBytes(buffer);
}

std::string RegionSaveRefusal(int width, int height) {
  if (width < 1 || height < 1) return "a picture of no pixels";
  // Region save sizes its buffer from the corner differences, one less than the pixel counts.
  const double words = CaptureBufferWords(width - 1, height - 1);
  // Only a single row makes a buffer too small for its own block: the capture then fails.
  if (2 * (words + 1) < static_cast<double>(CapturedBlockBytes(width, height))) {
    // An 8 x 1 picture gets 1 word, so 4 bytes, for a block of 8. With two rows it gets 5 words,
    // so 12 bytes, and the block is exactly 12.
    return "a single row cannot be saved as a partial picture";
  }
  if (width > kCanvasWidth || height > kCanvasHeight) {
    return Size(width, height) + " pixels is wider or higher than the canvas (" + CanvasSize() +
           ")";
  }
  if (words > kMaxCaptureBufferWords) {
    return Size(width, height) + " pixels is too big for a partial picture (a buffer of " +
           std::to_string(static_cast<long>(words)) + " words, above region save's " +
           std::to_string(static_cast<long>(kMaxCaptureBufferWords)) + ")";
  }
  return {};
}

std::string PlacementRefusal(std::span<const std::uint8_t> buffer, int column, int row) {
  assert(buffer.size() >= 4 && column >= 0 && row >= 0);
  // Both sizes are stored low byte first: 40 01 in hexadecimal is 320.
  const int width = buffer[0] | (buffer[1] << 8);
  const int height = buffer[2] | (buffer[3] << 8);
  if (width == 0 || height == 0) return "width or height 0 (" + Size(width, height) + ")";
  std::string refusal;
  const std::size_t block_bytes = CapturedBlockBytes(width, height);
  // This reason does not end the check; one about the canvas may be joined to it after a
  // semicolon.
  if (block_bytes > buffer.size()) {
    refusal = "block of " + std::to_string(block_bytes) +
              " bytes is larger than the load buffer's " + std::to_string(buffer.size());
  }
  if (column + width > kCanvasWidth || row + height > kCanvasHeight) {
    refusal += refusal.empty() ? "" : "; ";
    refusal +=
        column == 0 && row == 0
            ? Size(width, height) + " is too large to place on the " + CanvasSize() + " canvas"
            : Size(width, height) + " does not fit on the " + CanvasSize() + " canvas at column " +
                  std::to_string(column) + ", row " + std::to_string(row);
  }
  return refusal;
}

PartialPicture ReadPartialPicture(std::span<const std::uint8_t> file) {
  PartialPicture picture;
  picture.refusal = MemoryImageRefusal(file, kLoadBufferBytes, "the load buffer");
  if (!picture.refusal.empty()) return picture;
  // Zeros stand wherever the file's data does not reach, so data shorter than four bytes leaves
  // the height, or both sizes, incomplete rather than undefined.
  picture.buffer.assign(kLoadBufferBytes, 0);
  picture.length = ReadMemoryImage(file, picture.buffer).value();
  // Set before the placement check: a picture can be read and still carry a refusal, with its
  // sizes there to show.
  picture.read = true;
  picture.width = picture.buffer[0] | (picture.buffer[1] << 8);
  picture.height = picture.buffer[2] | (picture.buffer[3] << 8);
  if (picture.width > 0 && picture.height > 0) {
    picture.block_bytes = CapturedBlockBytes(picture.width, picture.height);
  }
  // Canvas (0, 0) leaves the most room: what does not fit there fits nowhere.
  picture.refusal = PlacementRefusal(picture.buffer, 0, 0);
  return picture;
}

}  // namespace kv
