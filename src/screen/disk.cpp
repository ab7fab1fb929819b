#include "screen/disk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "screen/cp437.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;

std::function<void()>& FilesWrittenHook() {
  static std::function<void()> hook;
  return hook;
}

[[noreturn]] void Fail(ErrorNumber number) { throw ProgramError(number, "disk"); }

// The error a failed stream reported through errno, or the given one when it said nothing.
ErrorNumber StreamErrorNumber(int saved_errno, ErrorNumber otherwise) {
  if (saved_errno == 0) return otherwise;
  return DiskErrorNumber(std::error_code(saved_errno, std::generic_category()));
}

bool IsAsciiLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

char AsciiLower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

fs::path FolderOf(const fs::path& path) {
  const fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// The entry of a folder whose name equals the given one but for letter case; of several, the
// first in name order, so that the choice does not depend on the order the folder lists them in.
std::optional<fs::path> MatchInFolder(const fs::path& folder, const fs::path& name) {
  const std::string wanted = name.string();
  std::optional<std::string> best;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (SameIgnoringCase(candidate, wanted) && (!best || candidate < *best)) best = candidate;
  }
  if (!best) return std::nullopt;
  return fs::path(*best);
}

// The path with every part that does not exist as typed replaced by an entry of its folder that
// differs only in letter case, where there is one; the last part only when last_too.
fs::path FindIgnoringCase(const fs::path& typed, bool last_too) {
  std::error_code ec;
  if (fs::exists(typed, ec)) return typed;
  fs::path found;
  for (auto part = typed.begin(); part != typed.end(); ++part) {
    fs::path next = found / *part;
    const bool last = std::next(part) == typed.end();
    if ((last_too || !last) && *part != "." && *part != ".." && !fs::exists(next, ec)) {
      if (const auto match = MatchInFolder(found.empty() ? fs::path(".") : found, *part)) {
        next = found / *match;
      }
    }
    found = std::move(next);
  }
  return found;
}

// A name in the folder for a file of our own beside the user's; the caller creates it
// exclusively and asks again when the name was taken meanwhile.
fs::path UnusedName(const fs::path& folder, std::string_view suffix) {
  static std::minstd_rand generator = [] {
    auto seed =
        static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      seed ^= std::random_device{}();
    } catch (...) {
      // The clock alone is seed enough where no random device exists.
    }
    return std::minstd_rand(seed);
  }();
  char name[32];
  std::snprintf(name, sizeof name, ".kavrun2-%08x", static_cast<unsigned>(generator()));
  return folder / (std::string(name) + std::string(suffix));
}

void RemoveQuietly(const fs::path& path) {
  if (path.empty()) return;
  std::error_code ec;
  fs::remove(path, ec);
}

std::error_code ErrnoCode(int saved_errno, std::errc otherwise) {
  return saved_errno != 0 ? std::error_code(saved_errno, std::generic_category())
                          : std::make_error_code(otherwise);
}

// One file of a set on its way: where it goes, its temporary copy, the old file kept meanwhile.
struct Pending {
  fs::path target;
  fs::path temporary;
  fs::path backup;
  bool placed = false;
};

// Writes the bytes to a new temporary file beside the target.
std::error_code WriteTemporary(Pending& file, std::span<const std::uint8_t> bytes) {
  constexpr int kAttempts = 16;
  std::FILE* out = nullptr;
  for (int attempt = 0; attempt < kAttempts && out == nullptr; ++attempt) {
    const fs::path candidate = UnusedName(FolderOf(file.target), ".tmp");
    errno = 0;
    // "x": created here and now, never a file of somebody else's opened by chance.
    out = std::fopen(candidate.c_str(), "wbx");
    if (out != nullptr) file.temporary = candidate;
    if (out == nullptr && errno != EEXIST) return ErrnoCode(errno, std::errc::io_error);
  }
  if (out == nullptr) return std::make_error_code(std::errc::file_exists);
  errno = 0;
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
  const int write_errno = errno;
  errno = 0;
  const bool closed = std::fclose(out) == 0;
  // A write that does not complete is the disk running full, unless the system says otherwise.
  if (!written) return ErrnoCode(write_errno, std::errc::no_space_on_device);
  if (!closed) return ErrnoCode(errno, std::errc::no_space_on_device);
  return {};
}

// Puts the old files back after a rename failed part way through the set.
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
    RemoveQuietly(file->backup);
  }
}

// Renames every temporary file into place; on a failure the set is left as it was.
std::optional<WriteFailure> PlaceAll(std::vector<Pending>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    Pending& file = files[i];
    std::error_code ec;
    // A later rename may still fail, so the old file is kept (as a second link, or a copy) until
    // the whole set is in place; the last file needs no such copy.
    if (i + 1 < files.size() && fs::exists(fs::symlink_status(file.target, ec))) {
      file.backup = UnusedName(FolderOf(file.target), ".bak");
      fs::create_hard_link(file.target, file.backup, ec);
      if (ec) {
        ec.clear();
        fs::copy_file(file.target, file.backup, ec);
      }
      if (ec) {
        RemoveQuietly(file.backup);
        file.backup.clear();
        RollBack(files);
        return WriteFailure{i, ec};
      }
    }
    fs::rename(file.temporary, file.target, ec);
    if (ec) {
      RollBack(files);
      return WriteFailure{i, ec};
    }
    file.temporary.clear();
    file.placed = true;
  }
  for (Pending& file : files) RemoveQuietly(file.backup);
  return std::nullopt;
}

// Where a typed name is to be written; its folder must exist, and it must not be a folder itself.
fs::path WriteTarget(std::string_view name) {
  const fs::path target = FindIgnoringCase(TypedPath(name), false);
  std::error_code ec;
  const fs::file_status folder = fs::status(FolderOf(target), ec);
  if (folder.type() == fs::file_type::not_found) Fail(ErrorNumber::kPathNotFound);
  if (ec) Fail(DiskErrorNumber(ec));
  if (!fs::is_directory(folder)) Fail(ErrorNumber::kPathNotFound);
  const fs::file_status existing = fs::status(target, ec);
  if (fs::is_directory(existing)) Fail(ErrorNumber::kBadFileName);
  if (ec && existing.type() != fs::file_type::not_found) Fail(DiskErrorNumber(ec));
  return target;
}

}  // namespace

fs::path TypedPath(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0])) {
    // This PC has one drive, C:, and it is the current directory.
    if (name[0] != 'c' && name[0] != 'C') Fail(ErrorNumber::kPathNotFound);
    name.remove_prefix(2);
  }
  std::string text = Cp437ToUtf8(name);
  std::replace(text.begin(), text.end(), '\\', '/');
  // The root of drive C: is the current directory too: names never leave it by a leading "\".
  text.erase(0, std::min(text.find_first_not_of('/'), text.size()));
  if (text.empty() || text.back() == '/' || text.find('\0') != std::string::npos) {
    Fail(ErrorNumber::kBadFileName);
  }
  return fs::path(std::u8string(text.begin(), text.end()));
}

ErrorNumber DiskErrorNumber(std::error_code error) {
  const std::error_condition condition = error.default_error_condition();
  using std::errc;
  if (condition == errc::no_such_file_or_directory || condition == errc::not_a_directory ||
      condition == errc::too_many_symbolic_link_levels) {
    return ErrorNumber::kPathNotFound;
  }
  if (condition == errc::no_space_on_device || condition == errc::file_too_large) {
    return ErrorNumber::kDiskFull;
  }
#ifdef EDQUOT
  if (condition == std::error_condition(EDQUOT, std::generic_category())) {
    return ErrorNumber::kDiskFull;
  }
#endif
  if (condition == errc::filename_too_long || condition == errc::invalid_argument ||
      condition == errc::is_a_directory || condition == errc::illegal_byte_sequence ||
      condition == errc::file_exists || condition == errc::directory_not_empty) {
    return ErrorNumber::kBadFileName;
  }
  // Refused access, a read-only medium, a busy file and whatever else the disk will not do.
  return ErrorNumber::kPathFileAccessError;
}

std::vector<std::uint8_t> ReadFileBytes(std::string_view name, std::size_t max_bytes) {
  const fs::path path = FindIgnoringCase(TypedPath(name), true);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) {
    const fs::file_status folder = fs::status(FolderOf(path), ec);
    Fail(fs::is_directory(folder) ? ErrorNumber::kFileNotFound : ErrorNumber::kPathNotFound);
  }
  if (ec) Fail(DiskErrorNumber(ec));
  if (fs::is_directory(status)) Fail(ErrorNumber::kBadFileName);

  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(StreamErrorNumber(errno, ErrorNumber::kPathFileAccessError));
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < max_bytes && in) {
    const std::size_t start = bytes.size();
    const std::size_t chunk = std::min(kReadChunkBytes, max_bytes - start);
    bytes.resize(start + chunk);
    in.read(reinterpret_cast<char*>(bytes.data() + start), static_cast<std::streamsize>(chunk));
    bytes.resize(start + static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) Fail(StreamErrorNumber(errno, ErrorNumber::kPathFileAccessError));
  return bytes;
}

std::optional<WriteFailure> WritePaths(std::span<const PathToWrite> files) {
  std::vector<Pending> pending;
  pending.reserve(files.size());
  for (const PathToWrite& file : files) pending.push_back({file.path, {}, {}, false});
  std::optional<WriteFailure> failure;
  for (std::size_t i = 0; i < files.size() && !failure; ++i) {
    if (const std::error_code ec = WriteTemporary(pending[i], files[i].bytes)) {
      failure = WriteFailure{i, ec};
    }
  }
  if (!failure) failure = PlaceAll(pending);
  if (failure) {
    for (const Pending& file : pending) RemoveQuietly(file.temporary);
  }
  return failure;
}

void WriteFiles(std::span<const FileToWrite> files) {
  std::vector<PathToWrite> paths;
  paths.reserve(files.size());
  for (const FileToWrite& file : files) paths.push_back({WriteTarget(file.name), file.bytes});
  if (const auto failure = WritePaths(paths)) Fail(DiskErrorNumber(failure->error));
  if (FilesWrittenHook()) FilesWrittenHook()();
}

void WriteFileBytes(std::string_view name, std::span<const std::uint8_t> bytes) {
  const FileToWrite file{name, bytes};
  WriteFiles(std::span(&file, 1));
}

void SetFilesWrittenHook(std::function<void()> hook) { FilesWrittenHook() = std::move(hook); }

void CheckReadable(std::string_view path_text) {
  if (path_text.empty()) Fail(ErrorNumber::kFileNotFound);
  const fs::path path{std::string(path_text)};
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) Fail(ErrorNumber::kFileNotFound);
  if (ec || fs::is_directory(status)) Fail(ErrorNumber::kPathFileAccessError);
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail(errno == ENOENT ? ErrorNumber::kFileNotFound : ErrorNumber::kPathFileAccessError);
  }
  char byte = 0;
  in.read(&byte, 1);
  if (in.bad()) Fail(ErrorNumber::kPathFileAccessError);
}

}  // namespace kv
