#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ega/page.h"

// The full screen picture: four plane files (memory images of the work page's bit planes in
// display-memory order: 80 bytes a row, the leftmost pixel in bit 7, plane k = bit k of the
// colour) and a palette file of 16 numbers, one base name for all five.
namespace kv {

inline constexpr std::size_t kPlaneBytes = 28000;  // 350 rows of 80 bytes
inline constexpr std::uint16_t kDisplaySegment = 0xA000;
inline constexpr std::array<std::string_view, 4> kPlaneExtensions = {".0", ".1", ".2", ".3"};
inline constexpr std::string_view kPaletteExtension = ".plt";
inline constexpr std::size_t kPaletteNumbers = 16;
// A palette file is 48 bytes as the program writes it; the load reads no more than this of one.
inline constexpr std::size_t kPaletteReadBytes = std::size_t{1} << 20;

// The palette table kept by the saving tool and by the load: 101 reals, the first 16 in the file.
using PaletteTable = std::array<float, 101>;
using PaletteNumbers = std::array<float, kPaletteNumbers>;

// The four bit planes of a page, in display-memory order.
std::array<std::vector<std::uint8_t>, 4> PagePlanes(const Pixels& page);
// Writes bytes into bit plane k of a page from its start, as far as they reach; the other planes
// and the rest of plane k stay as they are.
void SetPlane(Pixels& page, int plane, std::span<const std::uint8_t> bytes);

// The palette file of the first 16 entries: each in compact decimal form, then CR LF.
std::string PaletteText(const PaletteTable& palette);
// The 16 numbers of a palette file, or nullopt when it ends before the 16th (or holds a number no
// single-precision real can hold). A number ends at a comma, a blank, CR or LF; blanks and line
// ends before it are skipped; its text is read as TextToNumber reads it.
std::optional<PaletteNumbers> ReadPalette(std::span<const std::uint8_t> text);
// Reads a plane file into plane k of a page; false when it is no memory image of at most
// kPlaneBytes of data.
bool ReadPlane(std::span<const std::uint8_t> file, int plane, Pixels& page);

class Disk;

// Writes the five files of a base name from the page and the palette table, all or none, through
// the set's journal: even a crash leaves the older set or the new one. A disk failure throws its
// ProgramError and leaves any older set of that name as it was.
void SaveFullScreenPicture(Disk& disk, std::string_view base_name, const Pixels& page,
                           const PaletteTable& palette);
// The file readers of the load, through the disk: a disk failure throws its ProgramError. The
// palette file is read first, once an unfinished save of the set is finished or undone.
std::optional<PaletteNumbers> LoadPalette(Disk& disk, std::string_view base_name);
bool LoadPlane(Disk& disk, std::string_view base_name, int plane, Pixels& page);

}  // namespace kv
