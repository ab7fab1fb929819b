#include "kvpic/files.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include "disk/disk.h"
#include "hosts/common/posix_files.h"
#include "hosts/native/disk_key_file.h"
#include "kvpic/failure.h"

namespace kv::kvpic {

namespace {

// Reads, and writes of one file, which need no journal, go through a disk with a key of this
// process's own: the user's state is never touched by them, so the thumbnailer, which file
// managers run on every picture they show, changes nothing but its thumbnail.
Disk& OwnKeyDisk() {
  static Disk disk(SystemFiles());
  return disk;
}

// A set is signed with the user's key, as the program signs its own, so that the program's next
// start or load can finish a save of kvpic's that was cut short.
Disk& UserKeyDisk() {
  static Disk disk(SystemFiles(), UserDiskKey("kvpic"));
  return disk;
}

std::optional<std::vector<std::uint8_t>> ReadStandardInput(std::string& reason) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
    if (bytes.size() + got > kMaxInputBytes) {
      reason = TooLongReason();
      return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(stdin)) {
    reason = "cannot be read";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> TryReadFile(const std::string& path, std::string& reason) {
  if (path == kStandardStream) return ReadStandardInput(reason);
  ReadResult read = OwnKeyDisk().ReadPath(path, kMaxInputBytes);
  if (read.failure) {
    reason = read.failure->reason;
    return std::nullopt;
  }
  return std::move(read.bytes);
}

std::string TooLongReason() {
  return "larger than the " + std::to_string(kMaxInputBytes >> 20) + " MiB kvpic reads";
}

// The disk reads a host path whole or not at all; the loads read the start of a file of any
// length, so this reads as they do, with the disk's checks: only a regular file, never waiting.
std::optional<FileStart> TryReadFileStart(const std::string& path, std::size_t max_bytes,
                                          std::string& reason) {
  if (path == kStandardStream) {
    std::optional<std::vector<std::uint8_t>> bytes = ReadStandardInput(reason);
    if (!bytes) return std::nullopt;
    FileStart start{std::move(*bytes), 0};
    start.size = start.bytes.size();
    if (start.bytes.size() > max_bytes) start.bytes.resize(max_bytes);
    return start;
  }
  constexpr std::string_view kNotAFile = "is a device, FIFO or socket, not a file";
  FileSystem& files = SystemFiles();
  FileInfo info;
  if (const std::error_code error = files.Stat(path, true, info)) {
    reason = error.message();
    return std::nullopt;
  }
  if (info.kind != FileKind::kRegular) {
    reason = info.kind == FileKind::kNone
                 ? std::make_error_code(std::errc::no_such_file_or_directory).message()
             : info.kind == FileKind::kFolder ? "is a folder"
                                              : std::string(kNotAFile);
    return std::nullopt;
  }
  FileSystem::Handle handle = -1;
  if (const std::error_code error = files.OpenRead(path, handle, info)) {
    reason = error.message();
    return std::nullopt;
  }
  FileStart start;
  std::error_code error;
  if (info.kind != FileKind::kRegular) {
    reason = kNotAFile;
  } else {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(info.size, max_bytes));
    start.size = info.size;
    start.bytes.resize(wanted);
    std::size_t filled = 0;
    while (filled < wanted) {
      std::size_t got = 0;
      error = files.Read(handle, std::span(start.bytes).subspan(filled), got);
      if (error || got == 0) break;
      filled += got;
    }
    if (error) reason = error.message();
    // A file cut shorter while it was read ends where the read ended.
    if (filled < wanted) {
      start.bytes.resize(filled);
      start.size = filled;
    }
  }
  files.Close(handle);
  if (!reason.empty()) return std::nullopt;
  return start;
}

FileStart ReadInputStart(const std::string& path, std::size_t max_bytes) {
  std::string reason;
  std::optional<FileStart> start = TryReadFileStart(path, max_bytes, reason);
  if (!start) throw Failure(path, reason);
  return std::move(*start);
}

std::vector<std::uint8_t> ReadInputFile(const std::string& path) {
  std::string reason;
  std::optional<std::vector<std::uint8_t>> bytes = TryReadFile(path, reason);
  if (!bytes) throw Failure(path, reason);
  return std::move(*bytes);
}

bool IsFile(const std::string& path) {
  if (path == kStandardStream) return false;
  const FileKind kind = OwnKeyDisk().KindOf(path);
  return kind != FileKind::kNone && kind != FileKind::kFolder;
}

void WriteOutputFiles(std::span<const OutputFile> files, const std::string& base) {
  std::vector<PathToWrite> paths;
  for (const OutputFile& file : files) paths.push_back({file.path, file.bytes});
  Disk& disk = files.size() > 1 ? UserKeyDisk() : OwnKeyDisk();
  if (const auto failure = disk.WritePaths(paths, base)) {
    const std::string name =
        failure->index < files.size() ? files[failure->index].path : std::string("kvpic");
    throw Failure(name.empty() ? std::string("\"\"") : name, failure->reason);
  }
}

void WriteInPlace(const std::string& path, std::span<const std::uint8_t> bytes, FileSystem& files) {
  FileSystem::Handle handle = -1;
  bool created = true;
  std::error_code error = files.CreateNew(path, 0666, handle);
  if (error == std::errc::file_exists) {
    created = false;
    error = files.OpenWrite(path, handle);
  }
  if (error) throw Failure(path, error.message());
  error = files.Write(handle, bytes);
  if (error) files.Truncate(handle, 0);
  if (const std::error_code closed = files.Close(handle); closed && !error) {
    // What a failed close kept is not known, so the file is emptied again by its name.
    error = closed;
    FileSystem::Handle again = -1;
    if (!files.OpenWrite(path, again)) files.Close(again);
  }
  if (error) {
    if (created) files.Remove(path);
    throw Failure(path, error.message());
  }
}

void WriteOutput(const std::string& path, std::span<const std::uint8_t> bytes,
                 std::ostream& standard_output) {
  if (path == kStandardStream) {
    standard_output.write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<std::streamsize>(bytes.size()));
    standard_output.flush();
    if (!standard_output) throw Failure(path, "standard output cannot be written");
    return;
  }
  const OutputFile file{path, bytes};
  WriteOutputFiles(std::span(&file, 1));
}

}  // namespace kv::kvpic
