/*
 * Checks how a picture's path becomes a replay script that loads it, and which paths are turned
 * away. PlanPictureOpening gives either a PictureOpening, with a folder and a script, or a refusal
 * text, and the first two tests take one outcome each. Accepted scripts go on through ParseReplay
 * to show that they can be typed. PictureUnreadable is tested apart from these, against real
 * files, links, a folder and a fifo.
 */
#include "hosts/session/picture_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "hosts/session/replay.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Every accepted script begins with exactly these lines, whatever the picture, and the load part
// follows the final "y" directly.
const std::string kAnswers = "300\n150\n14\n15\n1\ny\n";

// A .spn name is typed whole after "p" and followed by two lines of 0.5. A .plt or .0 to .3 name
// is typed after "f" without its ending and with nothing more. Only the last ending goes, so
// "a.b.0" types "fa.b", and the folder part is never typed: "a/b/SET.PLT" gives folder "a/b" and
// "fSET".
TEST(PictureFile, TheAnswersLoadTheFileFromItsFolder) {
  // The longest name that fits. The limit is on what is typed, so 255 letters pass with .plt,
  // which is dropped, though the whole file name has 259.
  const std::string base_255(255, 'b');
  const struct {
    std::string path;
    std::string folder;
    std::string load;  // what follows the set-up answers and the "y"
  } kCases[] = {
      {"pic.spn", "", "ppic.spn\n0.5\n0.5\n"},
      {"pics/FLOWER.SPN", "pics", "pFLOWER.SPN\n0.5\n0.5\n"},
      {"/home/me/my pic.Spn", "/home/me", "pmy pic.Spn\n0.5\n0.5\n"},
      {"it's \"q\".spn", "", "pit's \"q\".spn\n0.5\n0.5\n"},
      {".spn", "", "p.spn\n0.5\n0.5\n"},
      {"x.spn", "", "px.spn\n0.5\n0.5\n"},
      {"set.plt", "", "fset\n"},
      {"a/b/SET.PLT", "a/b", "fSET\n"},
      {"a.b.0", "", "fa.b\n"},
      {"set.3", "", "fset\n"},
      {"xx.plt", "", "fxx\n"},
      {"café.1", "", "fcafé\n"},
      {base_255 + ".plt", "", "f" + base_255 + "\n"},
  };
  for (const auto& [path, folder, load] : kCases) {
    const auto plan = PlanPictureOpening(path);
    if (const auto* refusal = std::get_if<std::string>(&plan)) {
      ADD_FAILURE() << path << ": " << *refusal;
      continue;
    }
    const PictureOpening& opening = std::get<PictureOpening>(plan);
    EXPECT_EQ(opening.folder, folder) << path;
    EXPECT_EQ(opening.script, kAnswers + load) << path;
    EXPECT_TRUE(std::holds_alternative<KeyStream>(ParseReplay(opening.script))) << path;
  }
  // A character beyond ASCII is typed as the PC's byte for it, which the disk turns back.
  const auto plan = PlanPictureOpening("café.spn");
  // The script holds é as two UTF-8 bytes, but parsing makes it the single key 0x82, and the line
  // end becomes a carriage return.
  const auto keys = std::get<KeyStream>(ParseReplay(std::get<PictureOpening>(plan).script)).Keys();
  std::string typed;
  for (const std::string& key : keys) typed += key;
  EXPECT_NE(typed.find("pcaf\x82.spn\r"), std::string::npos);
}

// The rules apply to the text as it would be typed. "x.plt" is refused because it would type a
// lone "x", while "x.spn" is accepted, and 252 letters with .spn are refused because the ending
// brings them to 256.
TEST(PictureFile, NamesTheProgramCannotReadAsTypedAreRefused) {
  const struct {
    std::string path;
    std::string reason;
  } kCases[] = {
      {"notes.txt", "the program loads pictures by names ending in .spn, .plt or .0 to .3"},
      {"pic", "names ending in"},
      {"pic.4", "names ending in"},
      {"pic.spn.png", "names ending in"},
      {"pics/", "names ending in"},
      {"..", "names ending in"},
      {"my,pic.spn", "it holds a comma"},
      {"dir/\"quoted\".spn", "it begins with a double quote"},
      {" pic.spn", "it begins or ends with a blank"},
      {"pic .plt", "it begins or ends with a blank"},
      {"a{b.spn", "it holds \"{\""},
      {"a\\b.spn", "which separates folders"},
      {"c:pic.spn", "it begins with a drive, \"c:\""},
      {"D:pic.0", "it begins with a drive, \"D:\""},
      {"x.plt", "\"x\" at the load's name question gives up loading"},
      {"X.3", "\"X\" at the load's name question gives up loading"},
      {"tab\tname.spn", "it holds a control character"},
      {"\x7f.spn", "it holds a control character"},
      {"\u263a.spn", "\"\u263a\" would reach the disk as a control character"},
      {"\u5b57.spn", "\"\u5b57\" is no character of code page 437"},
      {"\xff.spn", "it is not UTF-8 text"},
      {std::string(252, 'a') + ".spn", "longer than the 255 characters a typed line holds"},
      {std::string(256, 'a') + ".plt", "longer than the 255 characters"},
  };
  for (const auto& [path, reason] : kCases) {
    const auto plan = PlanPictureOpening(path);
    ASSERT_TRUE(std::holds_alternative<std::string>(plan)) << path;
    const std::string& message = std::get<std::string>(plan);
    // Searching backwards from position 0 can match only at the start, so the message must open
    // with the path as it was given.
    EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(reason), std::string::npos) << path << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST(PictureFile, OnlyAFileThatOpensIsRead) {
  const fs::path folder =
      fs::temp_directory_path() / ("kavrun2-picture-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder / "folder.spn");
  std::ofstream(folder / "pic.spn") << "picture";
  // Opening a fifo for reading normally waits for a writer, so a check that did so before looking
  // at the file's type would hang here.
  ASSERT_EQ(mkfifo((folder / "fifo.spn").c_str(), 0600), 0);
  // Link targets are relative, so they resolve in the link's own folder and not in the working
  // directory.
  fs::create_symlink("pic.spn", folder / "link.spn");
  fs::create_symlink("gone.spn", folder / "dangling.spn");
  const struct {
    std::string name;
    std::string reason;  // empty: readable
  } kCases[] = {
      {"pic.spn", ""},
      {"link.spn", ""},
      {"missing.spn", "No such file or directory"},
      {"dangling.spn", "No such file or directory"},
      {"folder.spn", "it is a folder"},
      {"fifo.spn", "not a regular file"},
  };
  for (const auto& [name, reason] : kCases) {
    const std::string path = (folder / name).string();
    const std::string message = PictureUnreadable(path);
    if (reason.empty()) {
      EXPECT_EQ(message, "") << name;
    } else {
      EXPECT_EQ(message.rfind("cannot read " + path + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(reason), std::string::npos) << message;
    }
  }
  // Root reads any file; only another user meets the permission bits.
  if (geteuid() != 0) {
    // Comes after the loop because pic.spn, and link.spn through it, must be readable there.
    fs::permissions(folder / "pic.spn", fs::perms::none);
    EXPECT_NE(PictureUnreadable((folder / "pic.spn").string()).find("Permission denied"),
              std::string::npos);
  }
  // Deleting a file needs write permission on its folder, not on the file, so pic.spn goes too
  // even with its permissions cleared.
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kv
