#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "screen/errors.h"

// The PC's disk: the one place where the program's files are read and written. A name is one typed
// at a prompt: a path relative to the current directory, where a leading "c:" or "C:" names the
// current directory and "\" separates folders like "/". Failures are the program's numbered errors.
namespace kv {

// The path a typed name stands for, relative to the current directory. Throws ProgramError
// kBadFileName for a name that names no file (empty, or ending in a separator) and kPathNotFound
// for a drive other than C:.
std::filesystem::path TypedPath(std::string_view name);

// The numbered error that a failing file-system call reports.
ErrorNumber DiskErrorNumber(std::error_code error);

// The first max_bytes bytes (or fewer) of the file a typed name names. A name that does not exist
// as typed is looked up case-insensitively, folder by folder, since pictures made on DOS disks
// have upper-case names. Throws ProgramError kFileNotFound, kPathNotFound, kBadFileName or
// kPathFileAccessError.
std::vector<std::uint8_t> ReadFileBytes(std::string_view name, std::size_t max_bytes);

// One file of a set to be written: a typed name and its whole contents.
struct FileToWrite {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// Creates or replaces every file of the set, all or none: each is written to a temporary file in
// its folder first, and only when all are complete are they renamed into place; on a failure the
// temporaries are removed and the files that were there stay as they were. Throws ProgramError
// kBadFileName, kPathNotFound, kPathFileAccessError or kDiskFull.
void WriteFiles(std::span<const FileToWrite> files);
void WriteFileBytes(std::string_view name, std::span<const std::uint8_t> bytes);

// For a host whose disk is only a copy of where the files are kept (the web page keeps them in
// the browser's storage): called after every set of files WriteFiles has put in place, it returns
// once they are kept there and throws ProgramError (kDiskFull when there is no room) when they
// cannot be. Empty: nothing more to do.
void SetFilesWrittenHook(std::function<void()> hook);

// The same for files named by host paths rather than typed names, for tools that write the
// program's files: nothing is thrown, the failure names the file and the system's error.
struct PathToWrite {
  std::filesystem::path path;
  std::span<const std::uint8_t> bytes;
};
struct WriteFailure {
  std::size_t index = 0;  // the file that failed
  std::error_code error;
};
std::optional<WriteFailure> WritePaths(std::span<const PathToWrite> files);

// Checks that a file given by its own path (not a typed name) exists and can be read. Throws
// ProgramError kFileNotFound when the path is empty or nothing is there, kPathFileAccessError when
// it cannot be read.
void CheckReadable(std::string_view path);

}  // namespace kv
