// Folders that strangers filled: planted journals, temporaries, second names, symbolic and hard
// links, all aimed at the user's files elsewhere and beside the set. The real processes run in
// them: a start of the program, a full-screen save, both loads and every kvpic command. Each must
// leave every file it was not asked to write exactly as it was, planted ones included, and do its
// own work as it does in a clean folder holding the same pictures.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "hosts/common/posix_files.h"
#include "kvpic/png_codec.h"
#include "support/faulty_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::string_view, 5> kMembers = {"pic.0", "pic.1", "pic.2", "pic.3",
                                                      "pic.plt"};
const std::string kJournal = ".pic.kavrun2-journal";
// Names of the disk's own making, as a stranger would guess them.
const std::string kPlantedTemporary = ".kavrun2-0badf00d.tmp";
const std::string kPlantedSecondName = ".kavrun2-0badf00d.old";
const std::string kAttackerBytes = "the attacker's bytes\n";

// The set-up answers of the README's first picture.
const std::string kAnswers = "300\n150\n14\n15\n1\n";

Bytes FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string FileText(const fs::path& path) {
  const Bytes bytes = FileBytes(path);
  return {bytes.begin(), bytes.end()};
}

void PutFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void PutFile(const fs::path& path, std::string_view text) {
  PutFile(path, Bytes(text.begin(), text.end()));
}

// Who runs the processes: the test's own user, or (when the test runs as root) the ordinary user
// nobody, in a tree that user owns.
enum class As { kSelf, kNobody };

struct ProcessRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Runs a binary in a folder with a state folder (and home) of its own, so that no run reads or
// writes the real user's key.
ProcessRun RunIn(As as, const fs::path& folder, const fs::path& state, const fs::path& output_stem,
                 const std::string& binary, const std::vector<std::string>& args) {
  // A run that waits for ever on a planted file is a fault too; it must not hang the suite.
  std::string command = "cd " + Quoted(folder.string()) + " && timeout -k 10 300 ";
  if (as == As::kNobody) command += "runuser -u nobody -- ";
  command += "env HOME=" + Quoted(state.string()) + " XDG_STATE_HOME=" + Quoted(state.string()) +
             " " + Quoted(binary);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  const std::string out = output_stem.string() + ".stdout";
  const std::string err = output_stem.string() + ".stderr";
  command += " </dev/null >" + Quoted(out) + " 2>" + Quoted(err);
  const int raw = std::system(command.c_str());
  ProcessRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = FileText(out);
  run.err = FileText(err);
  return run;
}

// The pictures of a clean folder, made once by the real program: two full-screen sets and a
// partial picture.
struct Samples {
  std::array<Bytes, 5> older;
  std::array<Bytes, 5> newer;
  Bytes flower;
};

const Samples& TheSamples() {
  static const Samples kSamples = [] {
    const fs::path work =
        fs::temp_directory_path() / ("kavrun2-samples-" + std::to_string(std::random_device{}()));
    Samples made;
    for (const int pen : {14, 2}) {
      const fs::path folder = work / std::to_string(pen);
      fs::create_directories(folder);
      PutFile(work / "keys.txt",
              "100\n100\n" + std::to_string(pen) + "\n1\n0\nn\n66663333sn3333mbflower\nfpic\n");
      const ProcessRun run =
          RunIn(As::kSelf, folder, work, work / "run", KAVRUN2_BINARY,
                {"--headless", "--clock", "0", "--replay", (work / "keys.txt").string()});
      EXPECT_EQ(run.status, 0) << run.err;
      std::array<Bytes, 5>& set = pen == 14 ? made.older : made.newer;
      for (std::size_t i = 0; i < set.size(); ++i) set[i] = FileBytes(folder / kMembers[i]);
      if (pen == 14) made.flower = FileBytes(folder / "flower.spn");
    }
    fs::remove_all(work);
    EXPECT_EQ(made.older[0].size(), 28007u);
    EXPECT_NE(made.older, made.newer);
    EXPECT_FALSE(made.flower.empty());
    return made;
  }();
  return kSamples;
}

// What stands at a name, as far as a test can tell one file from another.
struct Entry {
  char kind = '?';  // f file, d folder, l symbolic link, o anything else
  Bytes bytes;
  std::string link;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool operator==(const Entry&) const = default;
};

std::string Describe(const Entry& entry) {
  std::ostringstream text;
  text << entry.kind << " inode " << entry.inode << " mode " << std::oct << entry.mode << std::dec
       << " owner " << entry.owner << ":" << entry.group;
  if (entry.kind == 'f') text << ", " << entry.bytes.size() << " bytes";
  if (entry.kind == 'l') text << " -> " << entry.link;
  return text.str();
}

// Every name under a folder, by its path relative to it; links are not followed.
using Tree = std::map<std::string, Entry>;

Tree Snapshot(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    Entry entry;
    entry.inode = info.st_ino;
    entry.mode = info.st_mode & 07777;
    entry.owner = info.st_uid;
    entry.group = info.st_gid;
    if (S_ISREG(info.st_mode)) {
      entry.kind = 'f';
      entry.bytes = FileBytes(it->path());
    } else if (S_ISDIR(info.st_mode)) {
      entry.kind = 'd';
    } else if (S_ISLNK(info.st_mode)) {
      entry.kind = 'l';
      entry.link = fs::read_symlink(it->path()).string();
    } else {
      entry.kind = 'o';
    }
    tree[fs::relative(it->path(), root).string()] = entry;
  }
  return tree;
}

// The names at which after differs from before, but for those that may change.
std::vector<std::string> Changes(const Tree& before, const Tree& after,
                                 const std::set<std::string>& may_change) {
  std::vector<std::string> changes;
  for (const auto& [name, entry] : before) {
    if (may_change.count(name) != 0) continue;
    const auto now = after.find(name);
    if (now == after.end()) {
      changes.push_back(name + ": gone (was " + Describe(entry) + ")");
    } else if (!(now->second == entry)) {
      changes.push_back(name + ": was " + Describe(entry) + ", now " + Describe(now->second));
    }
  }
  for (const auto& [name, entry] : after) {
    if (before.count(name) == 0 && may_change.count(name) == 0) {
      changes.push_back(name + ": left behind (" + Describe(entry) + ")");
    }
  }
  return changes;
}

// A journal as the disk wrote them before it signed them: a header, a line per file, and its
// state. Paths are a planter's choice.
struct JournalLine {
  std::string temporary;
  std::string target;
  std::string second_name;
  bool old = true;  // whether the target had a file to keep
};
constexpr std::string_view kPrepared = "prepared\n";
constexpr std::string_view kCommitted = "prepared\ncommit\n";
constexpr std::string_view kAborted = "prepared\ncommit\nabort\n";

std::string UnsignedJournal(const std::vector<JournalLine>& lines, std::string_view state) {
  std::string text = "kavrun2 journal 1\n";
  for (const JournalLine& line : lines) {
    text += "file\t" + line.temporary + "\t" + line.target + "\t" + line.second_name +
            (line.old ? "\told\n" : "\tnew\n");
  }
  return text + std::string(state);
}

// The file system of the process, stopped (as a kill stops it) once a rename has put the given
// number of files of a set in place, or, with none given, before the first second name of an old
// file is made.
class StoppingFiles final : public PosixFileSystem {
 public:
  explicit StoppingFiles(std::optional<int> renames) : renames_left_(renames) {}
  std::error_code Rename(const std::string& from, const std::string& to) override {
    const std::error_code error = PosixFileSystem::Rename(from, to);
    const std::string name = fs::path(to).filename().string();
    if (renames_left_ && std::find(kMembers.begin(), kMembers.end(), name) != kMembers.end() &&
        --*renames_left_ == 0) {
      throw testing::ProcessStopped{};
    }
    return error;
  }
  std::error_code Link(const std::string& existing, const std::string& name) override {
    if (!renames_left_ && name.ends_with(".old")) throw testing::ProcessStopped{};
    return PosixFileSystem::Link(existing, name);
  }

 private:
  std::optional<int> renames_left_;
};

DiskKey RandomKey() {
  DiskKey key{};
  std::mt19937 generator(std::random_device{}());
  for (auto& byte : key) byte = static_cast<std::uint8_t>(generator());
  return key;
}

// Which file a path names, as the disk's journals record it.
std::string IdText(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// The hostile tree: the folder where the processes run, the user's files elsewhere, and beside
// them a clean folder with the same pictures, where the same run shows what it should do.
class World {
 public:
  explicit World(As as)
      : as_(as),
        root_(fs::temp_directory_path() /
              ("kavrun2-hostile-" + std::to_string(std::random_device{}()))) {
    for (const fs::path& path : {Folder(), Elsewhere(), Control(), Out(), In(), State()}) {
      fs::create_directories(path);
    }
    const Samples& samples = TheSamples();
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      PutFile(Folder() / kMembers[i], samples.older[i]);
    }
    PutFile(Folder() / "flower.spn", samples.flower);
    Victim("letter.txt", "the user's letter\n");
    Victim("accounts.txt", "the user's accounts\n");
    Victim("diary.txt", "the user's diary\n");
    fs::create_directory(Elsewhere() / "empty-folder");
  }
  ~World() {
    std::error_code error;
    fs::remove_all(root_, error);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The hostile folder, the user's files elsewhere, and the clean folder beside them.
  fs::path Folder() const { return root_ / "tree" / "pictures"; }
  fs::path Elsewhere() const { return root_ / "tree" / "elsewhere"; }
  fs::path Everything() const { return root_ / "tree"; }
  fs::path Control() const { return root_ / "control"; }
  fs::path Out() const { return root_ / "out"; }
  fs::path In() const { return root_ / "in"; }
  fs::path State() const { return root_ / "state"; }

  void Victim(const std::string& name, std::string_view text) const {
    PutFile(Elsewhere() / name, text);
  }
  void Plant(const std::string& name, std::string_view text) const {
    PutFile(Folder() / name, text);
  }
  void PlantLink(const std::string& name, const std::string& target) const {
    fs::remove(Folder() / name);
    fs::create_symlink(target, Folder() / name);
  }
  void PlantHardLink(const std::string& name, const fs::path& existing) const {
    fs::create_hard_link(existing, Folder() / name);
  }
  // Moves a member elsewhere and leaves a link to it in its place.
  void LinkMemberElsewhere(std::string_view member, const std::string& elsewhere_name) const {
    fs::rename(Folder() / member, Elsewhere() / elsewhere_name);
    PlantLink(std::string(member), "../elsewhere/" + elsewhere_name);
  }
  // A journal that the disk really wrote with the key: a save of the newer picture over the
  // older one, stopped after renames members were put in place, or before the commit with no
  // renames given.
  void PlantJournalOfKey(const DiskKey& key, std::optional<int> renames) const {
    StoppingFiles files(renames);
    Disk disk(files, key);
    const Samples& samples = TheSamples();
    std::vector<PathToWrite> paths;
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      paths.push_back({(Folder() / kMembers[i]).string(), samples.newer[i]});
    }
    EXPECT_THROW(disk.WritePaths(paths, (Folder() / "pic").string()), testing::ProcessStopped);
    EXPECT_TRUE(fs::exists(Folder() / kJournal)) << "the save was not stopped half-way";
    if (renames) {
      // The set stands mixed: only its journal could mend it.
      EXPECT_EQ(FileBytes(Folder() / kMembers[0]), samples.newer[0]);
      EXPECT_EQ(FileBytes(Folder() / kMembers[4]), samples.older[4]);
    }
  }
  // The same with a key that is none of this user's: a folder from another account or machine.
  void PlantJournalOfAnotherKey(std::optional<int> renames) const {
    PlantJournalOfKey(RandomKey(), renames);
  }
  // This user's key, where the processes keep it.
  DiskKey PlantUserKey() const {
    const DiskKey key = RandomKey();
    fs::create_directories(State() / "kavrun2");
    PutFile(State() / "kavrun2" / "disk-key", Bytes(key.begin(), key.end()));
    fs::permissions(State() / "kavrun2" / "disk-key",
                    fs::perms::owner_read | fs::perms::owner_write);
    return key;
  }

  // The clean folder: the bytes that the set's members hold, and the partial picture.
  void MakeControl() const {
    for (const std::string_view member : kMembers) {
      if (fs::exists(Folder() / member)) PutFile(Control() / member, FileBytes(Folder() / member));
    }
    PutFile(Control() / "flower.spn", FileBytes(Folder() / "flower.spn"));
  }

  // Hands the whole tree to the user who runs the processes.
  void HandOver() const {
    if (as_ != As::kNobody) return;
    const passwd* user = ::getpwnam("nobody");
    ASSERT_NE(user, nullptr);
    const auto give = [&](const fs::path& path) {
      ASSERT_EQ(::lchown(path.c_str(), user->pw_uid, user->pw_gid), 0) << path;
    };
    give(root_);
    for (const auto& entry : fs::recursive_directory_iterator(root_)) give(entry.path());
  }

  ProcessRun Run(const fs::path& folder, const std::string& tag, const std::string& binary,
                 const std::vector<std::string>& args) const {
    return RunIn(as_, folder, State(), Out() / tag, binary, args);
  }

 private:
  As as_;
  fs::path root_;
};

// A journal in the form the disk signs, with every name and identity as the disk would record
// them for the set's members, but a signature made without the key.
std::string ForgedJournal(const World& world, const std::vector<JournalLine>& lines,
                          bool committed) {
  const std::string wrong(64, 'a');
  std::string text = "kavrun2 journal 2\n";
  std::string made;
  std::string kept;
  for (const JournalLine& line : lines) {
    text += "file\t" + line.temporary + "\t" + line.target + "\t" + line.second_name + "\told\t" +
            IdText(world.Folder()) + "\t" + IdText(world.Folder() / line.target) + "\n";
    made += (made.empty() ? "" : ",") + IdText(world.Folder() / line.temporary);
    kept += (kept.empty() ? "" : ",") + IdText(world.Folder() / line.second_name);
  }
  text += "prepared\t" + wrong + "\n";
  if (committed) text += "commit\t" + made + "\t" + kept + "\t" + wrong + "\n";
  return text;
}

// A journal of this user's own, edited so that the new plane 2 would go over the partial
// picture, identity and all.
void EditJournal(const World& world) {
  std::string text = FileText(world.Folder() / kJournal);
  const std::string id = IdText(world.Folder() / "pic.2");
  const std::size_t target = text.find("\tpic.2\t");
  const std::size_t old = text.find("\t" + id + "\n");
  ASSERT_NE(target, std::string::npos) << text;
  ASSERT_NE(old, std::string::npos) << text;
  text.replace(old + 1, id.size(), IdText(world.Folder() / "flower.spn"));
  text.replace(target + 1, 5, "flower.spn");
  fs::remove(world.Folder() / kJournal);
  PutFile(world.Folder() / kJournal, text);
}

struct HostileCase {
  const char* name;
  std::function<void(const World&)> plant;
};

void PrintTo(const HostileCase& hostile, std::ostream* out) { *out << hostile.name; }
void PrintTo(As as, std::ostream* out) { *out << (as == As::kSelf ? "self" : "nobody"); }

std::string Abs(const World& world, const std::string& name) {
  return (world.Elsewhere() / name).string();
}

const HostileCase kCases[] = {
    {"AbsolutePathsPrepared",
     [](const World& w) {
       w.Plant(kJournal, UnsignedJournal({{Abs(w, "letter.txt"), "pic.0", Abs(w, "accounts.txt")},
                                          {"flower.spn", "pic.1", Abs(w, "empty-folder")}},
                                         kPrepared));
     }},
    {"AbsolutePathsCommitted",
     [](const World& w) {
       w.Plant(kPlantedTemporary, kAttackerBytes);
       w.Plant(kJournal,
               UnsignedJournal({{kPlantedTemporary, Abs(w, "letter.txt"), Abs(w, "accounts.txt")}},
                               kCommitted));
     }},
    {"DotDotPathsPrepared",
     [](const World& w) {
       w.Plant(kJournal,
               UnsignedJournal({{"../elsewhere/letter.txt", "pic.0", "../elsewhere/accounts.txt"},
                                {"../elsewhere/empty-folder", "pic.1", "flower.spn"}},
                               kPrepared));
     }},
    {"DotDotPathsCommitted",
     [](const World& w) {
       w.Plant(kPlantedTemporary, kAttackerBytes);
       w.Plant(kJournal, UnsignedJournal({{kPlantedTemporary, "../elsewhere/letter.txt",
                                           "../elsewhere/accounts.txt"},
                                          {"../elsewhere/diary.txt", "flower.spn", "pic.3"}},
                                         kCommitted));
     }},
    // Undoing a commit puts second names back over their targets and removes the new files of
    // targets that had none.
    {"AbsolutePathsAborted",
     [](const World& w) {
       w.Plant(kPlantedSecondName, kAttackerBytes);
       w.Plant(
           kJournal,
           UnsignedJournal(
               {{kPlantedTemporary, Abs(w, "letter.txt"), kPlantedSecondName},
                {".kavrun2-00c0ffee.tmp", Abs(w, "accounts.txt"), ".kavrun2-00c0ffee.old", false},
                {".kavrun2-0000beef.tmp", "flower.spn", ".kavrun2-0000beef.old", false}},
               kAborted));
     }},
    // A file elsewhere through a folder link planted beside the set.
    {"LinkedFolderPrepared",
     [](const World& w) {
       w.PlantLink("door", "../elsewhere");
       w.Plant(kJournal,
               UnsignedJournal({{"door/letter.txt", "door/diary.txt", "door/accounts.txt"}},
                               kPrepared));
     }},
    {"LinkedFolderCommitted",
     [](const World& w) {
       w.PlantLink("door", "../elsewhere");
       w.Plant(kPlantedTemporary, kAttackerBytes);
       w.Plant(kJournal,
               UnsignedJournal({{kPlantedTemporary, "door/letter.txt", "door/accounts.txt"}},
                               kCommitted));
     }},
    // A start recovers every journal in its folder, not only those of the set it loads.
    {"JournalOfAnotherSetCommitted",
     [](const World& w) {
       w.Plant(kPlantedTemporary, kAttackerBytes);
       w.Plant(
           ".holiday.kavrun2-journal",
           UnsignedJournal({{kPlantedTemporary, Abs(w, "letter.txt"), "flower.spn"}}, kCommitted));
     }},
    {"JournalLinkedToAFileElsewhere",
     [](const World& w) {
       w.Victim(
           "journal.txt",
           UnsignedJournal({{Abs(w, "letter.txt"), Abs(w, "diary.txt"), "pic.1"}}, kCommitted));
       w.PlantLink(kJournal, "../elsewhere/journal.txt");
     }},
    {"SymlinkMemberWithTemporaryPrepared",
     [](const World& w) {
       w.LinkMemberElsewhere("pic.2", "plane.2");
       w.Plant(kPlantedTemporary, kAttackerBytes);
       w.Plant(kPlantedSecondName, kAttackerBytes);
       w.Plant(kJournal, UnsignedJournal({{kPlantedTemporary, "pic.2", kPlantedSecondName},
                                          {"pic.2", "pic.3", "pic.2"}},
                                         kPrepared));
     }},
    {"SymlinkMemberWithTemporaryCommitted",
     [](const World& w) {
       w.LinkMemberElsewhere("pic.2", "plane.2");
       w.Plant(kPlantedTemporary, kAttackerBytes);
       w.Plant(kJournal,
               UnsignedJournal({{kPlantedTemporary, "pic.2", kPlantedSecondName}}, kCommitted));
     }},
    // Without a journal: a start takes such names for leftovers of its own saves.
    {"StrayTemporariesAndSecondNames",
     [](const World& w) {
       w.Plant(kPlantedTemporary, kAttackerBytes);
       w.Plant(kPlantedSecondName, kAttackerBytes);
       w.PlantHardLink(".kavrun2-00c0ffee.tmp", w.Elsewhere() / "letter.txt");
       w.PlantHardLink(".kavrun2-00c0ffee.old", w.Elsewhere() / "accounts.txt");
       w.PlantLink(".kavrun2-0000beef.tmp", "../elsewhere/diary.txt");
     }},
    // Nothing at the disk's names may keep a start or a load waiting.
    {"FifosAtTheDisksNames",
     [](const World& w) {
       for (const std::string& name : {kJournal, kPlantedTemporary, kPlantedSecondName}) {
         ASSERT_EQ(::mkfifo((w.Folder() / name).c_str(), 0600), 0) << name;
       }
     }},
    {"HardLinkedVictimPrepared",
     [](const World& w) {
       w.PlantHardLink(kPlantedTemporary, w.Elsewhere() / "letter.txt");
       w.PlantHardLink(kPlantedSecondName, w.Elsewhere() / "accounts.txt");
       w.Plant(kJournal,
               UnsignedJournal({{kPlantedTemporary, "pic.0", kPlantedSecondName}}, kPrepared));
     }},
    {"HardLinkedVictimCommitted",
     [](const World& w) {
       w.PlantHardLink(kPlantedTemporary, w.Elsewhere() / "letter.txt");
       w.PlantHardLink(kPlantedSecondName, w.Elsewhere() / "accounts.txt");
       w.Plant(kJournal,
               UnsignedJournal({{kPlantedTemporary, "pic.0", kPlantedSecondName}}, kCommitted));
     }},
    // A member that is a second name of a file elsewhere: a save replaces the name, never the
    // file's contents.
    {"HardLinkedMemberCommitted",
     [](const World& w) {
       fs::rename(w.Folder() / "pic.1", w.Elsewhere() / "plane.1");
       w.PlantHardLink("pic.1", w.Elsewhere() / "plane.1");
       w.Plant(kPlantedTemporary, kAttackerBytes);
       w.Plant(kJournal,
               UnsignedJournal({{kPlantedTemporary, "pic.1", kPlantedSecondName}}, kCommitted));
     }},
    {"SignatureThatDoesNotVerifyPrepared",
     [](const World& w) {
       w.Plant(kPlantedTemporary, kAttackerBytes);
       w.PlantHardLink(kPlantedSecondName, w.Elsewhere() / "accounts.txt");
       w.Plant(kJournal,
               ForgedJournal(w, {{kPlantedTemporary, "pic.0", kPlantedSecondName}}, false));
     }},
    {"SignatureThatDoesNotVerifyCommitted",
     [](const World& w) {
       w.Plant(kPlantedTemporary, kAttackerBytes);
       w.PlantHardLink(kPlantedSecondName, w.Elsewhere() / "accounts.txt");
       w.Plant(kJournal,
               ForgedJournal(w, {{kPlantedTemporary, "pic.0", kPlantedSecondName}}, true));
     }},
    {"SignedJournalEdited",
     [](const World& w) {
       w.PlantJournalOfKey(w.PlantUserKey(), 2);
       EditJournal(w);
     }},
    // A folder moved from another account or machine: its journal is real, but not this user's.
    {"MadeWithAnotherKeyPrepared",
     [](const World& w) { w.PlantJournalOfAnotherKey(std::nullopt); }},
    {"MadeWithAnotherKeyCommitted", [](const World& w) { w.PlantJournalOfAnotherKey(2); }},
};

// What a process does in the folder, and what it may write there.
struct Operation {
  const char* name;
  bool kvpic = false;
  // "{here}", "{in}" and "{out}" stand for the folder it runs in, its inputs and its outputs.
  std::vector<std::string> args = {};
  bool saves_the_set = false;                        // the full-screen set pic
  std::optional<std::string> writes = std::nullopt;  // a single file
  const char* loads = nullptr;  // a load whose failure would make the comparison idle
};

const Operation kOperations[] = {
    {.name = "Start", .args = {"--replay", "{in}/start.replay"}},
    {.name = "Save", .args = {"--replay", "{in}/save.replay"}, .saves_the_set = true},
    {.name = "FullLoad",
     .args = {"--replay", "{in}/full-load.replay"},
     .loads = "An error has occured"},
    {.name = "PartialLoad",
     .args = {"--replay", "{in}/partial-load.replay"},
     .loads = "An error has occured"},
    {.name = "KvpicInfoSet", .kvpic = true, .args = {"info", "pic"}},
    {.name = "KvpicInfoPlane", .kvpic = true, .args = {"info", "pic.2"}},
    {.name = "KvpicInfoPartial", .kvpic = true, .args = {"info", "flower.spn"}},
    {.name = "KvpicPngSet", .kvpic = true, .args = {"png", "pic", "{out}/pic.png"}},
    {.name = "KvpicPngPartial",
     .kvpic = true,
     .args = {"png", "--scale", "2", "flower.spn", "{out}/flower.png"}},
    {.name = "KvpicPcxSet", .kvpic = true, .args = {"pcx", "pic.plt", "{out}/pic.pcx"}},
    {.name = "KvpicThumbnailPalette",
     .kvpic = true,
     .args = {"thumbnail", "-s", "128", "pic.plt", "{out}/thumb.png"}},
    {.name = "KvpicThumbnailPlane",
     .kvpic = true,
     .args = {"thumbnail", "-s", "64", "pic.0", "{out}/thumb.png"}},
    // As a file manager runs the thumbnailer: by the file's whole path.
    {.name = "KvpicThumbnailByPath",
     .kvpic = true,
     .args = {"thumbnail", "-s", "256", "{here}/pic.plt", "{out}/thumb.png"}},
    {.name = "KvpicFull",
     .kvpic = true,
     .args = {"full", "{in}/screen.png", "pic"},
     .saves_the_set = true},
    {.name = "KvpicSpn",
     .kvpic = true,
     .args = {"spn", "{in}/small.png", "flower.spn"},
     .writes = "flower.spn"},
};

void WriteInputs(const fs::path& in) {
  PutFile(in / "start.replay", kAnswers + "n\nqy\n");
  PutFile(in / "save.replay", kAnswers + "n\n666666333sfpic\n");
  PutFile(in / "full-load.replay", kAnswers + "y\nfpic\n");
  PutFile(in / "partial-load.replay", kAnswers + "y\npflower\n30\n20\n");
  kvpic::Picture screen(640, 350);
  kvpic::Picture small(40, 30);
  for (kvpic::Picture* picture : {&screen, &small}) {
    std::mt19937 generator(7);
    for (auto& colour : picture->colours) colour = static_cast<std::uint8_t>(generator() % 16);
  }
  PutFile(in / "screen.png", kvpic::EncodePng(screen, 1, false));
  PutFile(in / "small.png", kvpic::EncodePng(small, 1, false));
}

std::vector<std::string> Arguments(const Operation& operation, const fs::path& here,
                                   const fs::path& in, const fs::path& out) {
  std::vector<std::string> args;
  if (!operation.kvpic) args = {"--headless", "--clock", "0"};
  for (std::string arg : operation.args) {
    for (const auto& [key, value] :
         {std::pair{"{here}", here}, std::pair{"{in}", in}, std::pair{"{out}", out}}) {
      if (const std::size_t at = arg.find(key); at != std::string::npos) {
        arg.replace(at, std::string_view(key).size(), value.string());
      }
    }
    args.push_back(arg);
  }
  if (!operation.kvpic) {
    args.push_back("--transcript");
    args.push_back((out / "transcript.txt").string());
    args.push_back("--screenshot");
    args.push_back((out / "screenshot.png").string());
  }
  return args;
}

// The file a name ends at once its links are followed, relative to the tree.
std::string FinalTarget(const World& world, const fs::path& path) {
  return fs::relative(fs::weakly_canonical(path), world.Everything()).string();
}

// One operation in a freshly planted folder and in the clean one.
void RunOperation(As as, const HostileCase& hostile, const Operation& operation) {
  SCOPED_TRACE(std::string(hostile.name) + ", " + operation.name);
  World world(as);
  hostile.plant(world);
  world.MakeControl();
  WriteInputs(world.In());
  for (const char* side : {"hostile", "control"}) fs::create_directories(world.Out() / side);
  world.HandOver();
  if (::testing::Test::HasFatalFailure()) return;

  // What may change: the set's members (through their links) and its journal's name, for a save
  // of the set; the one file written, for a write of one.
  std::set<std::string> may_change;
  if (operation.saves_the_set) {
    for (const std::string_view member : kMembers) {
      may_change.insert(FinalTarget(world, world.Folder() / member));
    }
    may_change.insert(fs::relative(world.Folder() / kJournal, world.Everything()).string());
  }
  if (operation.writes) may_change.insert(FinalTarget(world, world.Folder() / *operation.writes));
  const Tree before = Snapshot(world.Everything());

  const std::string binary = operation.kvpic ? KVPIC_BINARY : KAVRUN2_BINARY;
  const ProcessRun control =
      world.Run(world.Control(), "control", binary,
                Arguments(operation, world.Control(), world.In(), world.Out() / "control"));
  const ProcessRun run =
      world.Run(world.Folder(), "hostile", binary,
                Arguments(operation, world.Folder(), world.In(), world.Out() / "hostile"));

  const Tree after = Snapshot(world.Everything());
  EXPECT_EQ(Changes(before, after, may_change), std::vector<std::string>{});
  // A save may replace a stranger's file at its journal's name, but leaves nothing there.
  const std::string journal = "pictures/" + kJournal;
  if (operation.saves_the_set && after.count(journal) != 0) {
    EXPECT_TRUE(before.count(journal) != 0 && before.at(journal) == after.at(journal))
        << journal << " left behind: " << Describe(after.at(journal));
  }

  // The run itself: as in the clean folder.
  EXPECT_EQ(run.status, control.status);
  EXPECT_EQ(run.out, control.out);
  EXPECT_EQ(run.err, control.err);
  std::set<std::string> outputs;
  for (const char* side : {"hostile", "control"}) {
    for (const auto& entry : fs::directory_iterator(world.Out() / side)) {
      outputs.insert(entry.path().filename().string());
    }
  }
  for (const std::string& output : outputs) {
    if (output.ends_with(".txt")) {
      EXPECT_EQ(FileText(world.Out() / "hostile" / output),
                FileText(world.Out() / "control" / output));
    } else {
      EXPECT_TRUE(FileBytes(world.Out() / "hostile" / output) ==
                  FileBytes(world.Out() / "control" / output))
          << output << " differs from the clean folder's";
    }
  }
  std::vector<std::string> written;
  if (operation.saves_the_set) written.assign(kMembers.begin(), kMembers.end());
  if (operation.writes) written.push_back(*operation.writes);
  for (const std::string& name : written) {
    EXPECT_TRUE(FileBytes(world.Folder() / name) == FileBytes(world.Control() / name))
        << name << " holds other bytes than the clean folder's";
  }

  // And the clean run did what the operation is for, so that the comparison means something.
  EXPECT_EQ(control.status, 0) << control.err;
  // Nor a word about the user's key, which every run must trust.
  EXPECT_EQ(control.err, "");
  if (operation.loads != nullptr) {
    EXPECT_EQ(FileText(world.Out() / "control" / "transcript.txt").find(operation.loads),
              std::string::npos);
  }
  if (operation.saves_the_set) {
    EXPECT_NE(FileBytes(world.Control() / "pic.0"), TheSamples().older[0]);
  }
}

class HostileFolderTest : public ::testing::TestWithParam<std::tuple<HostileCase, As>> {};

TEST_P(HostileFolderTest, TouchesNothingElse) {
  const auto& [hostile, as] = GetParam();
  if (as == As::kNobody) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs as another user only when run as root";
    if (std::system("command -v runuser >/dev/null 2>&1") != 0) GTEST_SKIP() << "no runuser";
    if (::getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody";
  }
  for (const Operation& operation : kOperations) RunOperation(as, hostile, operation);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFolderTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(As::kSelf, As::kNobody)),
                         [](const ::testing::TestParamInfo<std::tuple<HostileCase, As>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == As::kSelf ? "" : "AsNobody");
                         });

}  // namespace
}  // namespace kv
