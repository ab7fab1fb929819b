/*
 * Small helpers over the FileSystem interface that saving and recovery build on: turning system
 * errors into faults, splitting and joining paths, and reading with a bound. Identity checks
 * compare the device and inode of an open handle with those its name has now, since a name can
 * change hands while a file is open. OpenUnheld joins such a check with a lock, and on success the
 * caller owns the handle.
 */
#include "disk/disk_io.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <random>

#include "disk/disk.h"

namespace kv::disk_io {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kReadChunkBytes = std::size_t{64} * 1024;
}  // namespace

std::error_code Errc(std::errc error) { return std::make_error_code(error); }

Fault SystemFault(std::error_code error) {
  return {error, DiskErrorNumber(error), error.message(), 0};
}

Fault CreateFault(std::error_code error) {
  Fault fault = SystemFault(error);
  // Other errors are reported under one number, while error and reason keep what the system said.
  if (fault.number != ErrorNumber::kDiskFull && fault.number != ErrorNumber::kPathNotFound) {
    fault.number = ErrorNumber::kPathFileAccessError;
  }
  return fault;
}

std::string FolderOf(const std::string& path) {
  const std::string folder = fs::path(path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

std::string FileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

std::string Beside(const std::string& path, const std::string& name) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? name : (folder / name).string();
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool StatNamed(FileSystem& files, const std::string& path, FileInfo& info) {
  return !files.Stat(path, false, info) && info.kind != FileKind::kNone;
}

bool Exists(FileSystem& files, const std::string& path) {
  FileInfo info;
  return StatNamed(files, path, info);
}

bool StillAt(FileSystem& files, const std::string& path, Handle handle) {
  FileInfo opened;
  FileInfo named;
  return !files.StatOpen(handle, opened) && StatNamed(files, path, named) &&
         IdOf(named) == IdOf(opened);
}

bool FolderId(FileSystem& files, const std::string& folder, FileId& id) {
  FileInfo info;
  if (files.Stat(folder, true, info) || info.kind != FileKind::kFolder) return false;
  id = IdOf(info);
  return true;
}

std::error_code ReadAll(FileSystem& files, Handle handle, std::size_t max_bytes,
                        std::vector<std::uint8_t>& bytes, bool& longer) {
  bytes.clear();
  longer = false;
  for (;;) {
    const std::size_t start = bytes.size();
    // One byte past the limit tells a longer file from one of exactly max_bytes.
    const std::size_t chunk = std::min(kReadChunkBytes, max_bytes + 1 - start);
    // With a limit of 65536 the first read asks for 65536 bytes and the next for 1; if that byte
    // arrives, the result is cut back and longer is set. start never exceeds max_bytes here, so
    // the chunk is at least 1 and got == 0 means the end.
    bytes.resize(start + chunk);
    std::size_t got = 0;
    if (const std::error_code error = files.Read(handle, std::span(bytes).subspan(start), got)) {
      bytes.resize(start);
      return error;
    }
    bytes.resize(start + got);
    if (got == 0) return {};
    if (bytes.size() > max_bytes) {
      bytes.resize(max_bytes);
      longer = true;
      return {};
    }
  }
}

std::size_t ReadLimit(std::uint64_t size) {
  // One below the largest size_t, because ReadAll adds 1 to its limit, which would otherwise wrap
  // to 0.
  constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max() - 1;
  return size < kMost ? static_cast<std::size_t>(size) : kMost;
}

bool OpenUnheld(FileSystem& files, const std::string& path, Handle& handle) {
  FileInfo opened;
  if (files.OpenRead(path, handle, opened)) return false;
  FileInfo now;
  // The name is looked up only once the lock is held; checked earlier, it could still be removed
  // or replaced before the lock was taken.
  if (opened.kind == FileKind::kRegular && !files.Lock(handle, false) &&
      StatNamed(files, path, now) && IdOf(now) == IdOf(opened)) {
    return true;
  }
  files.Close(handle);
  handle = -1;
  return false;
}

std::uint32_t Nonce() {
  // Seeded once, at the first call; later calls only advance the generator.
  static std::minstd_rand generator = [] {
    auto seed =
        static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      seed ^= std::random_device{}();
    } catch (...) {
      // The clock alone is seed enough where no random device exists: the names need only
      // differ, and the disk creates them exclusively.
    }
    return std::minstd_rand(seed);
  }();
  return static_cast<std::uint32_t>(generator());
}

}  // namespace kv::disk_io
