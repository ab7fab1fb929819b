#include "kvpic/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <utility>

#include "kvpic/failure.h"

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

std::string UnusedSuffix() {
  static std::minstd_rand generator = [] {
    std::random_device device;
    return std::minstd_rand(device());
  }();
  char text[24];
  std::snprintf(text, sizeof text, ".kvpic-%08x", static_cast<unsigned>(generator()));
  return text;
}

void Remove(const fs::path& path) {
  std::error_code ec;
  if (!path.empty()) fs::remove(path, ec);
}

// One file of a set on its way: where it goes, its temporary copy, the old file kept meanwhile.
struct Pending {
  fs::path target;
  fs::path temporary;
  fs::path backup;
  bool placed = false;
};

// Writes the bytes to a new temporary file beside the target; returns the reason it failed.
std::string WriteTemporary(Pending& file, std::span<const std::uint8_t> bytes) {
  FileHandle out;
  for (int attempt = 0; attempt < 16 && !out; ++attempt) {
    const fs::path candidate = file.target.string() + UnusedSuffix() + ".tmp";
    errno = 0;
    // "x": created here and now, never an existing file opened by chance.
    out.reset(std::fopen(candidate.c_str(), "wbx"));
    if (out) file.temporary = candidate;
    if (!out && errno != EEXIST) return ErrnoText(errno);
  }
  if (!out) return ErrnoText(EEXIST);
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size() &&
                       std::fflush(out.get()) == 0;
  const int write_error = errno;
  const bool closed = std::fclose(out.release()) == 0;
  if (!written) return ErrnoText(write_error);
  if (!closed) return ErrnoText(errno);
  return {};
}

void RollBack(std::vector<Pending>& files) {
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    std::error_code ec;
    if (file->placed) {
      if (!file->backup.empty()) {
        fs::rename(file->backup, file->target, ec);
        if (!ec) file->backup.clear();
      } else {
        fs::remove(file->target, ec);
      }
    }
    Remove(file->backup);
  }
}

// Renames every temporary file into place; returns the index and reason of a failure, after which
// the targets are as they were.
std::optional<std::pair<std::size_t, std::string>> PlaceAll(std::vector<Pending>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    Pending& file = files[i];
    std::error_code ec;
    // A later rename may still fail, so an old file is kept as a second link until the whole set
    // is in place; the last file needs none.
    if (i + 1 < files.size() && fs::exists(fs::symlink_status(file.target, ec))) {
      file.backup = file.target.string() + UnusedSuffix() + ".bak";
      fs::create_hard_link(file.target, file.backup, ec);
      if (ec) {
        ec.clear();
        fs::copy_file(file.target, file.backup, ec);
      }
      if (ec) {
        Remove(file.backup);
        file.backup.clear();
        RollBack(files);
        return std::make_pair(i, ec.message());
      }
    }
    fs::rename(file.temporary, file.target, ec);
    if (ec) {
      RollBack(files);
      return std::make_pair(i, ec.message());
    }
    file.temporary.clear();
    file.placed = true;
  }
  for (Pending& file : files) Remove(file.backup);
  return std::nullopt;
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
  std::vector<Pending> pending;
  for (const OutputFile& file : files) {
    std::error_code ec;
    if (file.path.empty()) throw Failure("cannot write a file with no name");
    if (fs::is_directory(file.path, ec))
      throw Failure("cannot write " + file.path + ": is a folder");
    if (!fs::is_directory(FolderOf(file.path), ec)) {
      throw Failure("cannot write " + file.path + ": no such folder");
    }
    pending.push_back({fs::path(file.path), {}, {}, false});
  }
  std::string reason;
  std::size_t failed = 0;
  while (failed < files.size() && reason.empty()) {
    reason = WriteTemporary(pending[failed], files[failed].bytes);
    if (reason.empty()) ++failed;
  }
  if (reason.empty()) {
    if (const auto placing = PlaceAll(pending)) {
      failed = placing->first;
      reason = placing->second;
    }
  }
  if (!reason.empty()) {
    for (const Pending& file : pending) Remove(file.temporary);
    throw Failure("cannot write " + files[failed].path + ": " + reason);
  }
}

}  // namespace kv::kvpic
