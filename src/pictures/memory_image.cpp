/*
 * Builds and parses memory images in plain byte buffers, with the disk functions as thin wrappers,
 * so the format's checks all sit in ReadMemoryImage.
 */
#include "pictures/memory_image.h"

#include <algorithm>
#include <cassert>

#include "disk/disk.h"

namespace kv {

namespace {

// Low byte first: 0x1234 is appended as 0x34, 0x12.
void PutWord(std::vector<std::uint8_t>& bytes, std::uint16_t word) {
  bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(word >> 8));
}

}  // namespace

std::vector<std::uint8_t> MemoryImageBytes(std::span<const std::uint8_t> data,
                                           std::uint16_t segment, std::uint16_t offset) {
  // The length field has 16 bits: 65536 bytes of data would be declared as 0 by the cast below.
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

std::optional<std::size_t> ReadMemoryImage(std::span<const std::uint8_t> file,
                                           std::span<std::uint8_t> dest) {
  if (file.size() < kMemoryImageHeaderBytes) return std::nullopt;
  // Bytes 5 and 6 are the length, low byte first: 0x10, 0x27 give 10000.
  const std::size_t length = file[5] | (std::size_t{file[6]} << 8);
  // The subtraction cannot wrap, because the size check above ensures a whole header. Nothing is
  // copied before both limits hold, so a refusal leaves dest untouched.
  if (length > dest.size() || file.size() - kMemoryImageHeaderBytes < length) return std::nullopt;
  std::copy_n(file.begin() + kMemoryImageHeaderBytes, length, dest.begin());
  return length;
}

void SaveMemoryImage(Disk& disk, std::string_view name, std::span<const std::uint8_t> data,
                     std::uint16_t segment, std::uint16_t offset) {
  disk.WriteFileBytes(name, MemoryImageBytes(data, segment, offset));
}

std::optional<std::size_t> LoadMemoryImage(Disk& disk, std::string_view name,
                                           std::span<std::uint8_t> dest) {
  const std::vector<std::uint8_t> file = disk.ReadFileBytes(name, kMemoryImageReadBytes);
  return ReadMemoryImage(file, dest);
}

}  // namespace kv
