#pragma once

#include <cstdint>
#include <random>

#include "ega/page.h"

namespace kv::testing {

// A page of every colour in no order, the same for the same seed: a swapped or lost bit shows.
inline Pixels RandomPage(unsigned seed) {
  std::mt19937 generator(seed);
  Pixels page{};
  for (auto& pixel : page) pixel = static_cast<std::uint8_t>(generator() % 16);
  return page;
}

}  // namespace kv::testing
