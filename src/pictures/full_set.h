#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "ega/page.h"
#include "formats/full_set.h"

// The full screen picture on the disk: the full-screen save and the full load's read.
namespace kv {

class Disk;

// Writes the five files of a base name from the page and the palette table, all or none, through
// the set's journal: even a crash leaves the older set or the new one. A disk failure throws its
// ProgramError and leaves any older set of that name as it was.
void SaveFullScreenPicture(Disk& disk, std::string_view base_name, const Pixels& page,
                           const PaletteTable& palette);
// Reads the set of a base name as ReadFullSet reads it, once an unfinished save of the set is
// finished or undone; nullopt when it is all read. A disk failure throws its ProgramError.
std::optional<SetRefusal> LoadFullSet(Disk& disk, std::string_view base_name,
                                      std::span<float, kPaletteNumbers> palette, Pixels& page);

}  // namespace kv
