#include "disk/journal.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "disk/disk.h"
#include "disk/hmac_sha256.h"

namespace kv::disk_io {

namespace fs = std::filesystem;

namespace {

// A journal names five files; anything longer is none of ours.
constexpr std::size_t kJournalReadLimit = std::size_t{1} << 20;
constexpr std::size_t kMostMembers = 16;
constexpr int kNameAttempts = 16;
constexpr std::string_view kOwnPrefix = ".kavrun2-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kBackupSuffix = ".old";
constexpr std::size_t kNonceDigits = 8;
constexpr std::size_t kTagDigits = 16;

// What each signature is for, so that no signed text can pass for another kind.
constexpr std::string_view kLoosePurpose = "kavrun2 loose temporary";
constexpr std::string_view kJournalPurpose = "kavrun2 journal";

// The journal: a header, one line per file, then "prepared" with its signature; "commit" with the
// new files' identities is appended when every new file is on the medium, "abort" when a commit
// is being undone. A line counts only when its signature over everything before it holds, so a
// line that a crash cut short counts as not written.
constexpr std::string_view kJournalHeader = "kavrun2 journal 2\n";
constexpr std::string_view kPrepared = "prepared";
constexpr std::string_view kCommit = "commit";
constexpr std::string_view kAbort = "abort";

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  char pair[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    out += pair;
  }
  return out;
}

bool IsHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); });
}

void AddText(HmacSha256& mac, std::string_view text) {
  mac.Add(AsBytes(text));
  const std::uint8_t end = 0;
  mac.Add(std::span(&end, 1));
}

void AddId(HmacSha256& mac, FileId id) {
  std::uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(id.device >> (8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(id.inode >> (8 * i));
  }
  mac.Add(bytes);
}

// The signature of a text for one purpose, bound to a name and the identity of its folder: moved
// to another folder or another name, it no longer holds.
Digest Signature(const DiskKey& key, std::string_view purpose, FileId folder, std::string_view name,
                 std::string_view text) {
  HmacSha256 mac(key);
  AddText(mac, purpose);
  AddId(mac, folder);
  AddText(mac, name);
  mac.Add(AsBytes(text));
  return mac.Finish();
}

std::string NonceText() {
  char digits[kNonceDigits + 1];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(Nonce()));
  return digits;
}

std::string LooseTag(const DiskKey& key, FileId folder, std::string_view nonce) {
  const Digest signature = Signature(key, kLoosePurpose, folder, nonce, {});
  return Hex(std::span(signature).first(kTagDigits / 2));
}

bool IsLooseOf(const DiskKey& key, FileId folder, std::string_view name) {
  constexpr std::size_t kSize =
      kOwnPrefix.size() + kNonceDigits + 1 + kTagDigits + kTemporarySuffix.size();
  if (name.size() != kSize || !name.starts_with(kOwnPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  const std::string_view nonce = name.substr(kOwnPrefix.size(), kNonceDigits);
  const std::string_view tag = name.substr(kOwnPrefix.size() + kNonceDigits + 1, kTagDigits);
  if (name[kOwnPrefix.size() + kNonceDigits] != '-' || !IsHex(nonce) || !IsHex(tag)) return false;
  const std::string expected = LooseTag(key, folder, nonce);
  return SameDigest(AsBytes(expected), AsBytes(tag));
}

// A set member's temporary or second name: a name of ours that only its journal accounts for.
std::string MemberName(const std::string& beside, std::string_view suffix) {
  return Beside(beside, std::string(kOwnPrefix) + NonceText() + std::string(suffix));
}

bool IsMemberName(std::string_view name, std::string_view suffix) {
  const std::string_view nonce = name.substr(std::min(name.size(), kOwnPrefix.size()));
  return name.size() == kOwnPrefix.size() + kNonceDigits + suffix.size() &&
         name.starts_with(kOwnPrefix) && name.ends_with(suffix) &&
         IsHex(nonce.substr(0, kNonceDigits));
}

std::string IdText(FileId id) { return std::to_string(id.device) + ":" + std::to_string(id.inode); }

bool ParseNumber(std::string_view text, std::uint64_t& number) {
  if (text.empty() || text.size() > 20) return false;
  number = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  return true;
}

bool ParseId(std::string_view text, FileId& id) {
  const std::size_t colon = text.find(':');
  return colon != std::string_view::npos && ParseNumber(text.substr(0, colon), id.device) &&
         ParseNumber(text.substr(colon + 1), id.inode);
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// Paths in a journal: a file in the journal's folder by its name alone, so that the set can be
// recovered from any current folder; any other by its absolute path.
std::string JournalEntry(const std::string& journal, const std::string& path) {
  if (fs::path(path).parent_path() == fs::path(journal).parent_path()) return FileNameOf(path);
  return fs::absolute(fs::path(path)).lexically_normal().string();
}

std::string PathOfEntry(const std::string& journal, std::string_view entry) {
  const std::string text(entry);
  return fs::path(text).is_absolute() ? text : Beside(journal, text);
}

// Tabs and line ends in a name would break the journal's lines.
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

// One file of a set commit, with the identities that recovery checks before it renames anything:
// a member that has become another file, a link or another folder is never written through.
struct Member {
  std::string temporary;
  std::string target;  // the file replaced: a link's target, not the link
  std::string backup;  // a second name of the old file until the commit is done
  bool had_old = false;
  FileId folder;  // the target's folder
  FileId old;     // the file replaced, where there was one
  FileId made;    // the temporary, once written (in the commit line)
  FileId kept;    // the second name, once made (in the commit line)
};

enum class JournalState { kForeign, kPrepared, kCommitted, kAborted };

struct Journal {
  JournalState state = JournalState::kForeign;
  std::vector<Member> members;
};

// What a journal's signatures are bound to.
struct JournalSeal {
  const DiskKey& key;
  std::string name;  // the journal's file name
  FileId folder;     // the journal's folder
};

// A signed line: its fields, then the signature over everything before it and the fields.
std::string SignedLine(const JournalSeal& seal, std::string_view before, std::string line) {
  line += '\t';
  const std::string text = std::string(before) + line;
  line += Hex(Signature(seal.key, kJournalPurpose, seal.folder, seal.name, text));
  return line + "\n";
}

std::string JournalText(const std::string& journal, const std::vector<Member>& members) {
  std::string text(kJournalHeader);
  for (const Member& member : members) {
    text += "file\t" + Escaped(JournalEntry(journal, member.temporary)) + "\t" +
            Escaped(JournalEntry(journal, member.target)) + "\t" +
            Escaped(JournalEntry(journal, member.backup)) + "\t" +
            (member.had_old ? "old" : "new") + "\t" + IdText(member.folder) + "\t" +
            IdText(member.old) + "\n";
  }
  return text;
}

std::string CommitFields(const std::vector<Member>& members) {
  std::string made;
  std::string kept;
  for (const Member& member : members) {
    if (!made.empty()) {
      made += ',';
      kept += ',';
    }
    made += IdText(member.made);
    kept += IdText(member.kept);
  }
  return std::string(kCommit) + "\t" + made + "\t" + kept;
}

bool ParseIds(std::string_view text, std::vector<FileId>& ids) {
  ids.clear();
  for (;;) {
    const std::size_t comma = text.find(',');
    FileId id;
    if (!ParseId(text.substr(0, comma), id)) return false;
    ids.push_back(id);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// A member as only the disk writes one: its temporary and second name are names of ours in the
// target's own folder.
bool Plausible(const Member& member) {
  const std::string folder = FolderOf(member.target);
  return IsMemberName(FileNameOf(member.temporary), kTemporarySuffix) &&
         IsMemberName(FileNameOf(member.backup), kBackupSuffix) &&
         FolderOf(member.temporary) == folder && FolderOf(member.backup) == folder &&
         !FileNameOf(member.target).empty();
}

// Reads what a journal says, as far as its signatures hold.
Journal ParseJournal(const JournalSeal& seal, const std::string& journal, std::string_view text) {
  Journal parsed;
  if (!text.starts_with(kJournalHeader)) return parsed;
  JournalState state = JournalState::kForeign;
  std::vector<Member> members;
  std::size_t at = kJournalHeader.size();
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(at, end - at);
    const std::vector<std::string_view> fields = Fields(line);
    if (state == JournalState::kForeign && fields[0] == "file") {
      Member member;
      if (fields.size() != 7 || (fields[4] != "old" && fields[4] != "new") ||
          !ParseId(fields[5], member.folder) || !ParseId(fields[6], member.old)) {
        return parsed;
      }
      member.temporary = PathOfEntry(journal, Unescaped(fields[1]));
      member.target = PathOfEntry(journal, Unescaped(fields[2]));
      member.backup = PathOfEntry(journal, Unescaped(fields[3]));
      member.had_old = fields[4] == "old";
      if (!Plausible(member) || members.size() == kMostMembers) return parsed;
      members.push_back(std::move(member));
      at = end + 1;
      continue;
    }
    // A state line: its signature is its last field.
    const std::size_t tab = line.rfind('\t');
    if (tab == std::string_view::npos) break;
    const std::string expected = Hex(
        Signature(seal.key, kJournalPurpose, seal.folder, seal.name, text.substr(0, at + tab + 1)));
    if (!SameDigest(AsBytes(expected), AsBytes(line.substr(tab + 1)))) break;
    if (state == JournalState::kForeign && line.substr(0, tab) == kPrepared && !members.empty()) {
      state = JournalState::kPrepared;
    } else if (state == JournalState::kPrepared && fields.size() == 4 && fields[0] == kCommit) {
      std::vector<FileId> made;
      std::vector<FileId> kept;
      if (!ParseIds(fields[1], made) || !ParseIds(fields[2], kept) ||
          made.size() != members.size() || kept.size() != members.size()) {
        break;
      }
      for (std::size_t i = 0; i < members.size(); ++i) {
        members[i].made = made[i];
        members[i].kept = kept[i];
      }
      state = JournalState::kCommitted;
    } else if (state == JournalState::kCommitted && line.substr(0, tab) == kAbort) {
      state = JournalState::kAborted;
    } else {
      break;
    }
    at = end + 1;
  }
  if (state != JournalState::kForeign) parsed = {state, std::move(members)};
  return parsed;
}

std::set<std::string> FoldersOf(const std::vector<Member>& members) {
  std::set<std::string> folders;
  for (const Member& member : members) folders.insert(FolderOf(member.target));
  return folders;
}

// Whether the name holds the very file recorded for it.
bool Holds(FileSystem& files, const std::string& path, FileId id) {
  FileInfo info;
  return StatNamed(files, path, info) && info.kind == FileKind::kRegular && IdOf(info) == id;
}

bool FolderStill(FileSystem& files, const Member& member) {
  FileId now;
  return FolderId(files, FolderOf(member.target), now) && now == member.folder;
}

// Removes the temporaries and second names of a commit that never decided to go on. They are
// names of ours that the signed journal gave; removing a name changes no file that has another.
void Discard(FileSystem& files, const std::vector<Member>& members) {
  for (const Member& member : members) {
    if (Exists(files, member.temporary)) files.Remove(member.temporary);
    if (Exists(files, member.backup)) files.Remove(member.backup);
  }
}

// Puts every new file in place: a temporary that is gone was renamed already. A member whose
// temporary, target or folder is no longer what the journal recorded is left as it stands. False
// when a rename fails, so that the journal stays for the next try.
bool RollForward(FileSystem& files, const std::vector<Member>& members) {
  for (const Member& member : members) {
    if (!Exists(files, member.temporary)) continue;
    if (!Holds(files, member.temporary, member.made)) continue;
    FileInfo target;
    const bool target_there = StatNamed(files, member.target, target);
    const bool target_as_recorded =
        member.had_old
            ? target_there && target.kind == FileKind::kRegular && IdOf(target) == member.old
            : !target_there;
    if (!target_as_recorded || !FolderStill(files, member)) {
      files.Remove(member.temporary);
      continue;
    }
    if (files.Rename(member.temporary, member.target)) return false;
  }
  for (const std::string& folder : FoldersOf(members)) files.SyncFolder(folder);
  for (const Member& member : members) {
    if (Exists(files, member.backup)) files.Remove(member.backup);
  }
  return true;
}

// Puts every old file back after part of a commit was made, where the names still hold what the
// journal recorded.
bool RollBack(FileSystem& files, const std::vector<Member>& members) {
  bool whole = true;
  for (const Member& member : members) {
    if (member.had_old) {
      if (Holds(files, member.backup, member.kept)) {
        FileInfo target;
        const bool target_there = StatNamed(files, member.target, target);
        const bool ours =
            !target_there || (target.kind == FileKind::kRegular &&
                              (IdOf(target) == member.old || IdOf(target) == member.made));
        if (ours && FolderStill(files, member) && files.Rename(member.backup, member.target)) {
          whole = false;
          continue;
        }
      }
      // Two names of one file: the rename leaves both.
      if (Exists(files, member.backup)) files.Remove(member.backup);
      if (Exists(files, member.temporary)) files.Remove(member.temporary);
    } else if (Exists(files, member.temporary)) {
      files.Remove(member.temporary);
    } else if (Holds(files, member.target, member.made) && FolderStill(files, member)) {
      files.Remove(member.target);  // the new file of a name that had none
    }
  }
  for (const std::string& folder : FoldersOf(members)) files.SyncFolder(folder);
  return whole;
}

// Makes the second name of an old file, or a copy of it where the file system has no hard links;
// kept is what the second name then holds.
std::error_code KeepOld(FileSystem& files, const Member& member, FileId& kept) {
  // The journal names this second name already, so a name taken meanwhile fails the save.
  const std::error_code linked = files.Link(member.target, member.backup);
  if (!linked) {
    kept = member.old;
    return {};
  }
  if (linked == std::errc::file_exists) return linked;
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
  FileInfo copy;
  if (!error) error = files.StatOpen(out, copy);
  if (!error) error = files.Sync(out);
  if (!error) error = output.Close();
  kept = IdOf(copy);
  return error;
}

// Appends a line to the journal and puts it on the medium.
std::error_code Append(FileSystem& files, Handle journal, std::string& written,
                       std::string_view line) {
  std::error_code error = files.Write(journal, AsBytes(line));
  if (!error) error = files.Sync(journal);
  written += line;
  return error;
}

enum class Standing { kNone, kHeld, kOurs, kForeign };

// Reads the journal open at handle as far as its signatures hold: kForeign when none does.
Journal ReadJournal(FileSystem& files, const DiskKey& key, const std::string& journal,
                    Handle handle) {
  std::vector<std::uint8_t> bytes;
  bool longer = false;
  FileId folder;
  if (ReadAll(files, handle, kJournalReadLimit, bytes, longer) || longer ||
      !FolderId(files, FolderOf(journal), folder)) {
    return {};
  }
  const JournalSeal seal{key, FileNameOf(journal), folder};
  return ParseJournal(seal, journal,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// What stands at a journal's name: nothing, a journal a running program holds, an unheld one of
// ours, or a file we did not write.
Standing JournalStanding(FileSystem& files, const DiskKey& key, const std::string& journal) {
  FileInfo info;
  if (!StatNamed(files, journal, info)) return Standing::kNone;
  if (info.kind != FileKind::kRegular) return Standing::kForeign;
  Handle handle = -1;
  if (!OpenUnheld(files, journal, handle)) return Standing::kHeld;
  OpenFile file(files, handle);
  return ReadJournal(files, key, journal, handle).state == JournalState::kForeign
             ? Standing::kForeign
             : Standing::kOurs;
}

// Gives the complete journal written as the loose temporary its name, where nothing of ours
// stands: by a hard link, which fails where a journal is there already, or by a rename where the
// file system has no links. A file we did not write at the name is no journal; the new one
// replaces that name (any file it was stays under its other names).
std::optional<Fault> PlaceJournal(FileSystem& files, const DiskKey& key, const std::string& loose,
                                  const std::string& journal) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::error_code error = files.Link(loose, journal);
    if (!error) {
      files.Remove(loose);
      return std::nullopt;
    }
    const bool no_links = error != std::errc::file_exists;
    switch (JournalStanding(files, key, journal)) {
      case Standing::kNone:
        if (!no_links) continue;  // gone meanwhile
        if ((error = files.Rename(loose, journal))) return CreateFault(error);
        return std::nullopt;
      case Standing::kForeign:
        if ((error = files.Rename(loose, journal))) return CreateFault(error);
        return std::nullopt;
      case Standing::kOurs: RecoverJournal(files, key, journal); continue;
      case Standing::kHeld: break;
    }
    break;
  }
  Fault fault = CreateFault(Errc(std::errc::file_exists));
  fault.reason = "another program is saving this set";
  return fault;
}

}  // namespace

bool IsJournalName(std::string_view name) {
  return name.size() > 1 + kJournalSuffix.size() && name.starts_with(".") &&
         name.ends_with(kJournalSuffix);
}

std::optional<Fault> CreateLoose(FileSystem& files, const DiskKey& key, const std::string& beside,
                                 FileId folder, std::uint32_t permissions, std::string& created,
                                 Handle& handle) {
  std::error_code error;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string nonce = NonceText();
    created = Beside(beside, std::string(kOwnPrefix) + nonce + "-" + LooseTag(key, folder, nonce) +
                                 std::string(kTemporarySuffix));
    error = files.CreateNew(created, permissions, handle);
    if (error == std::errc::file_exists) continue;
    if (error) break;
    // Waits only while a start of the program looks at it.
    error = files.Lock(handle, true);
    if (!error && StillAt(files, created, handle)) return std::nullopt;
    files.Close(handle);
    if (error) break;
  }
  handle = -1;
  created.clear();
  return CreateFault(error ? error : Errc(std::errc::file_exists));
}

void SweepLoose(FileSystem& files, const DiskKey& key, const std::string& folder) {
  FileId id;
  std::vector<std::string> names;
  if (!FolderId(files, folder, id) || files.List(folder, names)) return;
  for (const std::string& name : names) {
    if (!IsLooseOf(key, id, name)) continue;
    const std::string path = folder == "." ? name : (fs::path(folder) / name).string();
    Handle handle = -1;
    if (!OpenUnheld(files, path, handle)) continue;
    OpenFile file(files, handle);
    files.Remove(path);
  }
}

void RecoverJournal(FileSystem& files, const DiskKey& key, const std::string& journal) {
  Handle handle = -1;
  if (!OpenUnheld(files, journal, handle)) return;
  OpenFile file(files, handle);
  const Journal parsed = ReadJournal(files, key, journal, handle);
  bool done = true;
  switch (parsed.state) {
    case JournalState::kForeign: return;
    case JournalState::kPrepared: Discard(files, parsed.members); break;
    case JournalState::kCommitted: done = RollForward(files, parsed.members); break;
    case JournalState::kAborted: done = RollBack(files, parsed.members); break;
  }
  if (!done) return;
  files.Remove(journal);
  file.Close();
  files.SyncFolder(FolderOf(journal));
}

std::optional<Fault> CommitSet(FileSystem& files, const DiskKey& key,
                               const std::vector<Target>& targets,
                               std::span<const std::span<const std::uint8_t>> contents,
                               const std::string& journal) {
  // A device or FIFO is written straight, so it cannot take part in an all-or-none commit.
  std::vector<Member> members;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (targets[i].straight) {
      return Fault{Errc(std::errc::operation_not_permitted), ErrorNumber::kPathFileAccessError,
                   "is a device or FIFO, which cannot take part in a set", i};
    }
    Member member;
    member.temporary = MemberName(targets[i].real, kTemporarySuffix);
    member.target = targets[i].real;
    member.backup = MemberName(targets[i].real, kBackupSuffix);
    member.had_old = targets[i].existing.kind == FileKind::kRegular;
    member.folder = targets[i].folder;
    if (member.had_old) member.old = IdOf(targets[i].existing);
    members.push_back(std::move(member));
  }
  JournalSeal seal{key, FileNameOf(journal), {}};
  if (!FolderId(files, FolderOf(journal), seal.folder)) {
    Fault fault = SystemFault(Errc(std::errc::no_such_file_or_directory));
    fault.reason = "no such folder";
    return fault;
  }

  // The journal is written whole under a loose name and then given its own, so that a journal at
  // that name is always complete and signed.
  std::string loose;
  Handle journal_handle = -1;
  if (auto fault = CreateLoose(files, key, journal, seal.folder, 0600, loose, journal_handle)) {
    return fault;
  }
  OpenFile journal_file(files, journal_handle);
  std::string written = JournalText(journal, members);
  std::error_code error = files.Write(journal_handle, AsBytes(written));
  const std::string prepared = SignedLine(seal, written, std::string(kPrepared));
  if (!error) error = Append(files, journal_handle, written, prepared);
  if (error) {
    journal_file.Close();
    files.Remove(loose);
    return CreateFault(error);
  }
  if (auto fault = PlaceJournal(files, key, loose, journal)) {
    journal_file.Close();
    files.Remove(loose);
    return fault;
  }

  std::vector<std::unique_ptr<OpenFile>> open;
  std::size_t created = 0;
  // Undoes everything before the commit: nothing of the old set was touched.
  const auto give_up = [&](Fault fault) {
    open.clear();
    Discard(files, std::vector<Member>(members.begin(),
                                       members.begin() + static_cast<std::ptrdiff_t>(created)));
    files.Remove(journal);
    journal_file.Close();
    return fault;
  };
  if ((error = files.SyncFolder(FolderOf(journal)))) return give_up(CreateFault(error));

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
    FileInfo made;
    if (!error) error = files.StatOpen(handle, made);
    members[i].made = IdOf(made);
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
    if ((error = KeepOld(files, members[i], members[i].kept))) {
      Fault fault = SystemFault(error);
      fault.index = i;
      return give_up(fault);
    }
  }
  // The new files and the old ones' second names must be on the medium before the commit is.
  for (const std::string& folder : FoldersOf(members)) {
    if ((error = files.SyncFolder(folder))) return give_up(SystemFault(error));
  }
  const std::string commit = SignedLine(seal, written, CommitFields(members));
  if ((error = Append(files, journal_handle, written, commit))) {
    // Whether the commit reached the medium is not known: undo it only once the journal says so.
    if (!Append(files, journal_handle, written, SignedLine(seal, written, std::string(kAbort)))) {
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
      if (Append(files, journal_handle, written, SignedLine(seal, written, std::string(kAbort))) ||
          !RollBack(files, members)) {
        return fault;
      }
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

}  // namespace kv::disk_io
