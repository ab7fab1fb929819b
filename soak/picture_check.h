#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ega/page.h"

// The soak's own view of the picture files: the layouts made afresh from a page (so that the
// program's writers are held to the layouts, not to themselves), and checks of the files on disk
// that read them back through the program's own readers. A check returns an empty text when all
// is well, else what is wrong.
namespace kv::soak {

// The captured block of an on-screen rectangle: width, height, then every row's four plane rows.
std::vector<std::uint8_t> CapturedBlock(const Pixels& page, Rect rect);
// Paints a captured block at (left, top); bytes beyond the data count as 0, as in the load's
// zero-filled buffer.
void PaintBlock(Pixels& page, int left, int top, std::span<const std::uint8_t> data);

// What the first difference between two pages is, and how many pixels differ; empty when equal.
std::string PageDifference(const Pixels& actual, const Pixels& expected);

// A region save's file: exactly the header and 2 × words bytes of the block captured from the
// page, which the program's loader places back as the page had it.
std::string CheckPartialFile(const std::string& file, const Pixels& page, Rect rect, double words);
// A full-screen set: four plane files and the palette file, which the program's loader reads back
// as exactly the page.
std::string CheckFullSet(const std::string& base, const Pixels& page);
// The current folder holds exactly these names: nothing missing, no temporary left over.
std::string CheckFolder(const std::set<std::string>& expected);

}  // namespace kv::soak
