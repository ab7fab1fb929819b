/*
 * Tests the disk layer on real files in a scratch folder: how typed names become paths, which
 * program error a system failure gives, and whether an interrupted save leaves the old files or
 * the new ones. Plain cases use disk(); failures come from a Disk built on FaultyFiles, which
 * fails a chosen operation, fills the disk after some bytes, or throws ProcessStopped after some
 * steps. A second Disk then recovers the folder, as a new start of the program would. Names are
 * relative, so the scratch folder must be the current one.
 */
#include "disk/disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pictures/picture_support.h"
#include "support/faulty_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::FileBytes;
using testing::FolderNames;
using testing::PutFile;

// The number of the ProgramError that f throws, or nullopt when it throws none.
template <typename F>
std::optional<ErrorNumber> ErrorOf(F f) {
  try {
    f();
  } catch (const ProgramError& error) {
    return error.Number();
  }
  // An empty optional equals no ErrorNumber, so an operation that succeeds where an error is
  // expected fails the comparison.
  return std::nullopt;
}

// The drive letter is taken in either case and dropped, and so is a leading separator, which makes
// the result relative to the current folder. Letter case, spaces and ".." come through unchanged.
TEST(TypedPathTest, DriveAndSeparators) {
  const struct {
    const char* typed;
    const char* path;
  } cases[] = {
      {"pic.spn", "pic.spn"},
      {"c:pic", "pic"},
      {"C:PIC.SPN", "PIC.SPN"},
      {"c:\\pics\\a.spn", "pics/a.spn"},
      {"\\a", "a"},
      {"a\\b/c", "a/b/c"},
      {"..\\up", "../up"},
      {"a b", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(TypedPath(c.typed), fs::path(c.path)) << c.typed;
}

TEST(TypedPathTest, NamesOfNoFile) {
  const struct {
    // A std::string, not a char pointer as in the test above, because one case has a NUL in its
    // middle: a pointer would end that name after "a" and make it an ordinary one.
    std::string typed;
    ErrorNumber error;
  } cases[] = {
      {"", ErrorNumber::kBadFileName},
      {"c:", ErrorNumber::kBadFileName},
      {"\\", ErrorNumber::kBadFileName},
      {"pics\\", ErrorNumber::kBadFileName},
      {std::string("a\0b", 3), ErrorNumber::kBadFileName},
      {"d:pic", ErrorNumber::kPathNotFound},  // C: is the only drive
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { TypedPath(c.typed); }), c.error) << c.typed;
  }
}

TEST(TypedPathTest, CodePage437NamesBecomeUtf8) {
  // Byte 0x81 is the u with two dots in code page 437. The literal is in two pieces because a hex
  // escape swallows every hex digit that follows, and the "b" and "e" of "ber" are hex digits.
  EXPECT_EQ(TypedPath("\x81"
                      "ber"),
            fs::path(u8"\u00fcber"));
}

// Many system errors fold into few program errors. A missing entry maps to kPathNotFound here, so
// the kFileNotFound that reading a missing file gives in a known folder cannot come from this
// mapping alone.
TEST(DiskErrorNumberTest, SystemErrorsMapToTheProgramsErrors) {
  using std::errc;
  const struct {
    errc error;
    ErrorNumber number;
  } cases[] = {
      {errc::no_such_file_or_directory, ErrorNumber::kPathNotFound},
      {errc::not_a_directory, ErrorNumber::kPathNotFound},
      {errc::too_many_symbolic_link_levels, ErrorNumber::kPathNotFound},
      {errc::permission_denied, ErrorNumber::kPathFileAccessError},
      {errc::operation_not_permitted, ErrorNumber::kPathFileAccessError},
      {errc::read_only_file_system, ErrorNumber::kPathFileAccessError},
      {errc::device_or_resource_busy, ErrorNumber::kPathFileAccessError},
      {errc::io_error, ErrorNumber::kPathFileAccessError},
      {errc::no_space_on_device, ErrorNumber::kDiskFull},
      {errc::file_too_large, ErrorNumber::kDiskFull},
      {errc::filename_too_long, ErrorNumber::kBadFileName},
      {errc::invalid_argument, ErrorNumber::kBadFileName},
      {errc::is_a_directory, ErrorNumber::kPathFileAccessError},
      {errc::illegal_byte_sequence, ErrorNumber::kBadFileName},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiskErrorNumber(std::make_error_code(c.error)), c.number)
        << std::make_error_code(c.error).message();
  }
  // As the operating system reports them, not only as portable conditions.
  EXPECT_EQ(DiskErrorNumber(std::error_code(ENOSPC, std::system_category())),
            ErrorNumber::kDiskFull);
  EXPECT_EQ(DiskErrorNumber(std::error_code(EROFS, std::system_category())),
            ErrorNumber::kPathFileAccessError);
}

using testing::FaultyFiles;
using testing::FileOp;
using testing::ProcessStopped;

// Adds nothing to the scratch folder, so its tests start without the five-file set that
// DiskSetTest puts there.
class DiskTest : public testing::ScratchFolderTest {};

TEST_F(DiskTest, WritesAndReadsTypedNamesWithDriveAndBackslashes) {
  fs::create_directory("pics");
  disk().WriteFileBytes("c:pics\\one.spn", Bytes{1, 2, 3});
  EXPECT_EQ(FileBytes("pics/one.spn"), (Bytes{1, 2, 3}));
  EXPECT_EQ(disk().ReadFileBytes("C:\\pics\\one.spn", 100), (Bytes{1, 2, 3}));
  // The second argument is the most bytes to return: a limit below the file's length gives its
  // beginning, not an error.
  EXPECT_EQ(disk().ReadFileBytes("pics/one.spn", 2), (Bytes{1, 2}));
  // A temporary left behind by the write would show up in this list.
  EXPECT_EQ(FolderNames("pics"), std::vector<std::string>{"one.spn"});
}

TEST_F(DiskTest, ReadingFindsNamesCaseInsensitivelyFolderByFolder) {
  fs::create_directory("Pics");
  // This file and the next differ only in case, so the test needs a file system that tells the two
  // apart.
  PutFile("Pics/CAT.SPN", "upper");
  PutFile("Pics/Cat.spn", "mixed");
  PutFile("Pics/dog.spn", "dog");
  // Exact names first; otherwise the first match in name order.
  EXPECT_EQ(disk().ReadFileBytes("Pics\\Cat.spn", 100), (Bytes{'m', 'i', 'x', 'e', 'd'}));
  // Neither file is called cat.spn exactly, so both match by ignoring case. CAT.SPN sorts before
  // Cat.spn because "A" comes before "a" in byte order, and so its content is the one returned.
  EXPECT_EQ(disk().ReadFileBytes("PICS\\cat.spn", 100), (Bytes{'u', 'p', 'p', 'e', 'r'}));
  EXPECT_EQ(disk().ReadFileBytes("pics\\DOG.SPN", 100), (Bytes{'d', 'o', 'g'}));
  // Writing keeps the file's name as typed, in the folder found whatever its case.
  disk().WriteFileBytes("PICS\\Bird.spn", Bytes{9});
  EXPECT_EQ(FileBytes("Pics/Bird.spn"), Bytes{9});
}

TEST_F(DiskTest, FailuresAreTheProgramsErrors) {
  fs::create_directory("pics");
  PutFile("plain", "x");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  const Bytes some = {1};
  Disk& d = disk();
  // The operations are only stored here and run in the loop below, all on the same folder, so a
  // refused write that left something behind would be seen in the listing at the end. The name of
  // 300 characters is over the 255 bytes that common file systems allow for one name.
  const struct {
    const char* what;
    std::function<void()> operation;
    ErrorNumber error;
  } cases[] = {
      {"read missing file", [&] { d.ReadFileBytes("none.spn", 9); }, ErrorNumber::kFileNotFound},
      {"read in missing folder", [&] { d.ReadFileBytes("nofolder\\a", 9); },
       ErrorNumber::kPathNotFound},
      {"read through a file", [&] { d.ReadFileBytes("plain\\a", 9); }, ErrorNumber::kPathNotFound},
      {"read a folder", [&] { d.ReadFileBytes("pics", 9); }, ErrorNumber::kPathFileAccessError},
      // Unread and at once: a FIFO with no writer would keep a blind read waiting for ever.
      {"read a FIFO", [&] { d.ReadFileBytes("fifo", 9); }, ErrorNumber::kPathFileAccessError},
      {"write in missing folder", [&] { d.WriteFileBytes("nofolder\\a", some); },
       ErrorNumber::kPathNotFound},
      {"write through a file", [&] { d.WriteFileBytes("plain\\a", some); },
       ErrorNumber::kPathNotFound},
      {"write onto a folder", [&] { d.WriteFileBytes("pics", some); },
       ErrorNumber::kPathFileAccessError},
      {"write onto a FIFO", [&] { d.WriteFileBytes("fifo", some); },
       ErrorNumber::kPathFileAccessError},
      {"write an empty name", [&] { d.WriteFileBytes("", some); }, ErrorNumber::kBadFileName},
      {"write a name too long", [&] { d.WriteFileBytes(std::string(300, 'n'), some); },
       ErrorNumber::kBadFileName},
      {"write on another drive", [&] { d.WriteFileBytes("a:pic", some); },
       ErrorNumber::kPathNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.operation), c.error) << c.what;
  // Nothing was left behind by the refused writes, and the FIFO is still a FIFO.
  EXPECT_EQ(FolderNames("."), (std::vector<std::string>{"fifo", "pics", "plain"}));
  EXPECT_TRUE(fs::is_fifo("fifo"));
  EXPECT_TRUE(FolderNames("pics").empty());
}

TEST_F(DiskTest, ReplacingRespectsWhatStandsAtTheName) {
  // A link is written through, in its target's folder; the link stays a link.
  fs::create_directory("elsewhere");
  PutFile("elsewhere/real.spn", "old");
  fs::create_symlink("elsewhere/real.spn", "link.spn");
  disk().WriteFileBytes("link.spn", Bytes{1});
  EXPECT_TRUE(fs::is_symlink("link.spn"));
  EXPECT_EQ(FileBytes("elsewhere/real.spn"), Bytes{1});
  // The temporary was made beside the target, so this is the folder where a leftover would lie.
  EXPECT_EQ(FolderNames("elsewhere"), std::vector<std::string>{"real.spn"});
  // A link to nothing yet makes its target.
  fs::create_symlink("elsewhere/new.spn", "dangling.spn");
  disk().WriteFileBytes("dangling.spn", Bytes{2});
  EXPECT_EQ(FileBytes("elsewhere/new.spn"), Bytes{2});

  // The permission bits stay; other hard links keep the old content.
  PutFile("private.spn", "old");
  fs::permissions("private.spn", fs::perms::owner_read | fs::perms::owner_write);
  // The second link shows how the file is replaced. Writing in place would change the content
  // under both names; a new file renamed over private.spn leaves other.spn with the old one.
  fs::create_hard_link("private.spn", "other.spn");
  disk().WriteFileBytes("private.spn", Bytes{3});
  EXPECT_EQ(FileBytes("private.spn"), Bytes{3});
  EXPECT_EQ(fs::status("private.spn").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(FileBytes("other.spn"), (Bytes{'o', 'l', 'd'}));
}

// A read-only folder, through the seam, so that root is refused too.
TEST_F(DiskTest, ReadOnlyFolderRefusesAccess) {
  fs::create_directory("locked");
  PutFile("locked/old.spn", "old");
  FaultyFiles files;
  // One rule serves both saves below, the first making a new name and the second replacing an
  // existing file. Each has to be refused when it tries to create its temporary.
  files.Fail(FileOp::kCreateNew, std::errc::permission_denied, 0, "locked/");
  Disk faulty(files);
  EXPECT_EQ(ErrorOf([&] { faulty.WriteFileBytes("locked\\new.spn", Bytes{1}); }),
            ErrorNumber::kPathFileAccessError);
  EXPECT_EQ(ErrorOf([&] { faulty.WriteFileBytes("locked\\old.spn", Bytes{1}); }),
            ErrorNumber::kPathFileAccessError);
  EXPECT_EQ(FolderNames("locked"), std::vector<std::string>{"old.spn"});
  EXPECT_EQ(FileBytes("locked/old.spn"), (Bytes{'o', 'l', 'd'}));
}

// Refusals that permissions give, through the seam, so that they happen for root too.
TEST_F(DiskTest, RefusedAccessKeepsTheOldFileWhoeverRunsTheTest) {
  PutFile("old.spn", "old");
  const std::vector<std::string> before = {"old.spn"};
  // The cases follow a save through its stages: the check that the old file may be written, then
  // making, filling and syncing the temporary, and last the rename. Wherever it breaks off, the
  // old file must be intact.
  const struct {
    const char* what;
    FileOp op;
    std::errc error;
    ErrorNumber number;
  } cases[] = {
      {"a file the user may not write", FileOp::kCheckWritable, std::errc::permission_denied,
       ErrorNumber::kPathFileAccessError},
      {"a folder that takes no temporary", FileOp::kCreateNew, std::errc::permission_denied,
       ErrorNumber::kPathFileAccessError},
      {"a read-only medium", FileOp::kCreateNew, std::errc::read_only_file_system,
       ErrorNumber::kPathFileAccessError},
      {"a failing fsync", FileOp::kSync, std::errc::io_error, ErrorNumber::kPathFileAccessError},
      {"a failing rename", FileOp::kRename, std::errc::permission_denied,
       ErrorNumber::kPathFileAccessError},
      {"a write the disk refuses", FileOp::kWrite, std::errc::io_error,
       ErrorNumber::kPathFileAccessError},
  };
  for (const auto& c : cases) {
    // A new FaultyFiles for each case keeps one case's failure from acting in the next.
    FaultyFiles files;
    files.Fail(c.op, c.error);
    Disk faulty(files);
    EXPECT_EQ(ErrorOf([&] { faulty.WriteFileBytes("old.spn", Bytes{1}); }), c.number) << c.what;
    // The temporary must be gone after the failure as well, so the whole folder is compared and
    // not just the old file.
    EXPECT_EQ(FolderNames("."), before) << c.what;
    EXPECT_EQ(FileBytes("old.spn"), (Bytes{'o', 'l', 'd'})) << c.what;
  }
}

// The five files of a full-screen set over an older one.
class DiskSetTest : public testing::ScratchFolderTest {
 protected:
  // SetState compares this list with FolderNames as it stands, so the names have to be in sorted
  // order.
  static constexpr const char* kNames[] = {"pic.0", "pic.1", "pic.2", "pic.3", "pic.plt"};

  void SetUp() override {
    ScratchFolderTest::SetUp();
    for (std::size_t i = 0; i < 5; ++i) {
      // Each file has its own length and letter: the old ones are 100 to 104 bytes of "a" to "e",
      // the new ones 3000 to 3004 bytes of "A" to "E". A file that is cut short, swapped with
      // another or left from the other set cannot pass for the right one.
      old_[i] = Bytes(100 + i, static_cast<std::uint8_t>('a' + i));
      new_[i] = Bytes(3000 + i, static_cast<std::uint8_t>('A' + i));
      PutFile(kNames[i], old_[i]);
    }
  }

  void Save(Disk& disk) {
    FileToWrite files[5];
    for (std::size_t i = 0; i < 5; ++i) files[i] = {kNames[i], new_[i]};
    // The set's name, "pic", is what JournalPath and RecoverSet are given elsewhere to find the
    // journal of this save.
    disk.WriteFiles(files, "pic");
  }

  // "old" or "new" when the folder holds exactly the one set or the other, else what it holds.
  std::string SetState(const fs::path& folder = ".") const {
    std::vector<std::string> expected(std::begin(kNames), std::end(kNames));
    // The names are checked first, so a leftover journal or temporary is reported even when the
    // five files are right, and no missing file is read below.
    if (FolderNames(folder) != expected) {
      std::string names;
      for (const std::string& name : FolderNames(folder)) names += name + " ";
      return "folder holds " + names;
    }
    bool old_set = true, new_set = true;
    for (std::size_t i = 0; i < 5; ++i) {
      const Bytes bytes = FileBytes(folder / kNames[i]);
      old_set = old_set && bytes == old_[i];
      new_set = new_set && bytes == new_[i];
    }
    // Each flag falls at the first file that differs from its set. With both down, the folder
    // holds files of both sets or a file of neither, which is the state that no failure may leave.
    return old_set ? "old" : new_set ? "new" : "mixed";
  }

  Bytes old_[5];
  Bytes new_[5];
};

TEST_F(DiskSetTest, SavesTheWholeSetAndLeavesNothingElse) {
  Save(disk());
  EXPECT_EQ(SetState(), "new");
}

TEST_F(DiskSetTest, EveryFailureBeforeTheEndKeepsTheOldSet) {
  const struct {
    const char* what;
    FileOp op;
    std::errc error;
    // Which call of the operation fails, counted from 1. Creation 1 is the journal and 2 to 6 are
    // the temporaries, so 4 is the third temporary; sync 1 is the journal, 2 to 6 are the files
    // and 7 is the commit. Changing the order of steps in a save shifts these numbers and makes a
    // case test something other than its name says.
    int nth;
    ErrorNumber number;
  } cases[] = {
      {"no journal", FileOp::kCreateNew, std::errc::permission_denied, 1,
       ErrorNumber::kPathFileAccessError},
      {"no third temporary", FileOp::kCreateNew, std::errc::permission_denied, 4,
       ErrorNumber::kPathFileAccessError},
      {"failing fsync of the journal", FileOp::kSync, std::errc::io_error, 1,
       ErrorNumber::kPathFileAccessError},
      {"failing fsync of a file", FileOp::kSync, std::errc::io_error, 3,
       ErrorNumber::kPathFileAccessError},
      {"failing fsync of the folder", FileOp::kSyncFolder, std::errc::io_error, 2,
       ErrorNumber::kPathFileAccessError},
      {"failing commit", FileOp::kSync, std::errc::io_error, 7, ErrorNumber::kPathFileAccessError},
      {"file the user may not write", FileOp::kCheckWritable, std::errc::permission_denied, 4,
       ErrorNumber::kPathFileAccessError},
      {"rename fails at file 1 of 5", FileOp::kRename, std::errc::io_error, 1,
       ErrorNumber::kPathFileAccessError},
      {"rename fails at file 2 of 5", FileOp::kRename, std::errc::io_error, 2,
       ErrorNumber::kPathFileAccessError},
      {"rename fails at file 3 of 5", FileOp::kRename, std::errc::permission_denied, 3,
       ErrorNumber::kPathFileAccessError},
      {"rename fails at file 4 of 5", FileOp::kRename, std::errc::no_space_on_device, 4,
       ErrorNumber::kDiskFull},
      {"rename fails at file 5 of 5", FileOp::kRename, std::errc::io_error, 5,
       ErrorNumber::kPathFileAccessError},
  };
  for (const auto& c : cases) {
    FaultyFiles files;
    files.Fail(c.op, c.error, c.nth);
    Disk faulty(files);
    EXPECT_EQ(ErrorOf([&] { Save(faulty); }), c.number) << c.what;
    // When the rename of file 4 fails, files 1 to 3 already have their new content, so finding the
    // old set here means that they were put back.
    EXPECT_EQ(SetState(), "old") << c.what;
  }
}

TEST_F(DiskSetTest, DiskFullAfterAnyNumberOfBytesKeepsTheOldSet) {
  // The new files come to 3000 + 3001 + 3002 + 3003 + 3004 = 15010 bytes. The limits up to 15000
  // are too small for the pictures alone; 15020 would hold them, and the save still fails there
  // because its journal takes space too.
  for (const std::size_t bytes : {0u, 10u, 300u, 3000u, 7000u, 15000u, 15020u}) {
    FaultyFiles files;
    files.disk_full_after_bytes = bytes;
    Disk faulty(files);
    EXPECT_EQ(ErrorOf([&] { Save(faulty); }), ErrorNumber::kDiskFull) << bytes;
    EXPECT_EQ(SetState(), "old") << bytes;
  }
}

// The process stopping after each step that changes the disk, then a start of the program in
// that folder, a load of the set from another one, or the next save of it: the set is whole, old
// or new, and nothing else stays.
TEST_F(DiskSetTest, StoppingAfterAnyStepIsRecoveredToAWholeSet) {
  // A save without a fault comes first, only to count its steps, so that the loops below can stop
  // at every one of them without a fixed number in the test.
  FaultyFiles counting;
  {
    Disk disk(counting);
    Save(disk);
  }
  const int steps = counting.steps;
  // If steps were hardly counted, the loops below would pass after trying next to nothing.
  ASSERT_GT(steps, 20);
  enum class Then { kStart, kLoadFromElsewhere, kSaveAgain };
  for (const Then then : {Then::kStart, Then::kLoadFromElsewhere, Then::kSaveAgain}) {
    int old_sets = 0, new_sets = 0;
    for (int stop = 1; stop <= steps; ++stop) {
      // The round before may have ended with the new set, so the old one is put back before each
      // save.
      for (std::size_t i = 0; i < 5; ++i) PutFile(kNames[i], old_[i]);
      FaultyFiles files;
      files.stop_after_steps = stop;
      Disk faulty(files);
      bool stopped = false;
      try {
        Save(faulty);
      } catch (const ProcessStopped&) {
        stopped = true;
      }
      // The save repeats the counted one, so a stop at or below that count must interrupt it. A
      // save that ran to its end would leave nothing to recover.
      EXPECT_TRUE(stopped) << stop;
      switch (then) {
        case Then::kStart: disk().RecoverFolder(); break;
        case Then::kLoadFromElsewhere:
          // From this folder the set can be reached only through the ".." in the typed name, so
          // the recovery must work by the set's path and not by the current folder. The folder is
          // removed again before SetState, which would report it as a foreign name.
          fs::create_directory("away");
          fs::current_path("away");
          disk().RecoverSet("..\\pic");
          fs::current_path("..");
          fs::remove("away");
          break;
        case Then::kSaveAgain: Save(disk()); break;
      }
      const std::string state = SetState();
      EXPECT_TRUE(state == "old" || state == "new")
          << "stopped after step " << stop << ": " << state;
      // The new save may find either set after its recovery, but it then writes its own files, so
      // only the new set is right.
      if (then == Then::kSaveAgain) {
        EXPECT_EQ(state, "new") << stop;
      }
      old_sets += state == "old";
      new_sets += state == "new";
    }
    // Early stops undo the commit and late ones finish it.
    if (then != Then::kSaveAgain) {
      // Both outcomes must occur over all the stops. The check for old or new on its own would
      // also pass if the recovery gave the same answer every time. After kSaveAgain the old set
      // cannot occur, so it is left out here.
      EXPECT_GT(old_sets, 0);
    }
    EXPECT_GT(new_sets, 0);
  }
}

TEST_F(DiskSetTest, LinkedMembersAreWrittenThroughAndNamedInTheJournal) {
  fs::create_directory("real");
  fs::rename("pic.2", "real/two");
  // One member now lives in another folder, so the save and its recovery have to work in two
  // folders at once.
  fs::create_symlink("real/two", "pic.2");
  FaultyFiles counting;
  {
    Disk disk(counting);
    Save(disk);
  }
  EXPECT_TRUE(fs::is_symlink("pic.2"));
  EXPECT_EQ(FileBytes("real/two"), new_[2]);
  EXPECT_EQ(FolderNames("real"), std::vector<std::string>{"two"});
  // Stopped half-way, the target in the other folder is recovered with the rest.
  for (int stop = 1; stop <= counting.steps; stop += 3) {
    for (std::size_t i = 0; i < 5; ++i) PutFile(kNames[i], old_[i]);
    FaultyFiles files;
    files.stop_after_steps = stop;
    Disk faulty(files);
    try {
      Save(faulty);
    } catch (const ProcessStopped&) {
    }
    disk().RecoverFolder();
    // Anything the stopped save left beside the link's target would be listed here, though the
    // recovery was started in the folder of the link.
    EXPECT_EQ(FolderNames("real"), std::vector<std::string>{"two"}) << stop;
    const Bytes two = FileBytes("pic.2");
    // pic.0 tells which way the recovery went, and the linked member must have gone the same way:
    // old with old, new with new.
    EXPECT_TRUE(FileBytes("pic.0") == old_[0] ? two == old_[2] : two == new_[2]) << stop;
  }
}

// Files planted where the disk keeps its own, and the user's files that they name.
class PlantedFolderTest : public DiskSetTest {
 protected:
  void SetUp() override {
    DiskSetTest::SetUp();
    fs::create_directory("elsewhere");
    PutFile("elsewhere/victim", "the user's own");
    PutFile("elsewhere/other", "another of the user's");
    PutFile("mine.spn", "a picture of the user's");
  }

  // Every file of the folders but the set's members, with its bytes or where it links.
  std::map<std::string, std::string> Others() const {
    std::map<std::string, std::string> others;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      // The iterator gives "./pic.0"; only the normal form "pic.0" compares equal to an entry of
      // kNames.
      const std::string name = entry.path().lexically_normal().string();
      if (std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames)) continue;
      // Links are tested first because is_regular_file follows them: a link to a file would
      // otherwise be recorded by the bytes of its target, and a file put in the link's place would
      // go unnoticed.
      if (entry.is_symlink()) {
        others[name] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_regular_file()) {
        const Bytes bytes = FileBytes(entry.path());
        others[name] = std::string(bytes.begin(), bytes.end());
      }
    }
    return others;
  }

  // "old" or "new" when the members hold the one set or the other.
  std::string Members() const {
    // Unlike SetState, this takes no notice of other names in the folder, since these tests keep
    // the user's files beside the set.
    bool old_set = true, new_set = true;
    for (std::size_t i = 0; i < 5; ++i) {
      old_set = old_set && FileBytes(kNames[i]) == old_[i];
      new_set = new_set && FileBytes(kNames[i]) == new_[i];
    }
    return old_set ? "old" : new_set ? "new" : "mixed";
  }

  std::string Absolute(const std::string& name) const { return (folder() / name).string(); }

  // A save of the set stopped by a kill once its journal holds the line that starts with state.
  void StopSaveAt(std::string_view state, const DiskKey& key = ProcessDiskKey()) {
    // Each round begins with the old set and stops one step later than the last, until the journal
    // shows the wanted state. The return then leaves the interrupted save as it is, journal and
    // temporaries included, for the caller to work on.
    for (int stop = 1;; ++stop) {
      for (std::size_t i = 0; i < 5; ++i) PutFile(kNames[i], old_[i]);
      FaultyFiles files;
      files.stop_after_steps = stop;
      Disk faulty(files, key);
      try {
        Save(faulty);
      } catch (const ProcessStopped&) {
      }
      const Bytes journal = FileBytes(JournalPath("pic"));
      // The line feed in front makes the state match only at the start of a line, so a file name
      // that contains the word does not count.
      std::string line_start = "\n";
      line_start += state;
      if (std::string(journal.begin(), journal.end()).find(line_start) != std::string::npos) {
        return;
      }
      // Ends the search if the journal never reaches the state. The assertion returns from this
      // helper only, so the calling test goes on with the failure recorded.
      ASSERT_LT(stop, 100) << "no journal in state " << state;
      disk().RecoverFolder();
    }
  }
};

TEST_F(PlantedFolderTest, JournalsTheDiskDidNotSignAreLeftAlone) {
  const std::string victim = Absolute("elsewhere/victim");
  const std::string other = Absolute("elsewhere/other");
  // The journal format as it was before journals were signed, and the signed one with a code
  // that does not verify.
  const std::string old_format = "kavrun2 journal 1\n";
  const struct {
    const char* what;
    std::string journal;
    // Name and content of the extra files that the journal refers to, put in place along with it.
    std::vector<std::pair<std::string, std::string>> planted;
  } cases[] = {
      {"prepared, naming absolute paths",
       old_format + "file\t" + victim + "\t" + other + "\t" + victim + "\told\nprepared\n",
       {}},
      {"prepared, naming the folder's own files and one above it",
       old_format + "file\tmine.spn\tpic.0\t../" + folder().filename().string() +
           "/elsewhere/victim\told\nprepared\n",
       {}},
      {"committed, the attacker's bytes over a file elsewhere",
       old_format + "file\t.kavrun2-00000001.tmp\t" + victim + "\t.kavrun2-00000001.old\tnew\n" +
           "prepared\ncommit\n",
       {{".kavrun2-00000001.tmp", "the attacker's bytes"}}},
      {"a signed journal's shape with a code that does not verify",
       "kavrun2 journal "
       "2\nfile\t.kavrun2-00000002.tmp\tpic.0\t.kavrun2-00000002.old\told\t1:2\t3:4\n"
       "prepared\t" +
           std::string(64, '0') + "\ncommit\t5:6\t1:2\t" + std::string(64, 'f') + "\n",
       {{".kavrun2-00000002.tmp", "the attacker's bytes"}}},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < 5; ++i) PutFile(kNames[i], old_[i]);
    PutFile(JournalPath("pic"), c.journal);
    for (const auto& [name, bytes] : c.planted) PutFile(name, bytes);
    // A hard link of the user's file under a name the disk would make for itself.
    fs::create_hard_link("elsewhere/victim", ".kavrun2-0badf00d.old");
    // Taken after everything is planted, so the journal, the extra files and the hard link are all
    // part of what must stay the same.
    const auto before = Others();
    // Recovery is tried by folder and by set name, since either way leads to the planted journal.
    disk().RecoverFolder();
    disk().RecoverSet("pic");
    EXPECT_EQ(Others(), before) << c.what;
    EXPECT_EQ(FileBytes("pic.0"), old_[0]) << c.what;
    // A save goes on as if the planted files were not there: the unsigned journal's name is
    // taken over, and nothing it names is touched.
    Save(disk());
    auto after = Others();
    auto expected = before;
    // The journal is the one permitted difference: the save takes over its name and removes its
    // own journal when it is done.
    expected.erase(JournalPath("pic"));
    EXPECT_EQ(after, expected) << c.what;
    EXPECT_EQ(FileBytes("pic.0"), new_[0]) << c.what;
    EXPECT_EQ(disk().ReadFileBytes("pic.0", 1 << 20), new_[0]) << c.what;
    for (const auto& [name, bytes] : c.planted) fs::remove(name);
    // Creating a hard link fails when the name is taken, so this one has to go before the next
    // case makes it again.
    fs::remove(".kavrun2-0badf00d.old");
  }
}

TEST_F(PlantedFolderTest, AJournalOfAnotherKeyIsLeftAsItStands) {
  DiskKey other_key = ProcessDiskKey();
  // One changed bit is enough to make another key, while the journal is in every other way one
  // that a real save wrote.
  other_key[0] ^= 1;
  StopSaveAt("commit", other_key);
  const auto before = Others();
  disk().RecoverFolder();
  EXPECT_EQ(Others(), before);
  // The save was stopped as soon as its commit line was written, before pic.0 was replaced.
  EXPECT_EQ(FileBytes("pic.0"), old_[0]);
  // Its own key still recovers it.
  Disk(SystemFiles(), other_key).RecoverFolder();
  // With the commit line in a journal that verifies, recovery goes forward and finishes the new
  // set; it does not return to the old one.
  EXPECT_EQ(Members(), "new");
  // Seven names are the five members, elsewhere and mine.spn, so the journal and the temporaries
  // are gone.
  EXPECT_EQ(FolderNames(".").size(), 7u);
}

TEST_F(PlantedFolderTest, AJournalCopiedToAnotherFolderDoesNotVerifyThere) {
  StopSaveAt("commit");
  fs::create_directory("copy");
  for (const auto& entry : fs::directory_iterator(".")) {
    // Folders are passed over, among them the copy folder itself, which the loop meets too.
    if (entry.is_regular_file()) fs::copy_file(entry.path(), "copy" / entry.path().filename());
  }
  // Others leaves out only the members in the current folder. The copied ones have names such as
  // "copy/pic.0" and are compared too, so a recovery that changed the copied set would be seen.
  const auto before = Others();
  disk().RecoverFolder("copy");
  disk().RecoverSetPath("copy/pic");
  EXPECT_EQ(Others(), before);
  disk().RecoverFolder();
  EXPECT_EQ(Members(), "new");
  // Eight names are the five members, elsewhere, mine.spn and copy.
  EXPECT_EQ(FolderNames(".").size(), 8u);
}

TEST_F(PlantedFolderTest, RecoveryNeverWritesThroughAMemberThatChanged) {
  // Each change puts something else at pic.2 between the commit and its recovery. In both cases
  // the new name leads to the user's file, so writing through it would alter that file.
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"a symbolic link",
       [] {
         fs::remove("pic.2");
         fs::create_symlink("elsewhere/victim", "pic.2");
       }},
      {"another file",
       [] {
         fs::remove("pic.2");
         fs::create_hard_link("elsewhere/victim", "pic.2");
       }},
  };
  for (const auto& c : cases) {
    StopSaveAt("commit");
    c.change();
    // Noted before the recovery, to show afterwards that the link still points where it did. The
    // hard link gives an empty text, because read_symlink fails on anything that is not a symbolic
    // link.
    const std::string linked = fs::is_symlink("pic.2") ? fs::read_symlink("pic.2").string() : "";
    disk().RecoverFolder();
    EXPECT_EQ(FileBytes("elsewhere/victim"),
              (Bytes{'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's', ' ', 'o', 'w', 'n'}))
        << c.what;
    EXPECT_EQ(fs::is_symlink("pic.2") ? fs::read_symlink("pic.2").string() : "", linked) << c.what;
    // The members that stand as recorded are finished, and nothing of the commit is left.
    EXPECT_EQ(FileBytes("pic.0"), new_[0]) << c.what;
    EXPECT_EQ(FolderNames("."), (std::vector<std::string>{"elsewhere", "mine.spn", "pic.0", "pic.1",
                                                          "pic.2", "pic.3", "pic.plt"}))
        << c.what;
    // The next case begins by writing the old set again, and through this name those bytes could
    // reach elsewhere/victim.
    fs::remove("pic.2");
  }
}

TEST_F(DiskSetTest, ACommitAnotherProgramHoldsIsLeftAlone) {
  // A save stopped once its journal stands, whose lock another program then holds.
  const std::string journal = JournalPath("pic");
  // Stops one step later each round until the journal exists, clearing up the round before first.
  // The save is then still short of its commit, which is why the old set comes back at the end.
  for (int stop = 1; !fs::exists(journal); ++stop) {
    ASSERT_LT(stop, 50);
    disk().RecoverFolder();
    FaultyFiles files;
    files.stop_after_steps = stop;
    Disk faulty(files);
    try {
      Save(faulty);
    } catch (const ProcessStopped&) {
    }
  }
  // The cast is not checked, so SystemFiles() must really return a PosixFileSystem.
  PosixFileSystem& real = static_cast<PosixFileSystem&>(SystemFiles());
  FileSystem::Handle handle = -1;
  FileInfo info;
  // These calls return an error code that is false on success. The handle stays open until the
  // Close below, and the lock is held for as long.
  ASSERT_FALSE(real.OpenRead(journal, handle, info));
  ASSERT_FALSE(real.Lock(handle, false));
  disk().RecoverFolder();
  EXPECT_TRUE(fs::exists(journal));
  // The save is turned away with an error while the lock is held; it neither waits for the lock
  // nor takes over the journal.
  EXPECT_EQ(ErrorOf([&] { Save(disk()); }), ErrorNumber::kPathFileAccessError);
  real.Close(handle);
  // Once it is gone, the next start removes the unfinished commit and a save goes ahead.
  disk().RecoverFolder();
  EXPECT_EQ(SetState(), "old");
  Save(disk());
  EXPECT_EQ(SetState(), "new");
}

// The members of a set in this folder are links into another, where the save's temporaries and
// second names lie; the program starts in that other folder during the save, or after a kill.
TEST_F(DiskSetTest, AStartInTheLinksTargetFolderLeavesTheSaveWhole) {
  fs::create_directory("b");
  for (const char* name : kNames) {
    fs::rename(name, fs::path("b") / name);
    fs::create_symlink(fs::path("b") / name, name);
  }
  // Writes to the targets in b directly, which leaves the links in this folder as they are.
  const auto reset = [&] {
    for (std::size_t i = 0; i < 5; ++i) PutFile(fs::path("b") / kNames[i], old_[i]);
  };
  const auto b_names = std::vector<std::string>(std::begin(kNames), std::end(kNames));
  FaultyFiles counting;
  // After every step of the save another Disk recovers b, where the save has its temporaries at
  // that moment. It works on SystemFiles, so its own steps are neither counted nor stopped.
  counting.after_step = [](int) { Disk(SystemFiles()).RecoverFolder("b"); };
  {
    Disk running(counting);
    EXPECT_NO_THROW(Save(running));
  }
  EXPECT_EQ(SetState("b"), "new");
  EXPECT_EQ(FolderNames("b"), b_names);
  for (int stop = 1; stop <= counting.steps; ++stop) {
    reset();
    FaultyFiles files;
    files.stop_after_steps = stop;
    files.after_step = [](int) { Disk(SystemFiles()).RecoverFolder("b"); };
    Disk killed(files);
    try {
      Save(killed);
    } catch (const ProcessStopped&) {
    }
    // Recovery runs first in b, which has the temporaries but not the journal, and then here,
    // where the journal is. The first must not remove anything that the second needs to make the
    // set whole.
    disk().RecoverFolder("b");
    disk().RecoverFolder();
    const std::string state = SetState("b");
    EXPECT_TRUE(state == "old" || state == "new") << "stopped after step " << stop << ": " << state;
    EXPECT_EQ(FolderNames("."),
              (std::vector<std::string>{"b", "pic.0", "pic.1", "pic.2", "pic.3", "pic.plt"}))
        << stop;
  }
}

TEST_F(DiskTest, StartRemovesOnlyTheTemporariesItSigned) {
  // A save of one file killed before its rename leaves its signed temporary.
  PutFile("pic.spn", "kept");
  // Three kills at successive early steps, each before the rename, so pic.spn keeps its old
  // content throughout.
  for (int stop = 1; stop <= 3; ++stop) {
    FaultyFiles files;
    files.stop_after_steps = stop;
    Disk killed(files);
    try {
      killed.WriteFileBytes("pic.spn", Bytes{'n', 'e', 'w'});
    } catch (const ProcessStopped&) {
    }
  }
  // There must be at least one leftover beside pic.spn, or the recovery below would have nothing
  // to remove and the test would show nothing.
  ASSERT_GT(FolderNames(".").size(), 1u);
  // Names the disk might have made, but did not sign.
  const std::vector<std::string> planted = {".kavrun2-0badf00d.tmp", ".kavrun2-0badf00d.old",
                                            ".kavrun2-0badf00d-0123456789abcdef.tmp"};
  for (const std::string& name : planted) PutFile(name, "planted");
  disk().RecoverFolder();
  std::vector<std::string> expected = planted;
  expected.push_back("pic.spn");
  // FolderNames lists by name, while the planted names are not in that order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderNames("."), expected);
  EXPECT_EQ(FileBytes("pic.spn"), (Bytes{'k', 'e', 'p', 't'}));
  // The next save into the folder removes a leftover too.
  FaultyFiles files;
  files.stop_after_steps = 2;
  Disk killed(files);
  // The stop has to happen for there to be a leftover at all; the save on the next line then meets
  // it.
  EXPECT_THROW(killed.WriteFileBytes("pic.spn", Bytes{1}), ProcessStopped);
  disk().WriteFileBytes("pic.spn", Bytes{2});
  EXPECT_EQ(FolderNames("."), expected);
}

TEST_F(DiskTest, HostPathsWriteDevicesStraightAndReadOnlyRegularFiles) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  // A reader holds the FIFO open, so that writing to it does not wait.
  FileSystem& real = SystemFiles();
  FileSystem::Handle reader = -1;
  FileInfo info;
  // Opening a FIFO for reading normally waits for a writer. The test has a single thread and
  // writes only later, so OpenRead has to return at once.
  ASSERT_FALSE(real.OpenRead("fifo", reader, info));
  const Bytes bytes = {1, 2, 3};
  const PathToWrite file{"fifo", bytes};
  EXPECT_EQ(disk().WritePaths(std::span(&file, 1)), std::nullopt);
  // Larger than the three bytes sent, so that count shows whether more than those arrived.
  Bytes got(8, 0);
  std::size_t count = 0;
  ASSERT_FALSE(real.Read(reader, got, count));
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(count)), bytes);
  real.Close(reader);
  EXPECT_TRUE(fs::is_fifo("fifo"));

  const ReadResult fifo = disk().ReadPath("fifo", 100);
  ASSERT_TRUE(fifo.failure);
  EXPECT_EQ(fifo.failure->reason, "is a device, FIFO or socket, not a file");
  // This device never runs out of bytes, so a read up to the limit would succeed; it has to be
  // refused for what it is.
  EXPECT_TRUE(disk().ReadPath("/dev/zero", 100).failure);
  fs::create_directory("folder");
  // An assertion and not an expectation, because the next line reads the reason out of failure,
  // which must not be empty then.
  ASSERT_TRUE(disk().ReadPath("folder", 100).failure);
  EXPECT_EQ(disk().ReadPath("folder", 100).failure->reason, "is a folder");
}

TEST_F(DiskTest, ProgramFileMustBeARegularFileThatCanBeRead) {
  PutFile("kavrun2", "program");
  fs::create_directory("folder");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  Disk& d = disk();
  // The one case that succeeds, and with an absolute path; the others are relative names.
  EXPECT_EQ(ErrorOf([&] { d.CheckReadable((fs::current_path() / "kavrun2").string()); }),
            std::nullopt);
  EXPECT_EQ(ErrorOf([&] { d.CheckReadable(""); }), ErrorNumber::kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { d.CheckReadable("missing"); }), ErrorNumber::kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { d.CheckReadable("folder"); }), ErrorNumber::kPathFileAccessError);
  EXPECT_EQ(ErrorOf([&] { d.CheckReadable("fifo"); }), ErrorNumber::kPathFileAccessError);
  FaultyFiles files;
  files.Fail(FileOp::kOpenRead, std::errc::permission_denied);
  Disk refusing(files);
  EXPECT_EQ(ErrorOf([&] { refusing.CheckReadable("kavrun2"); }), ErrorNumber::kPathFileAccessError);
}

TEST_F(DiskTest, StreamFileWritesEachLineAsItEnds) {
  StreamFile stream(SystemFiles());
  ASSERT_FALSE(stream.Open("log.txt"));
  stream.Write("one ");
  // Text without a line end is held back, so the file exists but is still empty.
  EXPECT_EQ(FileBytes("log.txt"), Bytes{});
  stream.Write("line\n");
  EXPECT_EQ(FileBytes("log.txt"), (Bytes{'o', 'n', 'e', ' ', 'l', 'i', 'n', 'e', '\n'}));
  stream.Write("two");
  EXPECT_FALSE(stream.Close());
  // "one line" with its line end is 9 bytes and "two" is 3 more, so Close has written out the
  // unfinished line.
  EXPECT_EQ(FileBytes("log.txt").size(), 12u);

  FaultyFiles files;
  files.disk_full_after_bytes = 2;
  StreamFile full(files);
  ASSERT_FALSE(full.Open("full.txt"));
  // The first line needs 4 bytes and the disk takes 2, so the failure happens here. Write reports
  // nothing to the caller; the error has to outlast the second Write and come out of Close.
  full.Write("abc\n");
  full.Write("def\n");
  EXPECT_EQ(full.Close(), std::errc::no_space_on_device);
}

}  // namespace
}  // namespace kv
