#pragma once

#include "disk/file_system.h"

namespace kv {

// The file system of a POSIX system (Linux, and emscripten's in the browser), as the hosts hand it
// to the screen.
class PosixFileSystem : public FileSystem {
 public:
  std::error_code Stat(const std::string& path, bool follow_links, FileInfo& info) override;
  std::error_code ReadLink(const std::string& path, std::string& target) override;
  std::error_code List(const std::string& folder, std::vector<std::string>& names) override;
  std::error_code CheckWritable(const std::string& path) override;
  std::error_code OpenRead(const std::string& path, Handle& handle, FileInfo& info) override;
  std::error_code CreateNew(const std::string& path, std::uint32_t permissions,
                            Handle& handle) override;
  std::error_code OpenWrite(const std::string& path, Handle& handle) override;
  std::error_code Read(Handle handle, std::span<std::uint8_t> bytes, std::size_t& got) override;
  std::error_code Write(Handle handle, std::span<const std::uint8_t> bytes) override;
  std::error_code StatOpen(Handle handle, FileInfo& info) override;
  std::error_code Sync(Handle handle) override;
  std::error_code Truncate(Handle handle, std::uint64_t size) override;
  std::error_code CopyOwnership(Handle handle, const FileInfo& from) override;
  std::error_code Close(Handle handle) override;
  std::error_code Lock(Handle handle, bool wait) override;
  std::error_code Rename(const std::string& from, const std::string& to) override;
  std::error_code Link(const std::string& existing, const std::string& name) override;
  std::error_code Remove(const std::string& path) override;
  std::error_code SyncFolder(const std::string& folder) override;
};

// The one the window and headless hosts and kvpic share (the web host keeps a subclass of its
// own): it holds no state.
FileSystem& SystemFiles();

}  // namespace kv
