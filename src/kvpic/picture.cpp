/*
 * Makes blank pictures and matches RGB colours to the 16 EGA ones by trying each in turn.
 */
#include "kvpic/picture.h"

#include "ega/palette.h"

namespace kv::kvpic {

// Both sides are widened before multiplying, so a large picture does not overflow int.
Picture::Picture(int w, int h)
    : width(w), height(h), colours(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0) {}

std::uint8_t NearestEgaColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  std::uint8_t best = 0;
  long best_distance = -1;
  for (int n = 0; n < 16; ++n) {
    const long dr = static_cast<long>(red) - static_cast<long>((kEgaPalette[n] >> 16) & 0xFF);
    const long dg = static_cast<long>(green) - static_cast<long>((kEgaPalette[n] >> 8) & 0xFF);
    const long db = static_cast<long>(blue) - static_cast<long>(kEgaPalette[n] & 0xFF);
    const long distance = dr * dr + dg * dg + db * db;
    // A negative distance marks that nothing has been tried yet, so colour 0 is always taken
    // first.
    if (best_distance < 0 || distance < best_distance) {
      best = static_cast<std::uint8_t>(n);
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace kv::kvpic
