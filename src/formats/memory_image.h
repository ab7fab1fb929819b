#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

struct MemoryImageHeader {
  std::uint8_t marker = 0;
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
};

// The bytes of a memory-image file holding data (at most kMemoryImageMaxDataBytes of it).
std::vector<std::uint8_t> MemoryImageBytes(std::span<const std::uint8_t> data,
                                           std::uint16_t segment, std::uint16_t offset);

// The header of a memory-image file; nullopt when the file is shorter than it.
std::optional<MemoryImageHeader> ReadMemoryImageHeader(std::span<const std::uint8_t> file);

// Why a load refuses a memory-image file for a buffer of capacity bytes, named buffer in the
// text: shorter than its header or than its declared length, or declaring more than the buffer
// holds. Empty when it reads the file. Marker, segment and offset are not looked at.
std::string MemoryImageRefusal(std::span<const std::uint8_t> file, std::size_t capacity,
                               std::string_view buffer);

// Copies the data of a memory-image file to the start of dest and returns its length; nullopt
// when MemoryImageRefusal refuses it for dest's size. The rest of dest is left alone.
std::optional<std::size_t> ReadMemoryImage(std::span<const std::uint8_t> file,
                                           std::span<std::uint8_t> dest);

}  // namespace kv
