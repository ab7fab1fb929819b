#include "kvpic/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "kvpic/failure.h"
#include "screen/disk.h"

namespace kv::kvpic {

namespace fs = std::filesystem;

namespace {

// Closes a C file when it goes out of scope, for the paths that give up early.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

std::string ErrnoText(int error) {
  return error != 0 ? std::strerror(error) : "input/output error";
}

fs::path FolderOf(const fs::path& path) {
  const fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> TryReadFile(const std::string& path, std::string& reason) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    reason = "is a folder";
    return std::nullopt;
  }
  errno = 0;
  FileHandle in(std::fopen(path.c_str(), "rb"));
  if (!in) {
    reason = ErrnoText(errno);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, in.get());
    if (bytes.size() + got > kMaxInputBytes) {
      reason = "larger than the " + std::to_string(kMaxInputBytes >> 20) + " MiB kvpic reads";
      return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(in.get())) {
    reason = ErrnoText(errno);
    return std::nullopt;
  }
  return bytes;
}

std::vector<std::uint8_t> ReadInputFile(const std::string& path) {
  std::string reason;
  std::optional<std::vector<std::uint8_t>> bytes = TryReadFile(path, reason);
  if (!bytes) throw Failure("cannot read " + path + ": " + reason);
  return std::move(*bytes);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

void WriteOutputFiles(std::span<const OutputFile> files) {
  std::vector<PathToWrite> paths;
  for (const OutputFile& file : files) {
    std::error_code ec;
    if (file.path.empty()) throw Failure("cannot write a file with no name");
    if (fs::is_directory(file.path, ec))
      throw Failure("cannot write " + file.path + ": is a folder");
    if (!fs::is_directory(FolderOf(file.path), ec)) {
      throw Failure("cannot write " + file.path + ": no such folder");
    }
    paths.push_back({fs::path(file.path), file.bytes});
  }
  if (const auto failure = WritePaths(paths)) {
    throw Failure("cannot write " + files[failure->index].path + ": " + failure->error.message());
  }
}

}  // namespace kv::kvpic
