#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// kvpic's files are the host's own paths, not names typed at the program's prompts, so they get
// none of the program's DOS name rules.
namespace kv::kvpic {

// Nothing kvpic reads is anywhere near this; a larger file is refused rather than read.
inline constexpr std::size_t kMaxInputBytes = 64u << 20;

// The whole of a file, or nullopt with the reason it cannot be read.
std::optional<std::vector<std::uint8_t>> TryReadFile(const std::string& path, std::string& reason);
// The whole of a file; throws Failure "cannot read PATH: reason".
std::vector<std::uint8_t> ReadInputFile(const std::string& path);
// Whether something is there to be read by that name.
bool IsFile(const std::string& path);

struct OutputFile {
  std::string path;
  std::span<const std::uint8_t> bytes;
};

// Creates or replaces every file, all or none: each is written to a temporary file in its own
// folder and only when all are complete are they renamed into place. On a failure nothing of the
// new files remains and the old ones are as they were; throws Failure naming the file.
void WriteOutputFiles(std::span<const OutputFile> files);

}  // namespace kv::kvpic
