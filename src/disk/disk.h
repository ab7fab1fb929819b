#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "disk/disk_key.h"
#include "disk/errors.h"
#include "disk/file_system.h"

// The PC's disk: where the program reads and writes its pictures and the hosts and kvpic their
// files (transcripts, records, screenshots, conversions). A few files are opened straight where
// they are used instead: the replay script (main/main.cpp), the user's disk key
// (hosts/native/disk_key_file.cpp), the stand-in for the program's own file that the web host
// makes (hosts/web/web_host.cpp), and the pictures that the web page's files panel stores, adds
// and hands out in its script. All the disk does goes through a FileSystem
// (disk/file_system.h), which the host hands to the screen (Host::Files); a host plugs in by
// returning one there. The POSIX one of hosts/common/posix_files.h serves Linux (SystemFiles())
// and, as the web host's own subclass of it, emscripten, where it stands on emscripten's own file
// system (MEMFS, or IDBFS for a folder that outlives the page); a host with another store
// implements the interface over it. Tools outside the program (kvpic) make a Disk over
// SystemFiles() themselves.
//
// What a write does:
// - A file is never written in place. The new content goes to a temporary file in the target's
//   folder, is put on the medium (fsync), takes the old file's permissions (and owner and group
//   where the process may set them) and is renamed over it; then the folder is synced. So the
//   name holds the whole old file or the whole new one at every instant, and other hard links
//   keep the old content.
// - A symbolic link is written through: the link stays and its target is replaced, in the
//   target's folder.
// - A set of several files (the full-screen picture) is committed all or none through a journal
//   beside the set's names, which names every temporary and target; a crash at any instant leaves
//   a journal from which Recover... finishes or undoes the commit.
// - Folders hold files from anyone. The disk signs its journals and the names of its temporaries
//   with the key of its host (disk/disk_key.h) and acts on nothing it cannot verify: a planted
//   journal, temporary or second name is left as it stands, and a member that is no longer the
//   file the journal recorded is not written through (disk/journal.h).
//
// A name typed at a prompt is a path relative to the current directory, where a leading "c:" or
// "C:" names the current directory and "\" separates folders like "/". Failures of typed names
// are the program's numbered errors; host paths (kvpic, screenshots) get the system's error.
namespace kv {

// The path a typed name stands for, relative to the current directory. Throws ProgramError
// kBadFileName for a name that names no file (empty, or ending in a separator) and kPathNotFound
// for a drive other than C:.
std::filesystem::path TypedPath(std::string_view name);

// Whether two names are the same but for the case of their ASCII letters, as DOS compares them.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// The numbered error that a failing file-system call reports.
ErrorNumber DiskErrorNumber(std::error_code error);

// The journal of the set whose files are base followed by their extensions: a hidden file beside
// them, named after base.
std::string JournalPath(const std::string& base);
inline constexpr std::string_view kJournalSuffix = ".kavrun2-journal";
// The start of the names of the disk's temporaries and second names: hidden, and ours alone.
inline constexpr std::string_view kOwnNamePrefix = ".kavrun2-";

// One file of a set to be written, by typed name or by host path, and its whole contents.
struct FileToWrite {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};
struct PathToWrite {
  std::string path;
  std::span<const std::uint8_t> bytes;
};

// Why a host path could not be read or written: the system's error, or a reason of the disk's own.
struct DiskFailure {
  std::size_t index = 0;  // the file that failed, of those given
  std::error_code error;
  std::string reason;  // the text for a user: error.message() or the disk's own
};

// The bytes of a host path, or why not.
struct ReadResult {
  std::vector<std::uint8_t> bytes;
  std::optional<DiskFailure> failure;
};

class Disk {
 public:
  // Signs and checks its journals with the key; without one, with this process's own.
  Disk(FileSystem& files, const DiskKey& key) : files_(files), key_(key) {}
  explicit Disk(FileSystem& files) : Disk(files, ProcessDiskKey()) {}
  FileSystem& Files() { return files_; }

  // The first max_bytes bytes (or fewer) of the regular file a typed name names. A name that does
  // not exist as typed is looked up case-insensitively, folder by folder, since pictures made on
  // DOS disks have upper-case names. Never waits: a FIFO, device or socket is refused with
  // kPathFileAccessError unread. Throws ProgramError kFileNotFound, kPathNotFound or
  // kPathFileAccessError.
  std::vector<std::uint8_t> ReadFileBytes(std::string_view name, std::size_t max_bytes);

  // Creates or replaces the files of typed names, all or none. With more than one file the set
  // is committed through the journal of journal_base (a typed base name), after recovering any
  // commit of that set left unfinished. Throws ProgramError kBadFileName, kPathNotFound,
  // kPathFileAccessError (a folder, a device, a file the process may not write, a folder that
  // takes no temporary) or kDiskFull; the files that were there stay as they were.
  void WriteFiles(std::span<const FileToWrite> files, std::string_view journal_base = {});
  void WriteFileBytes(std::string_view name, std::span<const std::uint8_t> bytes);

  // Finishes or undoes the unfinished commit of the set of a typed base name, wherever its
  // members lie, and removes what a save killed in its folder left.
  void RecoverSet(std::string_view base_name);
  // The same for the set of a host path base name.
  void RecoverSetPath(const std::string& base);
  // Finishes or undoes every unfinished commit whose journal lies in the folder, and removes the
  // temporaries of single-file saves that no running program is writing; at every start of the
  // program. A set's temporaries elsewhere are its journal's to remove, never a start's.
  void RecoverFolder(const std::string& folder = ".");

  // Host paths, as kvpic and the hosts name their files. A device or FIFO is written straight,
  // never replaced; otherwise as WriteFiles, a set through the journal of journal_base.
  std::optional<DiskFailure> WritePaths(std::span<const PathToWrite> files,
                                        const std::string& journal_base = {});
  // The whole of a regular file (at most max_bytes, or a failure), opened without waiting.
  ReadResult ReadPath(const std::string& path, std::size_t max_bytes);
  // What stands at a host path (kNone when nothing).
  FileKind KindOf(const std::string& path);

  // Checks that a file given by its own path (not a typed name) is a regular file that can be
  // read. Throws ProgramError kFileNotFound when the path is empty or nothing is there,
  // kPathFileAccessError when it cannot be read.
  void CheckReadable(std::string_view path);

 private:
  FileSystem& files_;
  DiskKey key_;
};

// A file written as the run goes (transcripts, records): created or emptied at Open, written at
// every line end so that a crash still leaves all the lines before it. The first failure is kept.
class StreamFile {
 public:
  explicit StreamFile(FileSystem& files) : files_(files) {}
  ~StreamFile();
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  std::error_code Open(const std::string& path);
  bool IsOpen() const { return open_; }
  // A record takes a key at a time, so one character goes straight into the buffer: a call to the
  // file a key would cost more than the key. A line of keys may run long; it goes out in pieces.
  void Write(std::string_view text) {
    if (open_ && text.size() == 1 && pending_size_ < kPieceBytes) {
      pending_[pending_size_++] = text[0];
      if (text[0] == '\n' || pending_size_ == kPieceBytes) Flush();
      return;
    }
    WriteLonger(text);
  }
  // Writes what is held back for a line end; nothing when all is written.
  void Flush();
  // Writes what is left and closes; the first failure of the whole run, if any.
  std::error_code Close();

 private:
  static constexpr std::size_t kPieceBytes = std::size_t{64} * 1024;
  void WriteLonger(std::string_view text);

  FileSystem& files_;
  FileSystem::Handle handle_ = -1;
  bool open_ = false;
  std::vector<char> pending_ = std::vector<char>(kPieceBytes);
  std::size_t pending_size_ = 0;
  std::error_code error_;
};

}  // namespace kv
