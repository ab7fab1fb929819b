#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "disk/file_system.h"
#include "hosts/common/posix_files.h"

namespace kv::testing {

// What a FaultyFiles fails or counts.
enum class FileOp {
  kStat,
  kReadLink,
  kList,
  kCheckWritable,
  kOpenRead,
  kCreateNew,
  kOpenWrite,
  kRead,
  kWrite,
  kSync,
  kTruncate,
  kCopyOwnership,
  kClose,
  kLock,
  kRename,
  kLink,
  kRemove,
  kSyncFolder,
};

// The process stopping at once, as a kill would stop it: thrown out of the file system and
// through the disk, which must not tidy up on its way out.
struct ProcessStopped {};

// The real file system with failures where a test wants them, whoever runs the test: a refusal
// that permissions would give (and root would not get), a full disk, a failing fsync or rename,
// or the process stopping after a given number of steps that change the disk.
class FaultyFiles final : public FileSystem {
 public:
  struct Rule {
    FileOp op;
    std::error_code error;
    int nth = 0;                // fail only the nth such call (1 is the first); 0 every one
    std::string path_contains;  // only calls whose path contains this
    int seen = 0;
  };

  void Fail(FileOp op, std::errc error, int nth = 0, std::string path_contains = {}) {
    rules.push_back({op, std::make_error_code(error), nth, std::move(path_contains), 0});
  }

  std::vector<Rule> rules;
  // Writes stop with "no space" once this many bytes have been written in all.
  std::optional<std::size_t> disk_full_after_bytes;
  std::size_t bytes_written = 0;
  // The process stops right after this many steps that change the disk.
  std::optional<int> stop_after_steps;
  // Runs after each step that changes the disk, as another program would between them.
  std::function<void(int step)> after_step;
  int steps = 0;

  std::error_code Stat(const std::string& path, bool follow_links, FileInfo& info) override {
    if (auto error = Check(FileOp::kStat, path)) return *error;
    return real_.Stat(path, follow_links, info);
  }
  std::error_code ReadLink(const std::string& path, std::string& target) override {
    if (auto error = Check(FileOp::kReadLink, path)) return *error;
    return real_.ReadLink(path, target);
  }
  std::error_code List(const std::string& folder, std::vector<std::string>& names) override {
    if (auto error = Check(FileOp::kList, folder)) return *error;
    return real_.List(folder, names);
  }
  std::error_code CheckWritable(const std::string& path) override {
    if (auto error = Check(FileOp::kCheckWritable, path)) return *error;
    return real_.CheckWritable(path);
  }
  std::error_code OpenRead(const std::string& path, Handle& handle, FileInfo& info) override {
    if (auto error = Check(FileOp::kOpenRead, path)) return *error;
    return real_.OpenRead(path, handle, info);
  }
  std::error_code CreateNew(const std::string& path, std::uint32_t permissions,
                            Handle& handle) override {
    if (auto error = Check(FileOp::kCreateNew, path)) return *error;
    return Step(real_.CreateNew(path, permissions, handle));
  }
  std::error_code OpenWrite(const std::string& path, Handle& handle) override {
    if (auto error = Check(FileOp::kOpenWrite, path)) return *error;
    return Step(real_.OpenWrite(path, handle));
  }
  std::error_code Read(Handle handle, std::span<std::uint8_t> bytes, std::size_t& got) override {
    if (auto error = Check(FileOp::kRead, {})) return *error;
    return real_.Read(handle, bytes, got);
  }
  std::error_code Write(Handle handle, std::span<const std::uint8_t> bytes) override {
    if (auto error = Check(FileOp::kWrite, {})) return *error;
    if (disk_full_after_bytes) {
      const std::size_t room =
          bytes_written >= *disk_full_after_bytes ? 0 : *disk_full_after_bytes - bytes_written;
      if (bytes.size() > room) {
        real_.Write(handle, bytes.first(room));
        bytes_written += room;
        return Step(std::make_error_code(std::errc::no_space_on_device));
      }
    }
    bytes_written += bytes.size();
    return Step(real_.Write(handle, bytes));
  }
  std::error_code StatOpen(Handle handle, FileInfo& info) override {
    return real_.StatOpen(handle, info);
  }
  std::error_code Sync(Handle handle) override {
    if (auto error = Check(FileOp::kSync, {})) return *error;
    return Step(real_.Sync(handle));
  }
  std::error_code Truncate(Handle handle, std::uint64_t size) override {
    if (auto error = Check(FileOp::kTruncate, {})) return *error;
    return Step(real_.Truncate(handle, size));
  }
  std::error_code CopyOwnership(Handle handle, const FileInfo& from) override {
    if (auto error = Check(FileOp::kCopyOwnership, {})) return *error;
    return Step(real_.CopyOwnership(handle, from));
  }
  std::error_code Close(Handle handle) override {
    // A stopped process closes its files too, so closing never fails or stops here.
    return real_.Close(handle);
  }
  std::error_code Lock(Handle handle, bool wait) override {
    if (auto error = Check(FileOp::kLock, {})) return *error;
    return real_.Lock(handle, wait);
  }
  std::error_code Rename(const std::string& from, const std::string& to) override {
    if (auto error = Check(FileOp::kRename, to)) return *error;
    return Step(real_.Rename(from, to));
  }
  std::error_code Link(const std::string& existing, const std::string& name) override {
    if (auto error = Check(FileOp::kLink, name)) return *error;
    return Step(real_.Link(existing, name));
  }
  std::error_code Remove(const std::string& path) override {
    if (auto error = Check(FileOp::kRemove, path)) return *error;
    return Step(real_.Remove(path));
  }
  std::error_code SyncFolder(const std::string& folder) override {
    if (auto error = Check(FileOp::kSyncFolder, folder)) return *error;
    return Step(real_.SyncFolder(folder));
  }

 private:
  std::optional<std::error_code> Check(FileOp op, const std::string& path) {
    for (Rule& rule : rules) {
      if (rule.op != op) continue;
      if (!rule.path_contains.empty() && path.find(rule.path_contains) == std::string::npos) {
        continue;
      }
      ++rule.seen;
      if (rule.nth == 0 || rule.seen == rule.nth) return rule.error;
    }
    return std::nullopt;
  }
  std::error_code Step(std::error_code result) {
    ++steps;
    if (stop_after_steps && steps >= *stop_after_steps) throw ProcessStopped{};
    if (after_step) after_step(steps);
    return result;
  }

  PosixFileSystem real_;
};

}  // namespace kv::testing
