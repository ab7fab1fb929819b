#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

// The file system under the disk: the few calls the disk makes, behind an interface, so that the
// portable core names no system call and tests can make any of them fail. The host provides the
// real one; every failure is the system's error code.
namespace kv {

enum class FileKind {
  kNone,  // nothing by that name
  kRegular,
  kFolder,
  kSymlink,  // only from Stat with follow_links false
  kSpecial,  // a device, a FIFO or a socket
};

struct FileInfo {
  FileKind kind = FileKind::kNone;
  std::uint32_t permissions = 0;  // the nine rwx bits and the three above them
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t size = 0;
  // Which file it is: the same two numbers are the same file.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

class FileSystem {
 public:
  using Handle = int;

  virtual ~FileSystem() = default;

  // What stands at path, following symbolic links or not. A path with nothing there is no error:
  // info.kind is kNone.
  virtual std::error_code Stat(const std::string& path, bool follow_links, FileInfo& info) = 0;
  virtual std::error_code ReadLink(const std::string& path, std::string& target) = 0;
  // The names in a folder, without "." and "..", in no particular order.
  virtual std::error_code List(const std::string& folder, std::vector<std::string>& names) = 0;
  // Whether the process, as its effective ids, may write to the file.
  virtual std::error_code CheckWritable(const std::string& path) = 0;

  // Opens for reading without ever waiting (a FIFO or a device answers at once) and tells what was
  // opened, so that the caller reads only a regular file.
  virtual std::error_code OpenRead(const std::string& path, Handle& handle, FileInfo& info) = 0;
  // Creates a file that was not there, with the permissions (less the umask).
  virtual std::error_code CreateNew(const std::string& path, std::uint32_t permissions,
                                    Handle& handle) = 0;
  // Opens a file for writing from its start, creating or emptying it: for the files written as the
  // run goes and for devices and FIFOs, which are written straight.
  virtual std::error_code OpenWrite(const std::string& path, Handle& handle) = 0;
  // Reads up to bytes.size() bytes; got is 0 at the end of the file.
  virtual std::error_code Read(Handle handle, std::span<std::uint8_t> bytes, std::size_t& got) = 0;
  // Writes every byte, or fails.
  virtual std::error_code Write(Handle handle, std::span<const std::uint8_t> bytes) = 0;
  // What an open file is (its identity tells whether a name still stands for it).
  virtual std::error_code StatOpen(Handle handle, FileInfo& info) = 0;
  // Puts the file's contents on the medium.
  virtual std::error_code Sync(Handle handle) = 0;
  // Cuts an open file to size bytes; every handle on the file sees it so.
  virtual std::error_code Truncate(Handle handle, std::uint64_t size) = 0;
  // Gives an open file the owner, group and permissions of another; an owner that the process may
  // not give is no failure.
  virtual std::error_code CopyOwnership(Handle handle, const FileInfo& from) = 0;
  virtual std::error_code Close(Handle handle) = 0;

  // An advisory lock on an open file, held until it is closed or the process ends. With wait
  // false a lock another process holds fails at once (std::errc::resource_unavailable_try_again).
  virtual std::error_code Lock(Handle handle, bool wait) = 0;

  virtual std::error_code Rename(const std::string& from, const std::string& to) = 0;
  // A second name for a file, in the same folder.
  virtual std::error_code Link(const std::string& existing, const std::string& name) = 0;
  virtual std::error_code Remove(const std::string& path) = 0;
  // Puts the folder's names (created, renamed, removed) on the medium.
  virtual std::error_code SyncFolder(const std::string& folder) = 0;

  // Where the files here are only a copy of where they are kept for good (the web page keeps them
  // in the browser's storage), returns once every file written so far is kept there; a save is
  // done only then. Nothing to do where this is the medium itself.
  virtual std::error_code Persist() { return {}; }
};

}  // namespace kv
