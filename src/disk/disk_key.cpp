/*
 * Fills one key from std::random_device on first use and returns that same object on every later
 * call.
 */
#include "disk/disk_key.h"

#include <random>

namespace kv {

const DiskKey& ProcessDiskKey() {
  static const DiskKey kKey = [] {
    DiskKey made{};
    std::random_device random;
    for (std::size_t i = 0; i < made.size(); i += 4) {
      const unsigned int word = random();
      for (std::size_t b = 0; b < 4 && i + b < made.size(); ++b) {
        // Takes four bytes from each draw, lowest first.
        made[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
      }
    }
    return made;
  }();
  return kKey;
}

}  // namespace kv
