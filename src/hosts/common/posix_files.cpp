/*
 * Implements the file operations of PosixFileSystem as thin wrappers over system calls, with a
 * file descriptor as the Handle. Success is an empty error_code; failures are mostly errno wrapped
 * by LastError, which must be read before another call can change it. A handle from OpenRead,
 * CreateNew or OpenWrite belongs to the caller, who passes it on to the calls that take one and
 * ends with Close.
 */
#include "hosts/common/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv {

namespace {

// EIO stands in when errno is 0, since a code of 0 would read as success.
std::error_code LastError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = FileKind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FileKind::kFolder;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = FileKind::kSymlink;
  } else {
    info.kind = FileKind::kSpecial;
  }
  // 07777 keeps the set-user-ID, set-group-ID and sticky bits besides the nine permission bits;
  // CopyOwnership later applies only the nine.
  info.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
  info.owner = static_cast<std::uint32_t>(st.st_uid);
  info.group = static_cast<std::uint32_t>(st.st_gid);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  return info;
}

}  // namespace

std::error_code PosixFileSystem::Stat(const std::string& path, bool follow_links, FileInfo& info) {
  struct stat st {};
  const int result = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (result != 0) {
    info = FileInfo{};
    // A name with nothing there is an answer, not a failure; a folder missing on the way is not.
    if (errno == ENOENT) return {};
    return LastError();
  }
  info = InfoOf(st);
  return {};
}

std::error_code PosixFileSystem::ReadLink(const std::string& path, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t got = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (got < 0) return LastError();
    // readlink cuts a long target silently and adds no terminator, so a full buffer may hold only
    // part of it. A target of 255 bytes is taken at once; one of 256 is read again with 512.
    if (static_cast<std::size_t>(got) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(got));
      target = std::move(buffer);
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::error_code PosixFileSystem::List(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return LastError();
  // readdir returns null both at the end and on failure; only errno tells them apart, so it must
  // start at 0.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // Taken before closedir, which may change errno. After a failure, names holds the entries read
  // so far.
  const std::error_code error = errno != 0 ? LastError() : std::error_code{};
  ::closedir(dir);
  return error;
}

std::error_code PosixFileSystem::CheckWritable(const std::string& path) {
  // The effective ids, as the kernel would judge an open for writing (root passes a 0444 file).
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return LastError();
  return {};
}

std::error_code PosixFileSystem::OpenRead(const std::string& path, Handle& handle, FileInfo& info) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The caller can then judge by info.kind what was
  // opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return LastError();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const std::error_code error = LastError();
    ::close(fd);
    return error;
  }
  // Taken from the descriptor, so it describes the file actually opened even if the name has since
  // been given to another.
  info = InfoOf(st);
  handle = fd;
  return {};
}

std::error_code PosixFileSystem::CreateNew(const std::string& path, std::uint32_t permissions,
                                           Handle& handle) {
  // O_EXCL makes this fail when the name exists, even as a dangling symlink. The umask may remove
  // some of the permissions asked for.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        static_cast<mode_t>(permissions));
  if (fd < 0) return LastError();
  handle = fd;
  return {};
}

std::error_code PosixFileSystem::OpenWrite(const std::string& path, Handle& handle) {
  // 0666 lets the umask decide, as for any other file the user writes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return LastError();
  handle = fd;
  return {};
}

// One successful read, which may fill only part of bytes; for a non-empty span, got = 0 means the
// end of the file.
std::error_code PosixFileSystem::Read(Handle handle, std::span<std::uint8_t> bytes,
                                      std::size_t& got) {
  for (;;) {
    const ssize_t n = ::read(handle, bytes.data(), bytes.size());
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return LastError();
  }
}

std::error_code PosixFileSystem::Write(Handle handle, std::span<const std::uint8_t> bytes) {
  // write may take only part: if 5000 of 8192 bytes go, the next round offers the remaining 3192.
  // After an error, some bytes may already be in the file.
  while (!bytes.empty()) {
    const ssize_t n = ::write(handle, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    // A write that takes nothing is the medium running full.
    if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code PosixFileSystem::StatOpen(Handle handle, FileInfo& info) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return LastError();
  info = InfoOf(st);
  return {};
}

std::error_code PosixFileSystem::Sync(Handle handle) {
  if (::fsync(handle) != 0) return LastError();
  return {};
}

std::error_code PosixFileSystem::Truncate(Handle handle, std::uint64_t size) {
  if (::ftruncate(handle, static_cast<off_t>(size)) != 0) return LastError();
  return {};
}

std::error_code PosixFileSystem::CopyOwnership(Handle handle, const FileInfo& from) {
  // Only root may give a file away; anyone else keeps the file as theirs.
  if (::fchown(handle, static_cast<uid_t>(from.owner), static_cast<gid_t>(from.group)) != 0 &&
      errno != EPERM) {
    return LastError();
  }
  // Runs even when the owner could not be changed. Unlike the mode given to CreateNew, this one is
  // not reduced by the umask.
  if (::fchmod(handle, static_cast<mode_t>(from.permissions & 0777)) != 0) return LastError();
  return {};
}

std::error_code PosixFileSystem::Close(Handle handle) {
  // Linux releases the descriptor even when close is interrupted, so EINTR counts as closed; a
  // second close could hit a descriptor just opened by another thread.
  if (::close(handle) != 0 && errno != EINTR) return LastError();
  return {};
}

// Without wait, a lock held elsewhere returns resource_unavailable_try_again at once. The lock
// belongs to the open file and goes when its last descriptor is closed.
std::error_code PosixFileSystem::Lock(Handle handle, bool wait) {
  for (;;) {
    if (::flock(handle, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      return std::make_error_code(std::errc::resource_unavailable_try_again);
    return LastError();
  }
}

// Replaces an existing file at the new name in one step; both names must be on the same file
// system.
std::error_code PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return LastError();
  return {};
}

// Fails when name already exists, so unlike Rename it cannot replace a file.
std::error_code PosixFileSystem::Link(const std::string& existing, const std::string& name) {
  if (::link(existing.c_str(), name.c_str()) != 0) return LastError();
  return {};
}

std::error_code PosixFileSystem::Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return LastError();
  return {};
}

// Makes names changed by creating, renaming, linking or removing durable; Sync on a file does not
// promise that for its folder entry.
std::error_code PosixFileSystem::SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  std::error_code error;
  // Some file systems cannot sync a folder at all; they keep no names that a sync would save.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = LastError();
  ::close(fd);
  return error;
}

// Built on the first call and shared by all callers until the program exits.
FileSystem& SystemFiles() {
  static PosixFileSystem files;
  return files;
}

}  // namespace kv
