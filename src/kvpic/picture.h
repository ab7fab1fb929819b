#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// A picture of EGA colour numbers: what kvpic turns every file kind into and makes them from.
namespace kv::kvpic {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> colours;  // row by row from the top-left corner, 0-15 each

  Picture() = default;
  Picture(int w, int h);
  std::uint8_t& At(int x, int y) { return colours[Index(x, y)]; }
  std::uint8_t At(int x, int y) const { return colours[Index(x, y)]; }
  bool operator==(const Picture&) const = default;

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  }
};

// The readers show it the size before they decode any pixel, so that a size the command cannot
// take is refused (by throwing Failure) before memory is spent on it.
using SizeCheck = std::function<void(int width, int height)>;

// The EGA colour nearest to an RGB colour: the least squared distance, the lower number on a tie.
std::uint8_t NearestEgaColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

}  // namespace kv::kvpic
