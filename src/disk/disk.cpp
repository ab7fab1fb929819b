#include "disk/disk.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "disk/journal.h"
#include "ega/cp437.h"

namespace kv {

namespace fs = std::filesystem;
using namespace disk_io;

namespace {

constexpr int kMaxLinkDepth = 40;

[[noreturn]] void Fail(ErrorNumber number) { throw ProgramError(number, "disk"); }

bool IsAsciiLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// The entry of a folder whose name equals the given one but for letter case; of several, the
// first in name order, so that the choice does not depend on the order the folder lists them in.
std::optional<std::string> MatchInFolder(FileSystem& files, const std::string& folder,
                                         const std::string& wanted) {
  std::vector<std::string> names;
  if (files.List(folder, names)) return std::nullopt;
  std::optional<std::string> best;
  for (const std::string& candidate : names) {
    if (SameIgnoringCase(candidate, wanted) && (!best || candidate < *best)) best = candidate;
  }
  return best;
}

bool ExistsFollowing(FileSystem& files, const fs::path& path) {
  FileInfo info;
  return !files.Stat(path.string(), true, info) && info.kind != FileKind::kNone;
}

// The path with every part that does not exist as typed replaced by an entry of its folder that
// differs only in letter case, where there is one; the last part only when last_too.
std::string FindIgnoringCase(FileSystem& files, const fs::path& typed, bool last_too) {
  if (ExistsFollowing(files, typed)) return typed.string();
  fs::path found;
  for (auto part = typed.begin(); part != typed.end(); ++part) {
    fs::path next = found / *part;
    const bool last = std::next(part) == typed.end();
    if ((last_too || !last) && *part != "." && *part != ".." && !ExistsFollowing(files, next)) {
      const std::string folder = found.empty() ? std::string(".") : found.string();
      if (const auto match = MatchInFolder(files, folder, part->string())) {
        next = found / *match;
      }
    }
    found = std::move(next);
  }
  return found.string();
}

// Follows the links at a name to the file they end at and checks that it may be replaced.
// allow_special lets a device, FIFO or socket be written straight instead of refused.
std::optional<Fault> Resolve(FileSystem& files, const std::string& name, bool allow_special,
                             Target& target) {
  target = Target{name, name, {}, {}, false};
  for (int depth = 0;; ++depth) {
    if (const std::error_code error = files.Stat(target.real, false, target.existing)) {
      return SystemFault(error);
    }
    if (target.existing.kind != FileKind::kSymlink) break;
    if (depth == kMaxLinkDepth) return SystemFault(Errc(std::errc::too_many_symbolic_link_levels));
    std::string link;
    if (const std::error_code error = files.ReadLink(target.real, link)) return SystemFault(error);
    target.real = fs::path(link).is_absolute() ? link : Beside(target.real, link);
  }
  FileInfo folder;
  const std::error_code folder_error = files.Stat(FolderOf(target.real), true, folder);
  target.folder = IdOf(folder);
  if (folder_error || folder.kind != FileKind::kFolder) {
    Fault fault = SystemFault(folder_error ? folder_error : Errc(std::errc::not_a_directory));
    if (!folder_error) fault.number = ErrorNumber::kPathNotFound;
    fault.reason = "no such folder";
    return fault;
  }
  switch (target.existing.kind) {
    case FileKind::kFolder:
      return Fault{Errc(std::errc::is_a_directory), ErrorNumber::kPathFileAccessError,
                   "is a folder", 0};
    case FileKind::kSpecial:
      if (allow_special) {
        target.straight = true;
        return std::nullopt;
      }
      return Fault{Errc(std::errc::operation_not_permitted), ErrorNumber::kPathFileAccessError,
                   "is a device, FIFO or socket, which a save never replaces", 0};
    case FileKind::kRegular:
      // Replacing needs only the folder's leave; a file its owner protected stays protected.
      if (const std::error_code error = files.CheckWritable(target.real)) {
        Fault fault = SystemFault(error);
        fault.number = ErrorNumber::kPathFileAccessError;
        return fault;
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Puts the bytes of a new temporary on the medium, with the old file's permissions.
std::error_code FillTemporary(FileSystem& files, const Target& target, Handle handle,
                              std::span<const std::uint8_t> bytes) {
  std::error_code error = files.Write(handle, bytes);
  if (!error && target.existing.kind == FileKind::kRegular) {
    error = files.CopyOwnership(handle, target.existing);
  }
  if (!error) error = files.Sync(handle);
  return error;
}

std::optional<Fault> WriteStraight(FileSystem& files, const Target& target,
                                   std::span<const std::uint8_t> bytes) {
  Handle handle = -1;
  if (const std::error_code error = files.OpenWrite(target.real, handle)) {
    return SystemFault(error);
  }
  OpenFile file(files, handle);
  if (const std::error_code error = files.Write(handle, bytes)) return SystemFault(error);
  if (const std::error_code error = file.Close()) return SystemFault(error);
  return std::nullopt;
}

// Temporary, fsync, rename, fsync of the folder.
// A save's temporary that a kill left behind goes at the next save into that folder.
std::optional<Fault> ReplaceOne(FileSystem& files, const DiskKey& key, const Target& target,
                                std::span<const std::uint8_t> bytes) {
  if (target.straight) return WriteStraight(files, target, bytes);
  SweepLoose(files, key, FolderOf(target.real));
  // The temporary stays open, and locked, so that no start of the program takes it for a
  // leftover, until it stands under the target's name.
  std::string temporary;
  Handle handle = -1;
  const bool replacing = target.existing.kind == FileKind::kRegular;
  if (auto fault = CreateLoose(files, key, target.real, target.folder, replacing ? 0600 : 0666,
                               temporary, handle)) {
    return fault;
  }
  OpenFile file(files, handle);
  std::error_code error = FillTemporary(files, target, handle, bytes);
  if (!error) error = files.Rename(temporary, target.real);
  if (error) {
    file.Close();
    files.Remove(temporary);
    return SystemFault(error);
  }
  file.Close();
  // The new file stands under its name by now; a folder that cannot sync keeps it all the same.
  files.SyncFolder(FolderOf(target.real));
  return std::nullopt;
}

// Finishes or undoes an unfinished commit of the set, and removes what a save killed in the
// journal's folder left there.
void RecoverSetAt(FileSystem& files, const DiskKey& key, const std::string& journal) {
  RecoverJournal(files, key, journal);
  SweepLoose(files, key, FolderOf(journal));
}

std::optional<Fault> WriteAll(FileSystem& files, const DiskKey& key,
                              const std::vector<std::string>& names,
                              std::span<const std::span<const std::uint8_t>> contents,
                              bool allow_special, const std::string& journal) {
  if (!journal.empty()) RecoverSetAt(files, key, journal);
  std::vector<Target> targets(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto fault = Resolve(files, names[i], allow_special, targets[i])) {
      fault->index = i;
      return fault;
    }
  }
  if (names.size() == 1) return ReplaceOne(files, key, targets[0], contents[0]);
  return CommitSet(files, key, targets, contents, journal);
}

// Where a typed name is to be written: its folders found whatever their letter case.
std::string WriteTarget(FileSystem& files, std::string_view name) {
  return FindIgnoringCase(files, TypedPath(name), false);
}

}  // namespace

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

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
      condition == errc::illegal_byte_sequence || condition == errc::file_exists ||
      condition == errc::directory_not_empty) {
    return ErrorNumber::kBadFileName;
  }
  // Refused access, a folder where a file should be, a read-only medium, a busy file and
  // whatever else the disk will not do.
  return ErrorNumber::kPathFileAccessError;
}

std::string JournalPath(const std::string& base) {
  std::string name = ".";
  name += FileNameOf(base);
  name += kJournalSuffix;
  return Beside(base, name);
}

std::vector<std::uint8_t> Disk::ReadFileBytes(std::string_view name, std::size_t max_bytes) {
  const std::string path = FindIgnoringCase(files_, TypedPath(name), true);
  FileInfo info;
  if (const std::error_code error = files_.Stat(path, true, info)) Fail(DiskErrorNumber(error));
  if (info.kind == FileKind::kNone) {
    FileInfo folder;
    files_.Stat(FolderOf(path), true, folder);
    Fail(folder.kind == FileKind::kFolder ? ErrorNumber::kFileNotFound
                                          : ErrorNumber::kPathNotFound);
  }
  // Only a regular file is read: a FIFO or a device could keep the load waiting for ever.
  if (info.kind != FileKind::kRegular) Fail(ErrorNumber::kPathFileAccessError);
  Handle handle = -1;
  if (const std::error_code error = files_.OpenRead(path, handle, info)) {
    Fail(DiskErrorNumber(error));
  }
  OpenFile file(files_, handle);
  if (info.kind != FileKind::kRegular) Fail(ErrorNumber::kPathFileAccessError);
  std::vector<std::uint8_t> bytes;
  bool longer = false;
  if (ReadAll(files_, handle, max_bytes, bytes, longer)) Fail(ErrorNumber::kPathFileAccessError);
  return bytes;
}

void Disk::WriteFiles(std::span<const FileToWrite> files, std::string_view journal_base) {
  std::vector<std::string> names;
  std::vector<std::span<const std::uint8_t>> contents;
  for (const FileToWrite& file : files) {
    names.push_back(WriteTarget(files_, file.name));
    contents.push_back(file.bytes);
  }
  std::string journal;
  if (files.size() > 1) {
    journal = JournalPath(journal_base.empty() ? names[0] : WriteTarget(files_, journal_base));
  }
  if (const auto fault = WriteAll(files_, key_, names, contents, false, journal))
    Fail(fault->number);
  if (const std::error_code error = files_.Persist()) Fail(DiskErrorNumber(error));
}

void Disk::WriteFileBytes(std::string_view name, std::span<const std::uint8_t> bytes) {
  const FileToWrite file{name, bytes};
  WriteFiles(std::span(&file, 1));
}

void Disk::RecoverSet(std::string_view base_name) {
  try {
    RecoverSetAt(files_, key_,
                 FindIgnoringCase(files_, JournalPath(TypedPath(base_name).string()), true));
  } catch (const ProgramError&) {
    // A name that names no file has no set to recover; the load or save says so itself.
  }
}

void Disk::RecoverSetPath(const std::string& base) {
  if (!base.empty()) RecoverSetAt(files_, key_, JournalPath(base));
}

void Disk::RecoverFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (files_.List(folder, names)) return;
  for (const std::string& name : names) {
    if (IsJournalName(name)) {
      RecoverJournal(files_, key_, folder == "." ? name : (fs::path(folder) / name).string());
    }
  }
  // The temporaries of a set's commit are its journal's to remove, wherever they lie: a start in
  // the folder of a member's link target must not take them while that journal needs them.
  SweepLoose(files_, key_, folder);
}

std::optional<DiskFailure> Disk::WritePaths(std::span<const PathToWrite> files,
                                            const std::string& journal_base) {
  std::vector<std::string> names;
  std::vector<std::span<const std::uint8_t>> contents;
  for (const PathToWrite& file : files) {
    if (file.path.empty()) {
      return DiskFailure{names.size(), Errc(std::errc::invalid_argument), "a file with no name"};
    }
    names.push_back(file.path);
    contents.push_back(file.bytes);
  }
  std::string journal;
  if (files.size() > 1) journal = JournalPath(journal_base.empty() ? names[0] : journal_base);
  if (const auto fault = WriteAll(files_, key_, names, contents, true, journal)) {
    return DiskFailure{fault->index, fault->error, fault->reason};
  }
  return std::nullopt;
}

ReadResult Disk::ReadPath(const std::string& path, std::size_t max_bytes) {
  ReadResult result;
  const auto failed = [&result](std::error_code error, std::string reason) {
    result.failure = DiskFailure{0, error, std::move(reason)};
    return std::move(result);
  };
  FileInfo info;
  if (const std::error_code error = files_.Stat(path, true, info)) {
    return failed(error, error.message());
  }
  if (info.kind == FileKind::kNone) {
    const std::error_code error = Errc(std::errc::no_such_file_or_directory);
    return failed(error, error.message());
  }
  if (info.kind == FileKind::kFolder) return failed(Errc(std::errc::is_a_directory), "is a folder");
  if (info.kind != FileKind::kRegular) {
    return failed(Errc(std::errc::operation_not_permitted),
                  "is a device, FIFO or socket, not a file");
  }
  Handle handle = -1;
  if (const std::error_code error = files_.OpenRead(path, handle, info)) {
    return failed(error, error.message());
  }
  OpenFile file(files_, handle);
  if (info.kind != FileKind::kRegular) {
    return failed(Errc(std::errc::operation_not_permitted),
                  "is a device, FIFO or socket, not a file");
  }
  bool longer = false;
  if (const std::error_code error = ReadAll(files_, handle, max_bytes, result.bytes, longer)) {
    return failed(error, error.message());
  }
  if (longer) {
    return failed(Errc(std::errc::file_too_large),
                  "larger than the " + std::to_string(max_bytes >> 20) + " MiB read here");
  }
  return result;
}

FileKind Disk::KindOf(const std::string& path) {
  FileInfo info;
  if (files_.Stat(path, true, info)) return FileKind::kNone;
  return info.kind;
}

void Disk::CheckReadable(std::string_view path_text) {
  if (path_text.empty()) Fail(ErrorNumber::kFileNotFound);
  const std::string path(path_text);
  FileInfo info;
  if (files_.Stat(path, true, info)) Fail(ErrorNumber::kPathFileAccessError);
  if (info.kind == FileKind::kNone) Fail(ErrorNumber::kFileNotFound);
  if (info.kind != FileKind::kRegular) Fail(ErrorNumber::kPathFileAccessError);
  Handle handle = -1;
  if (const std::error_code error = files_.OpenRead(path, handle, info)) {
    Fail(error == std::errc::no_such_file_or_directory ? ErrorNumber::kFileNotFound
                                                       : ErrorNumber::kPathFileAccessError);
  }
  OpenFile file(files_, handle);
  std::uint8_t byte = 0;
  std::size_t got = 0;
  if (info.kind != FileKind::kRegular || files_.Read(handle, std::span(&byte, 1), got)) {
    Fail(ErrorNumber::kPathFileAccessError);
  }
}

StreamFile::~StreamFile() {
  if (open_) files_.Close(handle_);
}

std::error_code StreamFile::Open(const std::string& path) {
  if (const std::error_code error = files_.OpenWrite(path, handle_)) return error;
  open_ = true;
  return {};
}

void StreamFile::WriteLonger(std::string_view text) {
  if (!open_) return;
  for (std::size_t at = 0; at < text.size();) {
    if (pending_size_ == kPieceBytes) Flush();
    const std::size_t n = std::min(kPieceBytes - pending_size_, text.size() - at);
    std::memcpy(pending_.data() + pending_size_, text.data() + at, n);
    pending_size_ += n;
    at += n;
  }
  if (text.find('\n') != std::string_view::npos) Flush();
}

void StreamFile::Flush() {
  if (pending_size_ == 0) return;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pending_.data()),
                                            pending_size_);
  // Only the first failure is kept; later lines are still tried.
  const std::error_code error = files_.Write(handle_, bytes);
  if (!error_) error_ = error;
  pending_size_ = 0;
}

std::error_code StreamFile::Close() {
  if (!open_) return error_;
  Flush();
  open_ = false;
  const std::error_code error = files_.Close(handle_);
  if (error && !error_) error_ = error;
  return error_;
}

}  // namespace kv
