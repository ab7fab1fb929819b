#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The palette file (.plt) of a full screen picture: 16 numbers in text.
namespace kv {

inline constexpr std::string_view kPaletteExtension = ".plt";
inline constexpr std::size_t kPaletteNumbers = 16;
// A palette file is 48 bytes as the program writes it; the load reads no more than this of one.
inline constexpr std::size_t kPaletteReadBytes = std::size_t{1} << 20;

// The palette table kept by the saving tool and by the load: 101 reals, the first 16 in the file.
using PaletteTable = std::array<float, 101>;
using PaletteNumbers = std::array<float, kPaletteNumbers>;

// The palette file of the first 16 entries: each in compact decimal form, then CR LF.
std::string PaletteText(const PaletteTable& palette);
// The 16 numbers of a palette file, or nullopt when it ends before the 16th (or holds a number no
// single-precision real can hold). A number ends at a comma, a blank, CR or LF; blanks and line
// ends before it are skipped; its text is read as TextToNumber reads it.
std::optional<PaletteNumbers> ReadPalette(std::span<const std::uint8_t> text);
// Why the load refuses a palette file that ReadPalette gives no numbers for.
inline constexpr std::string_view kPaletteRefusal = "ends before its 16th number";

}  // namespace kv
