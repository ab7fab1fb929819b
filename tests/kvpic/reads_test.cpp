// kvpic's reads change nothing on the disk: a set is read as it stands, whatever lies beside it.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "hosts/common/posix_files.h"
#include "hosts/native/disk_key_file.h"
#include "kvpic/kvpic_support.h"
#include "kvpic/program_pictures.h"
#include "pictures/picture_support.h"
#include "support/faulty_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Every name in a folder, hidden ones too, with its bytes.
std::map<std::string, Bytes> Snapshot(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = testing::FileBytes(entry.path());
  }
  return files;
}

class KvpicReadsTest : public testing::ScratchFolderTest {
 protected:
  void PutSet(unsigned seed) {
    const std::array<Bytes, 5> set = kvpic::FullSetFiles(testing::PatternPicture(640, 350, seed));
    for (std::size_t k = 0; k < 4; ++k) testing::PutFile("pic." + std::to_string(k), set[k]);
    testing::PutFile("pic.plt", set[4]);
  }

  // Every read kvpic makes of the set pic, by its palette file, a plane file and its base name;
  // after each one the folder holds the same names with the same bytes. Outputs go elsewhere.
  void ExpectEveryReadChangesNothing(const std::string& situation, bool set_loads = true) {
    const fs::path out = folder().parent_path() / (folder().filename().string() + ".out");
    fs::create_directories(out);
    const std::string to = out.string() + "/";
    const struct {
      std::vector<std::string> args;
      int status;
    } reads[] = {
        {{"info", "pic.plt"}, 0},
        {{"info", "pic.0"}, 0},
        {{"info", "pic"}, 0},
        {{"png", "pic.plt", to + "plt.png"}, 0},
        {{"png", "pic", to + "base.png"}, 0},
        {{"png", "pic.0", to + "plane.png"}, 1},
        {{"pcx", "pic.plt", to + "plt.pcx"}, 0},
        {{"pcx", "pic.0", to + "plane.pcx"}, 1},
        {{"thumbnail", "-s", "64", "pic.plt", to + "plt-thumbnail.png"}, 0},
        {{"thumbnail", "-s", "64", "pic.0", to + "plane-thumbnail.png"}, 0},
    };
    const std::map<std::string, Bytes> before = Snapshot(folder());
    for (const auto& [args, status] : reads) {
      const testing::KvpicRun run = testing::Kvpic(args);
      const std::string command = args[0] + " " + args[args.size() - (args.size() > 2 ? 2 : 1)];
      if (set_loads) {
        EXPECT_EQ(run.status, status) << situation << ", " << command << ": " << run.err;
      }
      EXPECT_TRUE(Snapshot(folder()) == before)
          << situation << ": " << command << " changed the folder";
    }
    fs::remove_all(out);
  }
};

// A journal of an unfinished save lies beside the set, in the shape an older KAVRUN2 wrote,
// unsigned: finishing it would put the temporary over pic.0 and remove keep.txt as the old pic.1's
// second name.
TEST_F(KvpicReadsTest, AnUnsignedJournalBesideTheSetIsLeftAsItStands) {
  PutSet(3);
  testing::PutFile(".pic.kavrun2-journal",
                   "kavrun2 journal 1\n"
                   "file\t.pic.0.a1.tmp\tpic.0\t.pic.0.a1.old\told\n"
                   "file\t.pic.1.a1.tmp\tpic.1\tkeep.txt\told\n"
                   "prepared\n"
                   "commit\n");
  testing::PutFile(".pic.0.a1.tmp", kvpic::FullSetFiles(testing::PatternPicture(640, 350, 4))[0]);
  testing::PutFile(".pic.2.b2.tmp", "a temporary that no journal names");
  testing::PutFile("keep.txt", "the user's own file");
  ExpectEveryReadChangesNothing("unsigned journal");
  // The set read is the one that stands, not the one the journal would have made.
  EXPECT_EQ(kvpic::ReadFullSet(kvpic::NamesOfSet("pic", "pic.plt")).picture,
            testing::PatternPicture(640, 350, 3));
}

// Not even a save of this user's own, signed with the key kvpic's writes use, cut short at any
// step, is finished or undone by a read: that is for the program's next start or load.
TEST_F(KvpicReadsTest, AnOwnSaveCutShortIsLeftToTheProgram) {
  const std::array<Bytes, 5> newer = kvpic::FullSetFiles(testing::PatternPicture(640, 350, 6));
  std::vector<PathToWrite> paths;
  for (std::size_t k = 0; k < 4; ++k) paths.push_back({"pic." + std::to_string(k), newer[k]});
  paths.push_back({"pic.plt", newer[4]});
  const DiskKey& key = UserDiskKey("kvpic");
  testing::FaultyFiles counting;
  ASSERT_FALSE(Disk(counting, key).WritePaths(paths, "pic"));
  int recoveries_that_change_it = 0;
  for (int stop = 1; stop < counting.steps; ++stop) {
    for (const auto& entry : fs::directory_iterator(folder())) fs::remove(entry.path());
    PutSet(5);
    testing::FaultyFiles files;
    files.stop_after_steps = stop;
    try {
      Disk(files, key).WritePaths(paths, "pic");
    } catch (const testing::ProcessStopped&) {
    }
    ExpectEveryReadChangesNothing("stopped after step " + std::to_string(stop), false);
    // What the reads left alone is what the program's recovery acts on.
    const std::map<std::string, Bytes> left = Snapshot(folder());
    Disk(SystemFiles(), key).RecoverSetPath("pic");
    recoveries_that_change_it += Snapshot(folder()) != left;
  }
  EXPECT_GT(recoveries_that_change_it, 0);
}

}  // namespace
}  // namespace kv
