/*
 * Builds memory-image files and reads them back. MemoryImageRefusal holds the checks on a file's
 * lengths, and ReadMemoryImage copies only when it returns an empty text, so the message shown and
 * the load's decision cannot differ.
 */
#include "formats/memory_image.h"

#include <algorithm>
#include <cassert>

namespace kv {

namespace {

// Low byte first: 0x1234 is stored as 34 12.
void PutWord(std::vector<std::uint8_t>& bytes, std::uint16_t word) {
  bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(word >> 8));
}

}  // namespace

std::vector<std::uint8_t> MemoryImageBytes(std::span<const std::uint8_t> data,
                                           std::uint16_t segment, std::uint16_t offset) {
  // The length field has 16 bits: 65536 bytes of data would be declared as 0.
  assert(data.size() <= kMemoryImageMaxDataBytes);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kMemoryImageHeaderBytes + data.size());
  bytes.push_back(kMemoryImageMarker);
  PutWord(bytes, segment);
  PutWord(bytes, offset);
  PutWord(bytes, static_cast<std::uint16_t>(data.size()));
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

std::optional<MemoryImageHeader> ReadMemoryImageHeader(std::span<const std::uint8_t> file) {
  if (file.size() < kMemoryImageHeaderBytes) return std::nullopt;
  const auto word = [&file](std::size_t at) {
    return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
  };
  return MemoryImageHeader{file[0], word(1), word(3), word(5)};
}

std::string MemoryImageRefusal(std::span<const std::uint8_t> file, std::size_t capacity,
                               std::string_view buffer) {
  const std::optional<MemoryImageHeader> header = ReadMemoryImageHeader(file);
  if (!header) return "shorter than the 7-byte header";
  // Tested before the file's own size, so a file that fails both tests is refused for its declared
  // length.
  if (header->length > capacity) {
    return "declared length " + std::to_string(header->length) + " is above " +
           std::string(buffer) + "'s " + std::to_string(capacity) + " bytes";
  }
  // Cannot wrap below zero, since a header was found. A 10-byte file has 3 data bytes: declaring 5
  // is refused, while declaring 2 passes and the last byte is ignored.
  const std::size_t data = file.size() - kMemoryImageHeaderBytes;
  if (data < header->length) {
    return "shorter than declared: " + std::to_string(data) + " of " +
           std::to_string(header->length) + " data bytes";
  }
  return {};
}

std::optional<std::size_t> ReadMemoryImage(std::span<const std::uint8_t> file,
                                           std::span<std::uint8_t> dest) {
  // The reason is for those who show it; the load only needs to know there is one.
  if (!MemoryImageRefusal(file, dest.size(), "the buffer").empty()) return std::nullopt;
  // The header is there for certain: a file too short for one was refused above.
  const std::size_t length = ReadMemoryImageHeader(file)->length;
  std::copy_n(file.begin() + kMemoryImageHeaderBytes, length, dest.begin());
  return length;
}

}  // namespace kv
