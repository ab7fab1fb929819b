#pragma once

#include <string_view>

#include "ega/page.h"

namespace kv::testing {

// How often a part stands in a text, counted as a search that goes on after the end of each find
// counts: finds never overlap ("aa" stands twice in "aaaaa"), and an empty part stands nowhere.
inline int Occurrences(std::string_view text, std::string_view part) {
  if (part.empty()) return 0;
  int count = 0;
  for (auto at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// Whether text starts in a cell: the cell holds only ink and black, and some ink.
inline bool TextInCell(const Pixels& page, int row, int column, int ink) {
  bool any_ink = false;
  for (int y = (row - 1) * kCellHeight; y < row * kCellHeight; ++y) {
    for (int x = (column - 1) * kCellWidth; x < column * kCellWidth; ++x) {
      if (At(page, x, y) != 0 && At(page, x, y) != ink) return false;
      any_ink = any_ink || At(page, x, y) == ink;
    }
  }
  return any_ink;
}

}  // namespace kv::testing
