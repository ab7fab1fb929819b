#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "formats/partial_picture.h"

// The partial screen picture on the disk: region save's file and the partial load's read.
namespace kv {

class Disk;

// Creates or replaces the file a typed name names with the partial picture of region save's
// buffer (formats/partial_picture.h); a disk failure throws its ProgramError.
void SavePartialPicture(Disk& disk, std::string_view name,
                        std::span<const std::uint8_t> capture_buffer);
// Reads the memory-image file a typed name names into dest, as ReadMemoryImage reads it, no
// further into the file than kMemoryImageReadBytes; a disk failure (a missing file among them)
// throws its ProgramError.
std::optional<std::size_t> LoadMemoryImage(Disk& disk, std::string_view name,
                                           std::span<std::uint8_t> dest);

}  // namespace kv
