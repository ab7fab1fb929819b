#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "disk/disk_key.h"
#include "disk/errors.h"
#include "disk/file_system.h"

// What the disk's two halves share: the plain file calls on the file-system seam (disk.cpp) and
// the signed commits and their recovery (journal.cpp). Not for use outside the disk.
namespace kv::disk_io {

using Handle = FileSystem::Handle;

// A failure on its way out: the system's error, the program's number, and words for a user.
struct Fault {
  std::error_code error;
  ErrorNumber number = ErrorNumber::kPathFileAccessError;
  std::string reason;
  std::size_t index = 0;
};

std::error_code Errc(std::errc error);
Fault SystemFault(std::error_code error);
// A folder that takes no new file refuses the save as a whole; only a full disk says more.
Fault CreateFault(std::error_code error);

// Which file or folder it is: equal numbers are the same one.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};
inline FileId IdOf(const FileInfo& info) { return {info.device, info.inode}; }

// Closes a handle when it goes out of scope; a process that stops closes its files too.
class OpenFile {
 public:
  OpenFile(FileSystem& files, Handle handle) : files_(files), handle_(handle) {}
  ~OpenFile() { Close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  std::error_code Close() {
    if (handle_ < 0) return {};
    const Handle handle = std::exchange(handle_, -1);
    return files_.Close(handle);
  }

 private:
  FileSystem& files_;
  Handle handle_;
};

std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);
// A name in the folder of path; the name alone where path has no folder, as typed names mostly do.
std::string Beside(const std::string& path, const std::string& name);
std::span<const std::uint8_t> AsBytes(std::string_view text);

// Whether anything stands at the name, and what (a link itself, not its target).
bool Exists(FileSystem& files, const std::string& path);
bool StatNamed(FileSystem& files, const std::string& path, FileInfo& info);
// Whether the open file still stands at path.
bool StillAt(FileSystem& files, const std::string& path, Handle handle);
// The identity of the folder at path, following links; false when it is no folder.
bool FolderId(FileSystem& files, const std::string& folder, FileId& id);

// Reads an open file to its end or to max_bytes; longer tells that more was there.
std::error_code ReadAll(FileSystem& files, Handle handle, std::size_t max_bytes,
                        std::vector<std::uint8_t>& bytes, bool& longer);
// A file's size as a length in memory, where memory may be smaller than files (32-bit builds).
std::size_t ReadLimit(std::uint64_t size);

// Opens a regular file and takes its lock without waiting: false when a running program holds
// it, or when the name no longer stands for the file opened (the commit that held the lock may
// have ended and removed it meanwhile). The lock lasts until the handle is closed.
bool OpenUnheld(FileSystem& files, const std::string& path, Handle& handle);

// A fresh random number for the names of the disk's own files.
std::uint32_t Nonce();

// Where a file of a save goes, as what stands at its name says.
struct Target {
  std::string name;  // as given
  std::string real;  // after following symbolic links: the file that gets the new content
  FileInfo existing;
  FileId folder;          // the folder of real
  bool straight = false;  // a device or FIFO, written as it is
};

}  // namespace kv::disk_io
