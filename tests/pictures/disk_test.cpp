/*
 * Checks how typed file names become paths and how files are read and written, on real files in a
 * scratch folder. TypedPath turns a drive letter, backslashes and code page 437 into a relative
 * path, and DiskErrorNumber turns system errors into the program's own numbers. ReadFileBytes,
 * WriteFileBytes, WriteFiles and CheckReadable are then run against real folders, with ErrorOf
 * catching the number that each failure throws. After writes, the tests often list the folder too,
 * so a leftover temporary file would also fail them.
 */
#include "screen/disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pictures/picture_support.h"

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
  // Only ProgramError is turned into a result; an exception of another type passes through and
  // fails the test.
  try {
    f();
  } catch (const ProgramError& error) {
    return error.Number();
  }
  return std::nullopt;
}

// The drive and a leading backslash are both dropped, so "c:\\pics\\a.spn" becomes "pics/a.spn",
// relative to the current folder. Letter case, spaces and ".." stay as typed.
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

// A path that ends in a separator names a folder at most, so "pics\\" is refused as a file name.
// typed is a std::string built with a length of 3 because a plain C string would end at the zero
// byte and test only "a".
TEST(TypedPathTest, NamesOfNoFile) {
  const struct {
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
  // Byte 0x81 is ü in code page 437. The literal is split because "b" and "e" are hexadecimal
  // digits and would otherwise be read as part of the \x escape.
  EXPECT_EQ(TypedPath("\x81"
                      "ber"),
            fs::path(u8"\u00fcber"));
}

// A missing file maps to kPathNotFound here, although ReadFileBytes reports kFileNotFound when
// only the last part of the name is missing. That distinction is not made by this mapping.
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
      {errc::is_a_directory, ErrorNumber::kBadFileName},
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

// The tests use relative names and compare full folder listings, so each one relies on starting in
// an empty current folder.
class DiskTest : public testing::ScratchFolderTest {
 protected:
  // Whether this test runs where permissions stop writes (not as root).
  static bool PermissionsHold() {
    // Tries it out instead of asking for the user: a folder without write permission is made and a
    // file is created in it. If that works, as it does for root, permission tests would prove
    // nothing.
    fs::create_directory("probe");
    fs::permissions("probe", fs::perms::owner_read | fs::perms::owner_exec);
    const bool writable = static_cast<bool>(std::ofstream("probe/x"));
    // Write permission must return before the removal, because a file that was created inside
    // cannot be deleted without it.
    fs::permissions("probe", fs::perms::owner_all);
    fs::remove_all("probe");
    return !writable;
  }
};

TEST_F(DiskTest, WritesAndReadsTypedNamesWithDriveAndBackslashes) {
  fs::create_directory("pics");
  WriteFileBytes("c:pics\\one.spn", Bytes{1, 2, 3});
  EXPECT_EQ(FileBytes("pics/one.spn"), (Bytes{1, 2, 3}));
  EXPECT_EQ(ReadFileBytes("C:\\pics\\one.spn", 100), (Bytes{1, 2, 3}));
  // The second argument is the most bytes to read: a longer file gives its first bytes and no
  // error.
  EXPECT_EQ(ReadFileBytes("pics/one.spn", 2), (Bytes{1, 2}));
  EXPECT_EQ(FolderNames("pics"), std::vector<std::string>{"one.spn"});
}

// Needs a file system that keeps CAT.SPN and Cat.spn apart. "cat.spn" matches neither exactly, and
// CAT.SPN wins because capital letters sort before small ones.
TEST_F(DiskTest, ReadingFindsNamesCaseInsensitivelyFolderByFolder) {
  fs::create_directory("Pics");
  PutFile("Pics/CAT.SPN", "upper");
  PutFile("Pics/Cat.spn", "mixed");
  PutFile("Pics/dog.spn", "dog");
  // Exact names first; otherwise the first match in name order.
  EXPECT_EQ(ReadFileBytes("Pics\\Cat.spn", 100), (Bytes{'m', 'i', 'x', 'e', 'd'}));
  EXPECT_EQ(ReadFileBytes("PICS\\cat.spn", 100), (Bytes{'u', 'p', 'p', 'e', 'r'}));
  EXPECT_EQ(ReadFileBytes("pics\\DOG.SPN", 100), (Bytes{'d', 'o', 'g'}));
  // Writing keeps the file's name as typed, in the folder found whatever its case.
  WriteFileBytes("PICS\\Bird.spn", Bytes{9});
  EXPECT_EQ(FileBytes("Pics/Bird.spn"), Bytes{9});
}

// Each failure must come out as a ProgramError with the right number, whether the name is refused
// at once, as on another drive, or the file system refuses it. 300 characters is more than the 255
// that common file systems allow in a name.
TEST_F(DiskTest, FailuresAreTheProgramsErrors) {
  fs::create_directory("pics");
  PutFile("plain", "x");
  const Bytes some = {1};
  const struct {
    const char* what;
    std::function<void()> operation;
    ErrorNumber error;
  } cases[] = {
      {"read missing file", [] { ReadFileBytes("none.spn", 9); }, ErrorNumber::kFileNotFound},
      {"read in missing folder", [] { ReadFileBytes("nofolder\\a", 9); },
       ErrorNumber::kPathNotFound},
      {"read through a file", [] { ReadFileBytes("plain\\a", 9); }, ErrorNumber::kPathNotFound},
      {"read a folder", [] { ReadFileBytes("pics", 9); }, ErrorNumber::kBadFileName},
      {"write in missing folder", [&] { WriteFileBytes("nofolder\\a", some); },
       ErrorNumber::kPathNotFound},
      {"write through a file", [&] { WriteFileBytes("plain\\a", some); },
       ErrorNumber::kPathNotFound},
      {"write onto a folder", [&] { WriteFileBytes("pics", some); }, ErrorNumber::kBadFileName},
      {"write an empty name", [&] { WriteFileBytes("", some); }, ErrorNumber::kBadFileName},
      {"write a name too long", [&] { WriteFileBytes(std::string(300, 'n'), some); },
       ErrorNumber::kBadFileName},
      {"write on another drive", [&] { WriteFileBytes("a:pic", some); },
       ErrorNumber::kPathNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.operation), c.error) << c.what;
  // Nothing was left behind by the refused writes.
  EXPECT_EQ(FolderNames("."), (std::vector<std::string>{"pics", "plain"}));
  EXPECT_TRUE(FolderNames("pics").empty());
}

// old.spn itself stays writable; only its folder is locked. Replacing it must still fail, because
// the new file needs a place in that folder.
TEST_F(DiskTest, ReadOnlyFolderRefusesAccess) {
  if (!PermissionsHold()) GTEST_SKIP() << "permissions do not stop writes here (root)";
  fs::create_directory("locked");
  PutFile("locked/old.spn", "old");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(ErrorOf([] { WriteFileBytes("locked\\new.spn", Bytes{1}); }),
            ErrorNumber::kPathFileAccessError);
  EXPECT_EQ(ErrorOf([] { WriteFileBytes("locked\\old.spn", Bytes{1}); }),
            ErrorNumber::kPathFileAccessError);
  // Unlocked again so that the scratch folder can be removed. The checks above are EXPECT and not
  // ASSERT, so a failure there does not skip this line.
  fs::permissions("locked", fs::perms::owner_all);
  EXPECT_EQ(FolderNames("locked"), std::vector<std::string>{"old.spn"});
  EXPECT_EQ(FileBytes("locked/old.spn"), (Bytes{'o', 'l', 'd'}));
}

// A set is all or nothing. The folder named set.2 makes the third file fail after two good ones,
// and set.0 and set.1 must still have their old contents. Writing each file into place in turn
// would already have replaced both.
TEST_F(DiskTest, SetReplacesOldFilesOnlyWhenAllAreWritten) {
  PutFile("set.0", "old 0");
  PutFile("set.1", "old 1");
  const Bytes zero = {0}, one = {1}, two = {2};
  fs::create_directory("set.2");  // refused as a file name
  const FileToWrite refused[] = {{"set.0", zero}, {"set.1", one}, {"set.2", two}};
  EXPECT_EQ(ErrorOf([&] { WriteFiles(refused); }), ErrorNumber::kBadFileName);
  EXPECT_EQ(FolderNames("."), (std::vector<std::string>{"set.0", "set.1", "set.2"}));
  EXPECT_EQ(FileBytes("set.0"), (Bytes{'o', 'l', 'd', ' ', '0'}));
  EXPECT_EQ(FileBytes("set.1"), (Bytes{'o', 'l', 'd', ' ', '1'}));

  fs::remove("set.2");
  // The same set now passes, replacing two files and creating the third.
  const FileToWrite accepted[] = {{"set.0", zero}, {"set.1", one}, {"set.2", two}};
  WriteFiles(accepted);
  EXPECT_EQ(FolderNames("."), (std::vector<std::string>{"set.0", "set.1", "set.2"}));
  EXPECT_EQ(FileBytes("set.0"), zero);
  EXPECT_EQ(FileBytes("set.1"), one);
  EXPECT_EQ(FileBytes("set.2"), two);
}

TEST_F(DiskTest, ReplacingKeepsOtherLinksToTheOldFile) {
  // The old file is replaced by a new one, not written over: a hard link elsewhere keeps it.
  PutFile("pic.spn", "old");
  // Both names now lead to the same contents, so writing in place would show the new byte under
  // other.spn as well.
  fs::create_hard_link("pic.spn", "other.spn");
  WriteFileBytes("pic.spn", Bytes{1});
  EXPECT_EQ(FileBytes("pic.spn"), Bytes{1});
  EXPECT_EQ(FileBytes("other.spn"), (Bytes{'o', 'l', 'd'}));
}

// A folder gives kPathFileAccessError here, unlike ReadFileBytes, which calls it a bad file name.
// An empty name counts as a missing file.
TEST_F(DiskTest, ProgramFileMustExistAndBeReadable) {
  PutFile("kavrun2", "program");
  fs::create_directory("folder");
  EXPECT_EQ(ErrorOf([] { CheckReadable((fs::current_path() / "kavrun2").string()); }),
            std::nullopt);
  EXPECT_EQ(ErrorOf([] { CheckReadable(""); }), ErrorNumber::kFileNotFound);
  EXPECT_EQ(ErrorOf([] { CheckReadable("missing"); }), ErrorNumber::kFileNotFound);
  EXPECT_EQ(ErrorOf([] { CheckReadable("folder"); }), ErrorNumber::kPathFileAccessError);
  // Only this part depends on permissions, so it is left out for root while the checks above still
  // run.
  if (PermissionsHold()) {
    fs::permissions("kavrun2", fs::perms::none);
    EXPECT_EQ(ErrorOf([] { CheckReadable("kavrun2"); }), ErrorNumber::kPathFileAccessError);
  }
}

}  // namespace
}  // namespace kv
