#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvpic/picture.h"
#include "pictures/full_set.h"

// The program's own picture files as its loads read them and its saves write them, with the
// reason in words wherever a load would fail.
namespace kv::kvpic {

// The largest picture the partial load can place: the canvas.
inline constexpr int kCanvasWidth = 638;
inline constexpr int kCanvasHeight = 348;

struct MemoryImageHeader {
  std::uint8_t marker = 0;
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
};

// The header of a memory-image file; nullopt when the file is shorter than it.
std::optional<MemoryImageHeader> ReadHeader(std::span<const std::uint8_t> file);

// Why LoadMemoryImage would refuse a file for a buffer of capacity bytes (named what in the
// text); empty when it would read it.
std::string MemoryImageRefusal(std::span<const std::uint8_t> file, std::size_t capacity,
                               const std::string& what);

// The partial load of a file's bytes: the picture it would place, or why it would fail.
struct PartialLoad {
  std::string failure;  // empty when the program would load and place it
  bool read = false;    // the file was read into the load buffer, so width and height are known
  int width = 0;        // the first two words of the buffer
  int height = 0;
  std::size_t block_bytes = 0;
  Picture picture;  // when failure is empty
};
PartialLoad ReadPartialPicture(std::span<const std::uint8_t> file);

// Why region save could not save a rectangle of this size; empty when it could.
std::string PartialPictureRefusal(int width, int height);
// The file region save writes for a rectangle showing the picture, which it must be able to save.
std::vector<std::uint8_t> PartialPictureFile(const Picture& picture);

// The five files of a full-screen set.
struct SetNames {
  std::string base;
  std::string palette;
  std::array<std::string, 4> planes;
};
SetNames NamesOfSet(const std::string& base, const std::string& palette_name);
// Whether a name names a palette file (".plt" in any letter case), and the base name it ends.
bool IsPaletteName(const std::string& name);
std::string BaseOfPaletteName(const std::string& name);

// Why the full-screen load would refuse a plane file; empty when it would read it.
std::string PlaneRefusal(std::span<const std::uint8_t> file);

// The full-screen load of a set: palette file first, then the planes in order, the first failure
// ending it as it ends the program's load.
struct SetLoad {
  std::string failure;  // names the file; empty when the program would load the set
  std::optional<PaletteNumbers> palette;
  Picture picture;  // when failure is empty
};
SetLoad ReadFullSet(const SetNames& names);

// Why a picture of this size cannot be a full-screen set; empty when it can.
std::string FullSetRefusal(int width, int height);
// The plane files 0 to 3 and the palette file, as the full-screen save writes them.
std::array<std::vector<std::uint8_t>, 5> FullSetFiles(const Picture& picture);

}  // namespace kv::kvpic
