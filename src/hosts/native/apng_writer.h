#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/session/timelapse.h"

namespace kv {

// Encodes a time-lapse as an animated PNG in the screenshot's layout (640 × 350, 8-bit indexed,
// the EGA palette, pHYs 48 : 35), looping: the first frame is the default image, which viewers
// without animation show; each later frame holds only the rectangle that changed. Returns an
// error text, empty on success.
std::string EncodeTimeLapse(const std::vector<TimeLapseFrame>& frames,
                            std::vector<std::uint8_t>& apng);

// Writes it to path, replacing the file whole. Returns an error text naming the file, empty on
// success.
std::string WriteTimeLapse(const std::string& path, const std::vector<TimeLapseFrame>& frames);

}  // namespace kv
