#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The partial screen picture: a memory-image file whose data is a captured block (as
// Screen::CaptureRect lays it out) followed by zero padding up to the length region save computed.
namespace kv {

// Region save's buffer size in 16-bit words for the corner differences w and h:
// INT(w / 8 + 1) × h × 4 + 1, in double precision, INT rounding toward minus infinity. It is
// negative or too small for the block when the second corner lies left of or above the first.
double CaptureBufferWords(int w, int h);
// The largest buffer region save writes.
inline constexpr double kMaxCaptureBufferWords = 30000;
// What the segment field of a saved partial picture holds. Readers ignore it; our buffer has no
// real-mode address, and a fixed value keeps two saves of one picture byte for byte the same.
inline constexpr std::uint16_t kCaptureBufferSegment = 0x1000;

// The partial load's buffer: 30001 words.
inline constexpr std::size_t kLoadBufferBytes = 60002;

// The default extension, added to an answer that holds no "." anywhere.
inline constexpr std::string_view kPartialPictureExtension = ".spn";
std::string PartialPictureFileName(std::string_view answer);

}  // namespace kv
