#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ega/page.h"
#include "formats/palette_file.h"
#include "formats/plane_file.h"

// The full screen picture: four plane files and a palette file, one base name for all five.
namespace kv {

// The files of a set by number: the planes 0 to 3, then the palette file.
inline constexpr std::size_t kSetFiles = 5;
inline constexpr std::size_t kPaletteFile = 4;
std::string_view SetExtension(std::size_t file);

// The five files of a set, as the full-screen save writes them from the page and the palette
// table.
std::array<std::vector<std::uint8_t>, kSetFiles> FullSetFiles(const Pixels& page,
                                                              const PaletteTable& palette);

// The start of one file of a set, no more than max_bytes of it: its bytes, or nullopt with the
// reason it cannot be read. A reader may throw instead; the exception passes through.
using SetFileReader = std::function<std::optional<std::vector<std::uint8_t>>(
    std::size_t file, std::size_t max_bytes, std::string& reason)>;

struct SetRefusal {
  std::size_t file = 0;
  std::string reason;
};

// The full-screen load of a set: the palette file first, its numbers put in palette, then the
// planes in order, each read into its plane of page as it comes; the first refusal ends it, with
// what was read so far left in place. Each file is read as far as the load reads it and no
// further (kPaletteReadBytes, kMemoryImageReadBytes), so a file of any length loads as its start
// does. nullopt when the whole set is read.
std::optional<SetRefusal> ReadFullSet(const SetFileReader& read,
                                      std::span<float, kPaletteNumbers> palette, Pixels& page);

}  // namespace kv
