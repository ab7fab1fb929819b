// kvpic's reads change nothing on the disk: a set is read as it stands, whatever lies beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kvpic/kvpic_support.h"
#include "kvpic/program_pictures.h"
#include "pictures/picture_support.h"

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

class KvpicReadsTest : public testing::ScratchFolderTest {};

// A journal of an unfinished save lies beside the set, in the shape an older KAVRUN2 wrote,
// unsigned: finishing it would put the temporary over pic.0 and remove keep.txt as the old pic.1's
// second name. Recovery is the business of the program's own load, never of a reader.
TEST_F(KvpicReadsTest, EveryReadLeavesTheFolderAsItStands) {
  const std::array<Bytes, 5> set = kvpic::FullSetFiles(testing::PatternPicture(640, 350, 3));
  for (std::size_t k = 0; k < 4; ++k) testing::PutFile("pic." + std::to_string(k), set[k]);
  testing::PutFile("pic.plt", set[4]);
  testing::PutFile(".pic.kavrun2-journal",
                   "kavrun2 journal 1\n"
                   "file\t.pic.0.a1.tmp\tpic.0\t.pic.0.a1.old\told\n"
                   "file\t.pic.1.a1.tmp\tpic.1\tkeep.txt\told\n"
                   "prepared\n"
                   "commit\n");
  testing::PutFile(".pic.0.a1.tmp", kvpic::FullSetFiles(testing::PatternPicture(640, 350, 4))[0]);
  testing::PutFile(".pic.2.b2.tmp", "a temporary that no journal names");
  testing::PutFile("keep.txt", "the user's own file");
  const fs::path out = folder().parent_path() / (folder().filename().string() + ".out");
  fs::create_directories(out);
  const std::string to = out.string() + "/";

  const std::map<std::string, Bytes> before = Snapshot(folder());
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
  for (const auto& [args, status] : reads) {
    const testing::KvpicRun run = testing::Kvpic(args);
    const std::string command = args[0] + " " + args[args.size() - (args.size() > 2 ? 2 : 1)];
    EXPECT_EQ(run.status, status) << command << ": " << run.err;
    EXPECT_TRUE(Snapshot(folder()) == before) << command << " changed the folder";
  }
  // The set read is the one that stands, not the one the journal would have made.
  EXPECT_EQ(kvpic::ReadFullSet(kvpic::NamesOfSet("pic", "pic.plt")).picture,
            testing::PatternPicture(640, 350, 3));
  fs::remove_all(out);
}

}  // namespace
}  // namespace kv
