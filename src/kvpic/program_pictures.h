#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/full_set.h"
#include "formats/partial_picture.h"
#include "kvpic/picture.h"

// The program's own picture files as pictures: what its loads place and show, and the files its
// saves write. Whether a load takes a file, and why not, is the format's own rule
// (src/formats/), the one the program's loads follow.
namespace kv::kvpic {

// The picture the partial load places of a partial picture it takes (refusal empty).
Picture PlacedPicture(const PartialPicture& load);

// The file region save writes for a rectangle showing the picture, which it must be able to save
// (RegionSaveRefusal empty).
std::vector<std::uint8_t> PartialPictureFile(const Picture& picture);

// The five files of a full-screen set.
struct SetNames {
  std::string base;
  std::string palette;
  std::array<std::string, 4> planes;
  // By the format's numbering of the files of a set.
  const std::string& File(std::size_t file) const;
};
SetNames NamesOfSet(const std::string& base, const std::string& palette_name);
// Whether a name names a palette file (".plt" in any letter case), and the base name it ends.
bool IsPaletteName(const std::string& name);
std::string BaseOfPaletteName(const std::string& name);

// The full-screen load of a set as it stands, by the load's own reading: the first failure ends
// it as it ends the program's load.
struct SetLoad {
  std::string failure;  // names the file; empty when the program would load the set
  std::optional<PaletteNumbers> palette;
  Picture picture;  // when failure is empty
};
SetLoad ReadFullSet(const SetNames& names);

// Why a picture of this size cannot be a full-screen set; empty when it can.
std::string FullSetRefusal(int width, int height);
// The plane files 0 to 3 and the palette file, as the full-screen save writes them.
std::array<std::vector<std::uint8_t>, kSetFiles> FullSetFiles(const Picture& picture);

}  // namespace kv::kvpic
