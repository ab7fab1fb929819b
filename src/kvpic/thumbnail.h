#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvpic/picture.h"

// Thumbnails for file managers (kvpic thumbnail): a picture file drawn as the EGA monitor showed
// it, at 4 : 3, scaled down to fit a size. File managers run thumbnailers where only the file
// itself can be read, so every file gives a thumbnail of its own: a plane file shows its plane,
// and the whole set only where the rest of the set is there too.
namespace kv::kvpic {

inline constexpr int kMaxThumbnailSize = 4096;

// What a thumbnail of the file shows: a partial picture's picture; a plane file's set, where it
// loads from beside the plane, else the plane alone in black (bit clear) and white (bit set); a
// palette file's set. Throws Failure "IN: reason" when it shows nothing.
Picture ThumbnailPicture(const std::string& in);

// 8-bit RGB pixels, row by row.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// The picture in the EGA's colours, its rows stretched by 48 : 35, and then, when its longer side
// exceeds size, scaled to size on that side by averaging the pixels each one covers (a one-pixel
// line fades rather than vanishes). A smaller picture keeps its size.
RgbImage ScaleForThumbnail(const Picture& picture, int size);

// An 8-bit RGB PNG. Throws Failure.
std::vector<std::uint8_t> EncodeRgbPng(const RgbImage& image);

// kvpic thumbnail -s SIZE IN OUT; OUT is written in place (WriteInPlace), as file managers read
// it through the handle they created it with.
void WriteThumbnail(const std::string& in, const std::string& out, int size);

}  // namespace kv::kvpic
