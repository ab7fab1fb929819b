#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ega/page.h"

// The partial screen picture (.spn): a memory-image file whose data is a captured block (as
// Capture lays it out) followed by zero padding up to the length region save computed.
namespace kv {

// The default extension, added to an answer that holds no "." anywhere.
inline constexpr std::string_view kPartialPictureExtension = ".spn";
std::string PartialPictureFileName(std::string_view answer);

// Region save's buffer size in 16-bit words for the corner differences w and h:
// INT(w / 8 + 1) × h × 4 + 1, in double precision, INT rounding toward minus infinity. It is
// negative or too small for the block when the second corner lies left of or above the first.
double CaptureBufferWords(int w, int h);
// The largest buffer region save writes; a larger one is "too big".
inline constexpr double kMaxCaptureBufferWords = 30000;
// What the segment field of a saved partial picture holds. Readers ignore it; our buffer has no
// real-mode address, and a fixed value keeps two saves of one picture byte for byte the same.
inline constexpr std::uint16_t kCaptureBufferSegment = 0x1000;

// Region save's buffer of a size in words: words + 1 of them, all 0, as the array it is
// dimensioned from has one element more than its bound.
std::vector<std::uint8_t> CaptureBuffer(std::size_t words);
// The file region save writes of its buffer with the block captured into it: all of the buffer but
// its last word, which is never written.
std::vector<std::uint8_t> PartialPictureBytes(std::span<const std::uint8_t> capture_buffer);
// The file region save writes for a rectangle of a page whose size RegionSaveRefusal accepts.
std::vector<std::uint8_t> RegionSaveFile(const Pixels& page, Rect rect);
// Why region save could not save a rectangle of width × height pixels (on the canvas, corners
// given top-left first); empty when it could.
std::string RegionSaveRefusal(int width, int height);

// The partial load's buffer: 30001 words.
inline constexpr std::size_t kLoadBufferBytes = 60002;
// The canvas a partial picture is placed on, the screen inside its one-pixel border
// (program/canvas.h frames it): canvas (0, 0) is screen (1, 1).
inline constexpr int kCanvasWidth = 638;
inline constexpr int kCanvasHeight = 348;

// Why the partial load cannot place the block at the start of its buffer with its top-left corner
// at canvas (column, row): a block of no pixels, one longer than the buffer, or one reaching past
// the canvas. Empty when it places it.
std::string PlacementRefusal(std::span<const std::uint8_t> buffer, int column, int row);

// A partial picture file as the partial load reads it into its buffer.
struct PartialPicture {
  // Why the load refuses the file wherever it is placed; empty when it places it at canvas (0, 0).
  std::string refusal;
  bool read = false;       // read into the buffer: the load goes on to ask for the position
  std::size_t length = 0;  // of the data read
  int width = 0;           // the first two words of the buffer
  int height = 0;
  std::size_t block_bytes = 0;       // of a block of at least one pixel
  std::vector<std::uint8_t> buffer;  // kLoadBufferBytes, when read: the data, then zeros
};
PartialPicture ReadPartialPicture(std::span<const std::uint8_t> file);

}  // namespace kv
