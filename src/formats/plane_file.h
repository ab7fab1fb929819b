#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ega/page.h"

// The plane files (.0 to .3) of a full screen picture: memory images of the page's bit planes in
// display-memory order, 80 bytes a row, the leftmost pixel in bit 7, plane k = bit k of the
// colour.
namespace kv {

inline constexpr std::size_t kPlaneBytes = 28000;  // 350 rows of 80 bytes
inline constexpr std::uint16_t kDisplaySegment = 0xA000;
inline constexpr std::array<std::string_view, 4> kPlaneExtensions = {".0", ".1", ".2", ".3"};

// The four bit planes of a page, in display-memory order.
std::array<std::vector<std::uint8_t>, 4> PagePlanes(const Pixels& page);
// Writes bytes into bit plane k of a page from its start, as far as they reach; the other planes
// and the rest of plane k stay as they are.
void SetPlane(Pixels& page, int plane, std::span<const std::uint8_t> bytes);

// The plane file of a plane's bytes, as the full-screen save writes it.
std::vector<std::uint8_t> PlaneFileBytes(std::span<const std::uint8_t> plane);
// Why the full-screen load refuses a plane file: no memory image of at most kPlaneBytes of data.
// Empty when it reads it.
std::string PlaneRefusal(std::span<const std::uint8_t> file);
// Reads a plane file into plane k of a page; false, leaving the page alone, when PlaneRefusal
// refuses it.
bool ReadPlane(std::span<const std::uint8_t> file, int plane, Pixels& page);

}  // namespace kv
