#include "screen/disk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <utility>

#include "screen/cp437.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

using Handle = FileSystem::Handle;

constexpr std::size_t kReadChunkBytes = std::size_t{64} * 1024;
// A journal names five files; anything longer is none of ours.
constexpr std::size_t kJournalReadLimit = 1 << 20;
constexpr int kMaxLinkDepth = 40;
constexpr int kNameAttempts = 16;
constexpr std::string_view kOwnPrefix = ".kavrun2-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kBackupSuffix = ".old";
// The journal: a header, one line per file, then "prepared" once every name is in it; "commit"
// is appended when every new file is on the medium, "abort" when a commit is being undone.
constexpr std::string_view kJournalHeader = "kavrun2 journal 1\n";
constexpr std::string_view kPrepared = "prepared\n";
constexpr std::string_view kCommit = "commit\n";
constexpr std::string_view kAbort = "abort\n";

[[noreturn]] void Fail(ErrorNumber number) { throw ProgramError(number, "disk"); }

std::error_code Errc(std::errc error) { return std::make_error_code(error); }

bool IsAsciiLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

std::string FolderOf(const std::string& path) {
  const std::string folder = fs::path(path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

std::string FileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

// A name in the folder of path; the name alone where path has no folder, as typed names mostly do.
std::string Beside(const std::string& path, const std::string& name) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? name : (folder / name).string();
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A failure on its way out: the system's error, the program's number, and words for a user.
struct Fault {
  std::error_code error;
  ErrorNumber number = ErrorNumber::kPathFileAccessError;
  std::string reason;
  std::size_t index = 0;
};

Fault SystemFault(std::error_code error) {
  return {error, DiskErrorNumber(error), error.message(), 0};
}

// A folder that takes no new file refuses the save as a whole; only a full disk says more.
Fault CreateFault(std::error_code error) {
  Fault fault = SystemFault(error);
  if (fault.number != ErrorNumber::kDiskFull && fault.number != ErrorNumber::kPathNotFound) {
    fault.number = ErrorNumber::kPathFileAccessError;
  }
  return fault;
}

// Closes a handle when it goes out of scope; a process that stops closes its files too.
class OpenFile {
 public:
  OpenFile(FileSystem& files, Handle handle) : files_(files), handle_(handle) {}
  ~OpenFile() { Close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  std::error_code Close() {
    if (handle_ < 0) return {};
    const Handle handle = std::exchange(handle_, -1);
    return files_.Close(handle);
  }

 private:
  FileSystem& files_;
  Handle handle_;
};

bool Exists(FileSystem& files, const std::string& path) {
  FileInfo info;
  return !files.Stat(path, false, info) && info.kind != FileKind::kNone;
}

// Whether the open file still stands at path. A start of the program in the same folder may take a
// file of ours created a moment before it was locked for a leftover, and remove it.
bool StillAt(FileSystem& files, const std::string& path, Handle handle) {
  FileInfo opened;
  FileInfo named;
  return !files.StatOpen(handle, opened) && !files.Stat(path, false, named) &&
         named.kind != FileKind::kNone && named.inode == opened.inode &&
         named.device == opened.device;
}

// A name in the folder for a file of our own beside the user's; the caller creates it
// exclusively and asks again when the name was taken meanwhile.
std::string OwnName(const std::string& beside, std::string_view suffix) {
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
  std::snprintf(name, sizeof name, "%.*s%08x%.*s", static_cast<int>(kOwnPrefix.size()),
                kOwnPrefix.data(), static_cast<unsigned>(generator()),
                static_cast<int>(suffix.size()), suffix.data());
  return Beside(beside, name);
}

bool IsOwnName(std::string_view name, std::string_view suffix) {
  return name.size() > kOwnPrefix.size() + suffix.size() && name.starts_with(kOwnPrefix) &&
         name.ends_with(suffix);
}

// Creates a new file of our own beside path, under a name nobody has; its name in created.
std::error_code CreateOwn(FileSystem& files, const std::string& beside, std::string_view suffix,
                          std::uint32_t permissions, std::string& created, Handle& handle) {
  std::error_code error;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    created = OwnName(beside, suffix);
    error = files.CreateNew(created, permissions, handle);
    if (error != std::errc::file_exists) return error;
  }
  return error;
}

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

// A file's size as a length in memory, where memory may be smaller than files (32-bit builds).
std::size_t ReadLimit(std::uint64_t size) {
  constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max() - 1;
  return size < kMost ? static_cast<std::size_t>(size) : kMost;
}

// Reads an open file to its end or to max_bytes; longer tells that more was there.
std::error_code ReadAll(FileSystem& files, Handle handle, std::size_t max_bytes,
                        std::vector<std::uint8_t>& bytes, bool& longer) {
  bytes.clear();
  longer = false;
  for (;;) {
    const std::size_t start = bytes.size();
    // One byte past the limit tells a longer file from one of exactly max_bytes.
    const std::size_t chunk = std::min(kReadChunkBytes, max_bytes + 1 - start);
    bytes.resize(start + chunk);
    std::size_t got = 0;
    if (const std::error_code error = files.Read(handle, std::span(bytes).subspan(start), got)) {
      bytes.resize(start);
      return error;
    }
    bytes.resize(start + got);
    if (got == 0) return {};
    if (bytes.size() > max_bytes) {
      bytes.resize(max_bytes);
      longer = true;
      return {};
    }
  }
}

// Where a file of a save goes, as what stands at its name says.
struct Target {
  std::string name;  // as given
  std::string real;  // after following symbolic links: the file that gets the new content
  FileInfo existing;
  bool straight = false;  // a device or FIFO, written as it is
};

// Follows the links at a name to the file they end at and checks that it may be replaced.
// allow_special lets a device, FIFO or socket be written straight instead of refused.
std::optional<Fault> Resolve(FileSystem& files, const std::string& name, bool allow_special,
                             Target& target) {
  target = Target{name, name, {}, false};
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

// Writes the bytes into a new temporary beside the target and puts them on the medium, with the
// old file's permissions. The temporary stays open (and locked, so that no start of the program
// takes it for a leftover) in handle.
std::optional<Fault> WriteTemporary(FileSystem& files, const Target& target,
                                    std::span<const std::uint8_t> bytes, std::string& temporary,
                                    Handle& handle) {
  const bool replacing = target.existing.kind == FileKind::kRegular;
  std::error_code error;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    error =
        CreateOwn(files, target.real, kTemporarySuffix, replacing ? 0600 : 0666, temporary, handle);
    if (error) {
      temporary.clear();
      return CreateFault(error);
    }
    error = files.Lock(handle, true);
    if (error || StillAt(files, temporary, handle)) break;
    files.Close(handle);
  }
  if (!error) error = files.Write(handle, bytes);
  if (!error && replacing) error = files.CopyOwnership(handle, target.existing);
  if (!error) error = files.Sync(handle);
  if (!error) return std::nullopt;
  files.Close(handle);
  files.Remove(temporary);
  temporary.clear();
  return SystemFault(error);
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
std::optional<Fault> ReplaceOne(FileSystem& files, const Target& target,
                                std::span<const std::uint8_t> bytes) {
  if (target.straight) return WriteStraight(files, target, bytes);
  std::string temporary;
  Handle handle = -1;
  if (auto fault = WriteTemporary(files, target, bytes, temporary, handle)) return fault;
  OpenFile file(files, handle);
  if (const std::error_code error = files.Rename(temporary, target.real)) {
    file.Close();
    files.Remove(temporary);
    return SystemFault(error);
  }
  file.Close();
  // The new file stands under its name by now; a folder that cannot sync keeps it all the same.
  files.SyncFolder(FolderOf(target.real));
  return std::nullopt;
}

// Paths in a journal: a file in the journal's folder by its name alone, so that the set can be
// recovered from any current folder; any other by its absolute path.
std::string JournalEntry(const std::string& journal, const std::string& path) {
  if (fs::path(path).parent_path() == fs::path(journal).parent_path()) return FileNameOf(path);
  return fs::absolute(fs::path(path)).lexically_normal().string();
}

std::string PathOfEntry(const std::string& journal, const std::string& entry) {
  return fs::path(entry).is_absolute() ? entry : Beside(journal, entry);
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    if (ch == '%' || ch == '\t' || ch == '\n' || ch == '\r') {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(ch));
      out += code;
    } else {
      out += ch;
    }
  }
  return out;
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

std::string Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One file of a set commit.
struct Member {
  std::string temporary;
  std::string target;  // the file replaced: a link's target, not the link
  std::string backup;  // a second name of the old file until the commit is done
  bool had_old = false;
};

enum class JournalState { kPreparing, kPrepared, kCommitted, kAborted };

struct Journal {
  JournalState state = JournalState::kPreparing;
  std::vector<Member> members;
};

std::string JournalText(const std::string& journal, const std::vector<Member>& members) {
  std::string text(kJournalHeader);
  for (const Member& member : members) {
    text += "file\t" + Escaped(JournalEntry(journal, member.temporary)) + "\t" +
            Escaped(JournalEntry(journal, member.target)) + "\t" +
            Escaped(JournalEntry(journal, member.backup)) + "\t" +
            (member.had_old ? "old" : "new") + "\n";
  }
  return text + std::string(kPrepared);
}

// Reads what a journal says. Only whole lines count: a crash may have cut the last one short.
Journal ParseJournal(const std::string& journal, std::string_view text) {
  Journal parsed;
  if (!text.starts_with(kJournalHeader)) return parsed;
  std::size_t at = kJournalHeader.size();
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("file\t") && parsed.state == JournalState::kPreparing) {
      std::vector<std::string> fields;
      std::size_t from = 5;
      for (;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(Unescaped(line.substr(from, tab - from)));
        if (tab == std::string_view::npos) break;
        from = tab + 1;
      }
      if (fields.size() != 4) continue;
      parsed.members.push_back({PathOfEntry(journal, fields[0]), PathOfEntry(journal, fields[1]),
                                PathOfEntry(journal, fields[2]), fields[3] == "old"});
    } else if (line == "prepared" && parsed.state == JournalState::kPreparing) {
      parsed.state = JournalState::kPrepared;
    } else if (line == "commit" && parsed.state == JournalState::kPrepared) {
      parsed.state = JournalState::kCommitted;
    } else if (line == "abort" && parsed.state == JournalState::kCommitted) {
      parsed.state = JournalState::kAborted;
    }
  }
  return parsed;
}

std::set<std::string> FoldersOf(const std::vector<Member>& members) {
  std::set<std::string> folders;
  for (const Member& member : members) folders.insert(FolderOf(member.target));
  return folders;
}

// Removes the temporaries and second names of a commit that never decided to go on.
void Discard(FileSystem& files, const std::vector<Member>& members) {
  for (const Member& member : members) {
    if (Exists(files, member.temporary)) files.Remove(member.temporary);
    if (Exists(files, member.backup)) files.Remove(member.backup);
  }
}

// Puts every new file in place: a temporary that is gone was renamed already. False when a
// rename fails, so that the journal stays for the next try.
bool RollForward(FileSystem& files, const std::vector<Member>& members) {
  for (const Member& member : members) {
    if (!Exists(files, member.temporary)) continue;
    if (files.Rename(member.temporary, member.target)) return false;
  }
  for (const std::string& folder : FoldersOf(members)) files.SyncFolder(folder);
  for (const Member& member : members) {
    if (Exists(files, member.backup)) files.Remove(member.backup);
  }
  return true;
}

// Puts every old file back after part of a commit was made.
bool RollBack(FileSystem& files, const std::vector<Member>& members) {
  bool whole = true;
  for (const Member& member : members) {
    if (member.had_old) {
      if (Exists(files, member.backup)) {
        if (files.Rename(member.backup, member.target)) {
          whole = false;
          continue;
        }
        // Two names of one file: the rename leaves both.
        if (Exists(files, member.backup)) files.Remove(member.backup);
      }
      if (Exists(files, member.temporary)) files.Remove(member.temporary);
    } else if (Exists(files, member.temporary)) {
      files.Remove(member.temporary);
    } else if (Exists(files, member.target)) {
      files.Remove(member.target);  // the new file of a name that had none
    }
  }
  for (const std::string& folder : FoldersOf(members)) files.SyncFolder(folder);
  return whole;
}

// Makes the second name of an old file, or a copy of it where the file system has no hard links.
std::error_code KeepOld(FileSystem& files, const Member& member) {
  // The journal names this second name already, so a name taken meanwhile fails the save.
  const std::error_code linked = files.Link(member.target, member.backup);
  if (!linked || linked == std::errc::file_exists) return linked;
  Handle in = -1;
  FileInfo info;
  if (const std::error_code error = files.OpenRead(member.target, in, info)) return error;
  OpenFile input(files, in);
  std::vector<std::uint8_t> bytes;
  bool longer = false;
  if (const std::error_code error = ReadAll(files, in, ReadLimit(info.size), bytes, longer)) {
    return error;
  }
  Handle out = -1;
  if (const std::error_code error = files.CreateNew(member.backup, 0600, out)) return error;
  OpenFile output(files, out);
  std::error_code error = files.Write(out, bytes);
  if (!error) error = files.Sync(out);
  if (!error) error = output.Close();
  return error;
}

// Opens a regular file of ours and takes its lock without waiting: false when a running program
// holds it, or when the name no longer stands for the file opened (the commit that held the lock
// may have ended and removed it meanwhile). The lock lasts until the handle is closed.
bool OpenUnheld(FileSystem& files, const std::string& path, Handle& handle) {
  FileInfo opened;
  if (files.OpenRead(path, handle, opened)) return false;
  FileInfo now;
  if (opened.kind == FileKind::kRegular && !files.Lock(handle, false) &&
      !files.Stat(path, false, now) && now.inode == opened.inode && now.device == opened.device) {
    return true;
  }
  files.Close(handle);
  handle = -1;
  return false;
}

// Finishes or undoes the commit of an unfinished journal. Leaves alone a journal whose commit a
// running program holds, and one it cannot finish.
void RecoverJournal(FileSystem& files, const std::string& journal) {
  Handle handle = -1;
  if (!OpenUnheld(files, journal, handle)) return;
  OpenFile file(files, handle);
  std::vector<std::uint8_t> bytes;
  bool longer = false;
  if (ReadAll(files, handle, kJournalReadLimit, bytes, longer) || longer) return;
  const Journal parsed = ParseJournal(
      journal, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  bool done = true;
  switch (parsed.state) {
    case JournalState::kPreparing:
    case JournalState::kPrepared: Discard(files, parsed.members); break;
    case JournalState::kCommitted: done = RollForward(files, parsed.members); break;
    case JournalState::kAborted: done = RollBack(files, parsed.members); break;
  }
  if (!done) return;
  files.Remove(journal);
  file.Close();
  files.SyncFolder(FolderOf(journal));
}

// Appends a line to the journal and puts it on the medium.
std::error_code Append(FileSystem& files, Handle journal, std::string_view line) {
  std::error_code error = files.Write(journal, AsBytes(line));
  if (!error) error = files.Sync(journal);
  return error;
}

// Commits a set of files all or none, through a journal beside the set.
std::optional<Fault> CommitSet(FileSystem& files, const std::vector<Target>& targets,
                               std::span<const std::span<const std::uint8_t>> contents,
                               const std::string& journal) {
  // A device or FIFO is written straight, so it cannot take part in an all-or-none commit.
  std::vector<Member> members;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (targets[i].straight) {
      Fault fault{Errc(std::errc::operation_not_permitted), ErrorNumber::kPathFileAccessError,
                  "is a device or FIFO, which cannot take part in a set", i};
      return fault;
    }
    members.push_back({OwnName(targets[i].real, kTemporarySuffix), targets[i].real,
                       OwnName(targets[i].real, kBackupSuffix),
                       targets[i].existing.kind == FileKind::kRegular});
  }

  Handle journal_handle = -1;
  if (const std::error_code error = files.CreateNew(journal, 0600, journal_handle)) {
    Fault fault = CreateFault(error);
    if (error == std::errc::file_exists) fault.reason = "another program is saving this set";
    return fault;
  }
  OpenFile journal_file(files, journal_handle);
  std::vector<std::unique_ptr<OpenFile>> open;
  std::size_t created = 0;
  // Undoes everything before the commit: nothing of the old set was touched.
  const auto give_up = [&](Fault fault) {
    open.clear();
    Discard(files, std::vector<Member>(members.begin(),
                                       members.begin() + static_cast<std::ptrdiff_t>(created)));
    journal_file.Close();
    files.Remove(journal);
    return fault;
  };

  // Waits only while a start of the program looks at it.
  std::error_code error = files.Lock(journal_handle, true);
  if (!error && !StillAt(files, journal, journal_handle)) {
    // Taken for a leftover by a start of the program before it was locked: the name may be
    // another program's by now.
    Fault fault = SystemFault(Errc(std::errc::resource_unavailable_try_again));
    fault.number = ErrorNumber::kPathFileAccessError;
    return fault;
  }
  if (!error) error = Append(files, journal_handle, JournalText(journal, members));
  if (!error) error = files.SyncFolder(FolderOf(journal));
  if (error) return give_up(CreateFault(error));

  for (std::size_t i = 0; i < members.size(); ++i) {
    const bool replacing = members[i].had_old;
    Handle handle = -1;
    error = files.CreateNew(members[i].temporary, replacing ? 0600 : 0666, handle);
    if (error) {
      Fault fault = CreateFault(error);
      fault.index = i;
      return give_up(fault);
    }
    ++created;
    open.push_back(std::make_unique<OpenFile>(files, handle));
    error = files.Write(handle, contents[i]);
    if (!error && replacing) error = files.CopyOwnership(handle, targets[i].existing);
    if (!error) error = files.Sync(handle);
    if (!error) error = open.back()->Close();
    if (error) {
      Fault fault = SystemFault(error);
      fault.index = i;
      return give_up(fault);
    }
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!members[i].had_old) continue;
    if ((error = KeepOld(files, members[i]))) {
      Fault fault = SystemFault(error);
      fault.index = i;
      return give_up(fault);
    }
  }
  // The new files and the old ones' second names must be on the medium before the commit is.
  for (const std::string& folder : FoldersOf(members)) {
    if ((error = files.SyncFolder(folder))) return give_up(SystemFault(error));
  }
  if ((error = Append(files, journal_handle, kCommit))) {
    // Whether the commit reached the medium is not known: undo it only once the journal says so.
    if (!Append(files, journal_handle, kAbort)) {
      if (RollBack(files, members)) files.Remove(journal);
    } else if (!files.Remove(journal)) {
      Discard(files, members);
    }
    return SystemFault(error);
  }

  for (std::size_t i = 0; i < members.size(); ++i) {
    if ((error = files.Rename(members[i].temporary, members[i].target))) {
      Fault fault = SystemFault(error);
      fault.index = i;
      // Back to the old set; where even the journal fails, the next start finishes the new one.
      if (Append(files, journal_handle, kAbort) || !RollBack(files, members)) return fault;
      files.Remove(journal);
      return fault;
    }
  }
  for (const std::string& folder : FoldersOf(members)) files.SyncFolder(folder);
  for (const Member& member : members) {
    if (member.had_old) files.Remove(member.backup);
  }
  files.Remove(journal);
  journal_file.Close();
  files.SyncFolder(FolderOf(journal));
  return std::nullopt;
}

std::optional<Fault> WriteAll(FileSystem& files, const std::vector<std::string>& names,
                              std::span<const std::span<const std::uint8_t>> contents,
                              bool allow_special, const std::string& journal) {
  if (!journal.empty()) RecoverJournal(files, journal);
  std::vector<Target> targets(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto fault = Resolve(files, names[i], allow_special, targets[i])) {
      fault->index = i;
      return fault;
    }
  }
  if (names.size() == 1) return ReplaceOne(files, targets[0], contents[0]);
  return CommitSet(files, targets, contents, journal);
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
  return Beside(base, "." + FileNameOf(base) + std::string(kJournalSuffix));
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
  if (const auto fault = WriteAll(files_, names, contents, false, journal)) Fail(fault->number);
  if (const std::error_code error = files_.Persist()) Fail(DiskErrorNumber(error));
}

void Disk::WriteFileBytes(std::string_view name, std::span<const std::uint8_t> bytes) {
  const FileToWrite file{name, bytes};
  WriteFiles(std::span(&file, 1));
}

void Disk::RecoverSet(std::string_view base_name) {
  try {
    RecoverJournal(files_,
                   FindIgnoringCase(files_, JournalPath(TypedPath(base_name).string()), true));
  } catch (const ProgramError&) {
    // A name that names no file has no set to recover; the load or save says so itself.
  }
}

void Disk::RecoverSetPath(const std::string& base) {
  if (!base.empty()) RecoverJournal(files_, JournalPath(base));
}

void Disk::RecoverFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (files_.List(folder, names)) return;
  const auto in_folder = [&folder](const std::string& name) {
    return folder == "." ? name : (fs::path(folder) / name).string();
  };
  std::set<std::string> named;  // the temporaries and old files of commits still under way
  for (const std::string& name : names) {
    if (!(name.starts_with(".") && name.ends_with(kJournalSuffix))) continue;
    const std::string journal = in_folder(name);
    RecoverJournal(files_, journal);
    Handle handle = -1;
    FileInfo info;
    if (files_.OpenRead(journal, handle, info)) continue;
    OpenFile file(files_, handle);
    std::vector<std::uint8_t> bytes;
    bool longer = false;
    if (info.kind != FileKind::kRegular ||
        ReadAll(files_, handle, kJournalReadLimit, bytes, longer)) {
      continue;
    }
    const Journal left = ParseJournal(
        journal, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    for (const Member& member : left.members) {
      named.insert(fs::path(member.temporary).lexically_normal().string());
      named.insert(fs::path(member.backup).lexically_normal().string());
    }
  }
  // A temporary that no journal names and no running program holds open is left over from a
  // save that stopped.
  for (const std::string& name : names) {
    if (!IsOwnName(name, kTemporarySuffix) && !IsOwnName(name, kBackupSuffix)) continue;
    const std::string path = in_folder(name);
    if (named.count(fs::path(path).lexically_normal().string()) != 0) continue;
    Handle handle = -1;
    if (!OpenUnheld(files_, path, handle)) continue;
    OpenFile file(files_, handle);
    files_.Remove(path);
  }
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
  if (const auto fault = WriteAll(files_, names, contents, true, journal)) {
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
