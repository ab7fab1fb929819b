#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The memory-image file: a 7-byte header (marker 0xFD, then segment, offset and length as
// little-endian 16-bit words) followed by exactly length bytes of data. It holds a partial picture
// and each bit plane of a full one.
namespace kv {

inline constexpr std::uint8_t kMemoryImageMarker = 0xFD;
inline constexpr std::size_t kMemoryImageHeaderBytes = 7;
inline constexpr std::size_t kMemoryImageMaxDataBytes = 0xFFFF;
// The loads read no further into a memory-image file than the longest one a header can declare:
// what lies past it is never looked at, however long the file.
inline constexpr std::size_t kMemoryImageReadBytes =
    kMemoryImageHeaderBytes + kMemoryImageMaxDataBytes;

// The bytes of a memory-image file holding data (at most kMemoryImageMaxDataBytes of it).
std::vector<std::uint8_t> MemoryImageBytes(std::span<const std::uint8_t> data,
                                           std::uint16_t segment, std::uint16_t offset);

// Copies the data of a memory-image file to the start of dest and returns its length; nullopt
// when the file is shorter than its header or than its declared length, or declares more than
// dest holds. Marker, segment and offset are not looked at. The rest of dest is left alone.
std::optional<std::size_t> ReadMemoryImage(std::span<const std::uint8_t> file,
                                           std::span<std::uint8_t> dest);

class Disk;

// Creates or replaces the file a typed name names; a disk failure throws its ProgramError.
void SaveMemoryImage(Disk& disk, std::string_view name, std::span<const std::uint8_t> data,
                     std::uint16_t segment, std::uint16_t offset);
// Reads the file a typed name names into dest, as ReadMemoryImage; a disk failure (a missing
// file among them) throws its ProgramError.
std::optional<std::size_t> LoadMemoryImage(Disk& disk, std::string_view name,
                                           std::span<std::uint8_t> dest);

}  // namespace kv
