#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "disk/file_system.h"

// kvpic's files are the host's own paths, not names typed at the program's prompts, so they get
// none of the program's DOS name rules. They go through the program's disk: a file is replaced
// all or none, a symbolic link written through, a device or FIFO written straight and never
// replaced, and nothing is read but a regular file (or standard input, named "-").
namespace kv::kvpic {

// The name that stands for standard input or output.
inline constexpr std::string_view kStandardStream = "-";

// Nothing kvpic reads is anywhere near this; a larger file is refused rather than read.
inline constexpr std::size_t kMaxInputBytes = 64u << 20;

// The whole of a file, or nullopt with the reason it cannot be read.
std::optional<std::vector<std::uint8_t>> TryReadFile(const std::string& path, std::string& reason);
// The whole of a file; throws Failure "PATH: reason".
std::vector<std::uint8_t> ReadInputFile(const std::string& path);
// The start of a file as the program's loads read theirs: its first bytes, no more than a limit,
// whatever lies past them never looked at, and the size of the whole file.
struct FileStart {
  std::vector<std::uint8_t> bytes;
  std::uint64_t size = 0;
  bool Whole() const { return bytes.size() == size; }
};
// The first max_bytes bytes of a file (all of it when shorter), or nullopt with the reason it
// cannot be read. Standard input is read as TryReadFile reads it, then cut to max_bytes.
std::optional<FileStart> TryReadFileStart(const std::string& path, std::size_t max_bytes,
                                          std::string& reason);
// The same; throws Failure "PATH: reason".
FileStart ReadInputStart(const std::string& path, std::size_t max_bytes);
// Why kvpic does not read a whole file that is longer than it reads.
std::string TooLongReason();
// Whether a file (not a folder) stands at that name; standard input is none.
bool IsFile(const std::string& path);

struct OutputFile {
  std::string path;
  std::span<const std::uint8_t> bytes;
};

// Creates or replaces every file, all or none: each is written to a temporary file in its own
// folder and only when all are complete are they renamed into place, a set through its journal
// beside base. On a failure nothing of the new files remains and the old ones are as they were;
// throws Failure naming the file.
void WriteOutputFiles(std::span<const OutputFile> files, const std::string& base = {});
// Writes into the file at path itself, creating it or emptying it first, for a caller that
// created the file and reads it back through its own open handle (a file manager asking for a
// thumbnail): a new file renamed into place would leave that handle on the old, empty one.
// Nothing is synced: the file is the caller's to keep or drop. A failure leaves the file empty, so
// that no handle reads part of it as done, removes it where this call created it, and throws
// Failure naming it.
void WriteInPlace(const std::string& path, std::span<const std::uint8_t> bytes, FileSystem& files);
// One file, or standard output for "-".
void WriteOutput(const std::string& path, std::span<const std::uint8_t> bytes,
                 std::ostream& standard_output);

}  // namespace kv::kvpic
