/*
 * Saves a page and palette as one batch of files sharing a base name, and loads them by handing
 * the format reader a callback that fetches each file from the disk.
 */
#include "pictures/full_set.h"

#include <array>
#include <string>
#include <vector>

#include "disk/disk.h"

namespace kv {

void SaveFullScreenPicture(Disk& disk, std::string_view base_name, const Pixels& page,
                           const PaletteTable& palette) {
  const std::array<std::vector<std::uint8_t>, kSetFiles> contents = FullSetFiles(page, palette);
  std::array<std::string, kSetFiles> names;
  std::array<FileToWrite, kSetFiles> files;
  // The entries only view names and contents, so both arrays have to outlive the WriteFiles call.
  for (std::size_t i = 0; i < kSetFiles; ++i) {
    names[i] = std::string(base_name) + std::string(SetExtension(i));
    files[i] = {names[i], contents[i]};
  }
  disk.WriteFiles(files, base_name);
}

std::optional<SetRefusal> LoadFullSet(Disk& disk, std::string_view base_name,
                                      std::span<float, kPaletteNumbers> palette, Pixels& page) {
  // Recovery comes first; otherwise an interrupted commit could leave old and new files mixed in
  // what is read.
  disk.RecoverSet(base_name);
  const std::string base(base_name);
  // The disk reads a file or throws: it never gives a reason of its own.
  return ReadFullSet(
      [&](std::size_t file, std::size_t max_bytes, std::string&) {
        return std::optional(disk.ReadFileBytes(base + std::string(SetExtension(file)), max_bytes));
      },
      palette, page);
}

}  // namespace kv
