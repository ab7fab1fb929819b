// The user's disk key file, on the real file system in a folder of the test's own.
#include "hosts/native/disk_key_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kv {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable (or unsets it, for nullopt) while it lives.
class ScopedVariable {
 public:
  // Copies the old value before changing anything, since the pointer from getenv may not survive
  // the setenv that follows.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Tells a variable that was unset from one that was empty, and restores each as it was. Nested
  // objects for the same name unwind correctly because locals are destroyed in reverse order.
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, perhaps after someone else had set it.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Borrowed, not copied: the name has to outlive this object, as string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

// A file that can't be opened reads as an empty string, so a missing file and an empty one look
// alike here.
std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so the file is written and closed before its permissions are set.
// Setting them explicitly makes them exact, whatever the umask took away at creation.
void Put(const fs::path& path, const std::string& bytes, fs::perms permissions) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, permissions);
}

std::string KeyText(const DiskKey& key) { return std::string(key.begin(), key.end()); }

// Looks at the name itself and does not follow a symbolic link, so a planted link is judged as a
// link.
fs::perms Permissions(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::mask;
}

constexpr fs::perms kOwnerReadWrite = fs::perms::owner_read | fs::perms::owner_write;

// Gives each test a random folder and points both variables into it, so the user's real key is not
// touched. Only root_ is created; the state and home folders are left for the tests or LoadDiskKey
// to make. The order of the members matters: the paths build on root_, and the two variables,
// declared last, are set from paths already built.
class DiskKeyFileTest : public ::testing::Test {
 protected:
  DiskKeyFileTest()
      : root_(fs::temp_directory_path() /
              ("kavrun2-key-" + std::to_string(std::random_device{}()))),
        state_(root_ / "state"),
        key_folder_(state_ / "kavrun2"),
        key_path_(key_folder_ / "disk-key") {
    fs::create_directories(root_);
  }
  ~DiskKeyFileTest() override {
    std::error_code error;
    // The overload with an error code is used because a destructor must not throw; a folder that
    // can't be removed is left behind.
    fs::remove_all(root_, error);
  }

  fs::path root_;
  fs::path state_;
  fs::path key_folder_;
  fs::path key_path_;
  ScopedVariable state_home_{"XDG_STATE_HOME", state_.string()};
  ScopedVariable home_{"HOME", (root_ / "home").string()};
};

TEST(DiskKeyPath, ComesFromTheStateHomeOrElseTheHome) {
  struct Case {
    std::optional<std::string> state_home;
    std::optional<std::string> home;
    std::optional<std::string> path;
  };
  // A path of nullopt means there is no place for a key. An empty variable counts as unset, a
  // trailing slash is not doubled, and a relative HOME is refused just as a relative state home
  // is.
  const Case cases[] = {
      {"/s", "/h", "/s/kavrun2/disk-key"},
      {"/s/", std::nullopt, "/s/kavrun2/disk-key"},
      {std::nullopt, "/h", "/h/.local/state/kavrun2/disk-key"},
      {"", "/h", "/h/.local/state/kavrun2/disk-key"},
      // A relative XDG_STATE_HOME is not to be used at all.
      {"state", "/h", "/h/.local/state/kavrun2/disk-key"},
      {"state", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, "home", std::nullopt},
  };
  for (const auto& [state_home, home, path] : cases) {
    const ScopedVariable state_variable("XDG_STATE_HOME", state_home);
    const ScopedVariable home_variable("HOME", home);
    EXPECT_EQ(DiskKeyPath(), path)
        << state_home.value_or("(unset)") << ", " << home.value_or("(unset)");
  }
}

TEST_F(DiskKeyFileTest, AFirstLoadMakesAPrivateKeyThatLaterLoadsRead) {
  const DiskKeyLoad first = LoadDiskKey();
  EXPECT_EQ(first.path, key_path_.string());
  ASSERT_TRUE(first.key) << first.problem;
  EXPECT_EQ(first.problem, "");
  // The key handed back must be the bytes on disk, or this run and later ones would use different
  // keys.
  EXPECT_EQ(Bytes(key_path_), KeyText(*first.key));
  EXPECT_EQ(Permissions(key_path_), kOwnerReadWrite);
  // Every folder made on the way is this user's alone.
  EXPECT_EQ(Permissions(state_), fs::perms::owner_all);
  EXPECT_EQ(Permissions(key_folder_), fs::perms::owner_all);
  // The temporary it was written to is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(key_folder_), fs::directory_iterator()), 1);

  const DiskKeyLoad second = LoadDiskKey();
  ASSERT_TRUE(second.key) << second.problem;
  EXPECT_EQ(*second.key, *first.key);
  EXPECT_NE(*first.key, DiskKey{});
}

TEST_F(DiskKeyFileTest, FoldersThatAreThereAlreadyKeepTheirPermissions) {
  fs::create_directories(state_);
  // Group access marks this folder as one made earlier: it has to survive the load, while the
  // kavrun2 folder created inside it is still private.
  fs::permissions(state_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(LoadDiskKey().key);
  EXPECT_EQ(Permissions(state_),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(Permissions(key_folder_), fs::perms::owner_all);
}

TEST_F(DiskKeyFileTest, AKeyThereIsReadAsItStands) {
  const std::string key(kDiskKeyBytes, '\x5A');
  fs::create_directories(key_folder_);
  Put(key_path_, key, kOwnerReadWrite);
  const DiskKeyLoad load = LoadDiskKey();
  ASSERT_TRUE(load.key) << load.problem;
  EXPECT_EQ(KeyText(*load.key), key);
}

TEST_F(DiskKeyFileTest, ARelativeStateHomeLeavesTheKeyUnderTheHome) {
  fs::create_directories(root_ / "home");
  const fs::path previous = fs::current_path();
  // With root_ as the current folder, a relative "state" would resolve to state_. The check at the
  // end that state_ doesn't exist therefore shows that the value was not used.
  fs::current_path(root_);
  {
    const ScopedVariable relative("XDG_STATE_HOME", "state");
    const DiskKeyLoad load = LoadDiskKey();
    // EXPECT rather than ASSERT, because returning early would skip the line that restores the
    // current folder and leave the process in one the fixture then removes.
    EXPECT_TRUE(load.key) << load.problem;
    EXPECT_EQ(load.path, (root_ / "home/.local/state/kavrun2/disk-key").string());
  }
  fs::current_path(previous);
  EXPECT_EQ(Permissions(root_ / "home/.local/state/kavrun2/disk-key"), kOwnerReadWrite);
  // The home folder itself is not listed, since the test made it; these are the folders the load
  // had to add.
  for (const char* made : {"home/.local", "home/.local/state", "home/.local/state/kavrun2"}) {
    EXPECT_EQ(Permissions(root_ / made), fs::perms::owner_all) << made;
  }
  EXPECT_FALSE(fs::exists(state_));
}

// No HOME, or one that is not there, as system accounts have: no key, nothing made, nothing to say.
TEST_F(DiskKeyFileTest, WithNoPlaceForItThereIsNoKeyAndNothingToSay) {
  const std::optional<std::string> homes[] = {std::nullopt, (root_ / "nonexistent").string()};
  for (const std::optional<std::string>& home : homes) {
    const ScopedVariable state_home("XDG_STATE_HOME", std::nullopt);
    const ScopedVariable home_variable("HOME", home);
    const DiskKeyLoad load = LoadDiskKey();
    EXPECT_EQ(load.path, "");
    EXPECT_FALSE(load.key);
    EXPECT_EQ(load.problem, "");
  }
  // Also shows that a HOME that doesn't exist was not created on the way.
  EXPECT_TRUE(fs::is_empty(root_));
}

// Whatever stands at the name that is not a private key of this user's is not trusted, and is
// left exactly as it was: neither read as a key, nor replaced, nor removed.
struct Planted {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  // Puts the obstacle at key_path, with elsewhere as a second path for links to point to. The
  // lambdas capture nothing, so they convert to this plain function pointer.
  void (*plant)(const fs::path& key_path, const fs::path& elsewhere);
  // Compared with the whole reported problem, not just a part of it.
  const char* problem;
  bool needs_root = false;
};

class DiskKeyFilePlanted : public DiskKeyFileTest, public ::testing::WithParamInterface<Planted> {};

const Planted kPlanted[] = {
    {"SymbolicLink",
     [](const fs::path& key_path, const fs::path& elsewhere) {
       // The target is a private file of the right length, so the link is the only reason left to
       // refuse it.
       Put(elsewhere, std::string(kDiskKeyBytes, 'k'), kOwnerReadWrite);
       fs::create_symlink(elsewhere, key_path);
     },
     "is a symbolic link"},
    {"DanglingSymbolicLink",
     [](const fs::path& key_path, const fs::path& elsewhere) {
       // Nothing exists at the target. A key created through the link would appear there, and the
       // test compares elsewhere afterwards.
       fs::create_symlink(elsewhere, key_path);
     },
     "is a symbolic link"},
    {"ShorterFile",
     [](const fs::path& key_path, const fs::path&) {
       // One byte short here and one byte over in the next case, so the length has to match
       // exactly.
       Put(key_path, std::string(kDiskKeyBytes - 1, 'k'), kOwnerReadWrite);
     },
     "is not 32 bytes long"},
    {"LongerFile",
     [](const fs::path& key_path, const fs::path&) {
       Put(key_path, std::string(kDiskKeyBytes + 1, 'k'), kOwnerReadWrite);
     },
     "is not 32 bytes long"},
    {"EmptyFile",
     [](const fs::path& key_path, const fs::path&) { Put(key_path, "", kOwnerReadWrite); },
     "is not 32 bytes long"},
    {"GroupReadable",
     [](const fs::path& key_path, const fs::path&) {
       // The length and owner are right, which leaves the extra permission bit as the only fault.
       Put(key_path, std::string(kDiskKeyBytes, 'k'), kOwnerReadWrite | fs::perms::group_read);
     },
     "not private to this user"},
    {"OthersWritable",
     [](const fs::path& key_path, const fs::path&) {
       Put(key_path, std::string(kDiskKeyBytes, 'k'), kOwnerReadWrite | fs::perms::others_write);
     },
     "not private to this user"},
    {"Folder", [](const fs::path& key_path, const fs::path&) { fs::create_directory(key_path); },
     "is a folder"},
    // Read without waiting: a FIFO would otherwise keep the program from ever starting.
    {"Fifo",
     [](const fs::path& key_path, const fs::path&) {
       ASSERT_EQ(::mkfifo(key_path.c_str(), 0600), 0);
     },
     "is not a regular file"},
    {"AnotherUsersFile",
     [](const fs::path& key_path, const fs::path&) {
       Put(key_path, std::string(kDiskKeyBytes, 'k'), kOwnerReadWrite);
       // Any owner but the user running the test would do. Giving a file away takes root, so this
       // case sets needs_root and is skipped for others.
       ASSERT_EQ(::chown(key_path.c_str(), 65534, 65534), 0);
     },
     "belongs to another user", true},
};

TEST_P(DiskKeyFilePlanted, IsNotTrustedAndIsLeftAsItStands) {
  const Planted& planted = GetParam();
  if (planted.needs_root && ::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  fs::create_directories(key_folder_);
  const fs::path elsewhere = root_ / "elsewhere";
  planted.plant(key_path_, elsewhere);
  const auto status = fs::symlink_status(key_path_);
  // Only a regular file is read: opening the FIFO for reading would block the test, as nobody
  // writes to it.
  const std::string bytes = fs::is_regular_file(status) ? Bytes(key_path_) : "";
  const std::string elsewhere_bytes = fs::exists(elsewhere) ? Bytes(elsewhere) : "";

  const DiskKeyLoad load = LoadDiskKey();
  EXPECT_FALSE(load.key);
  EXPECT_EQ(load.path, key_path_.string());
  EXPECT_EQ(load.problem, planted.problem);

  const auto after = fs::symlink_status(key_path_);
  EXPECT_EQ(after.type(), status.type());
  EXPECT_EQ(after.permissions(), status.permissions());
  if (fs::is_regular_file(after)) {
    EXPECT_EQ(Bytes(key_path_), bytes);
  }
  EXPECT_EQ(fs::exists(elsewhere) ? Bytes(elsewhere) : "", elsewhere_bytes);
  // The obstacle is still the folder's one entry, so the load left no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(key_folder_), fs::directory_iterator()), 1);
}

// The prefix is empty and the names come from the table, so a failing case shows up under its own
// name, such as SymbolicLink, and not a number.
INSTANTIATE_TEST_SUITE_P(, DiskKeyFilePlanted, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiskKeyFileTest, AFileInTheWayOfTheFolderIsNoKey) {
  fs::create_directories(state_);
  Put(key_folder_, "not a folder", kOwnerReadWrite);
  const DiskKeyLoad load = LoadDiskKey();
  EXPECT_FALSE(load.key);
  // Only the start of the message is fixed; the rest may vary.
  EXPECT_EQ(load.problem.rfind("cannot be ", 0), 0u) << load.problem;
  EXPECT_EQ(Bytes(key_folder_), "not a folder");
}

// Many first runs at once: each ends up with the one key that stands in the file.
TEST_F(DiskKeyFileTest, FirstRunsAtOnceAllTakeTheSameKey) {
  constexpr int kRuns = 8;
  // The starting gate: no byte is written to it, and the runs wait until its write end is closed
  // everywhere.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<std::pair<pid_t, int>> runs;
  for (int i = 0; i < kRuns; ++i) {
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child has to leave through _exit. Returning from the test would run the fixture's
    // destructor and delete the folder the other runs are using.
    if (child == 0) {
      ::close(go[1]);
      // The read returns only when no process holds the write end open, which is why each child
      // first closes its own copy.
      char byte = 0;
      // Every run waits until all have started, so that they race for the name.
      [[maybe_unused]] const ssize_t started = ::read(go[0], &byte, 1);
      const DiskKeyLoad load = LoadDiskKey();
      // The 32 bytes fit in the pipe's buffer, so a child can finish before the parent starts to
      // read.
      const bool sent = load.key && ::write(result[1], load.key->data(), load.key->size()) ==
                                        static_cast<ssize_t>(kDiskKeyBytes);
      ::_exit(sent ? 0 : 1);
    }
    ::close(result[1]);
    // The parent has closed its copy of the write end by now, so a child that dies without sending
    // gives end of file and not an endless wait.
    runs.emplace_back(child, result[0]);
  }
  ::close(go[0]);
  ::close(go[1]);  // the end of the pipe sets them all going

  std::vector<std::string> keys;
  for (const auto& [child, result] : runs) {
    std::string key(kDiskKeyBytes, '\0');
    std::size_t got = 0;
    // A read from a pipe may return fewer bytes than asked for, so it is repeated until the key is
    // full, the pipe ends or an error comes.
    while (got < key.size()) {
      const ssize_t n = ::read(result, key.data() + got, key.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(result);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Cut to the bytes that arrived, so an incomplete key can't match the file.
    keys.push_back(key.substr(0, got));
  }
  const std::string kept = Bytes(key_path_);
  for (const std::string& key : keys) EXPECT_EQ(key, kept);
  // Runs that lost the race must have removed their temporaries as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(key_folder_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kv
