#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The key with which the disk signs its journals and the names of its temporaries, so that it
// acts only on files it wrote itself: a file planted in a folder cannot be signed without it. The
// host hands it in (kept where only this user can read it); it never appears in a file of a
// folder the program writes to.
namespace kv {

inline constexpr std::size_t kDiskKeyBytes = 32;
using DiskKey = std::array<std::uint8_t, kDiskKeyBytes>;

// A key made afresh for this process, the same on every call: for hosts and tools that keep none.
// A save of this process can then be recovered only by this process.
const DiskKey& ProcessDiskKey();

}  // namespace kv
