/*
 * Joins the picture formats to the disk: bytes are built before a write and checked after a read.
 */
#include "pictures/partial_picture.h"

#include <vector>

#include "disk/disk.h"
#include "formats/memory_image.h"

namespace kv {

void SavePartialPicture(Disk& disk, std::string_view name,
                        std::span<const std::uint8_t> capture_buffer) {
  disk.WriteFileBytes(name, PartialPictureBytes(capture_buffer));
}

std::optional<std::size_t> LoadMemoryImage(Disk& disk, std::string_view name,
                                           std::span<std::uint8_t> dest) {
  // A longer file is cut at the limit, not refused.
  const std::vector<std::uint8_t> file = disk.ReadFileBytes(name, kMemoryImageReadBytes);
  return ReadMemoryImage(file, dest);
}

}  // namespace kv
