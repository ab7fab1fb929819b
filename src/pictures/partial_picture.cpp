#include "pictures/partial_picture.h"

#include <cmath>

namespace kv {

double CaptureBufferWords(int w, int h) {
  return std::floor(static_cast<double>(w) / 8.0 + 1.0) * static_cast<double>(h) * 4.0 + 1.0;
}

std::string PartialPictureFileName(std::string_view answer) {
  std::string name(answer);
  if (answer.find('.') == std::string_view::npos) name += kPartialPictureExtension;
  return name;
}

}  // namespace kv
