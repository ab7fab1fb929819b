/*
 * Drives WriteNumberedScreenshot against a real temporary folder and checks the name it picks, the
 * bytes it leaves and the error it reports. The fixture gives each test a fresh folder and a page
 * of one colour, and deletes the folder afterwards. Tests plant small text files with Touch, take
 * a shot and read files back with FileText, so a planted file that was overwritten shows as
 * changed text.
 */
#include "hosts/native/numbered_screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace kv {
namespace {

namespace fs = std::filesystem;

class NumberedScreenshotTest : public ::testing::Test {
 protected:
  // The random suffix keeps test processes that run at the same time out of each other's folders,
  // which the destructor deletes whole.
  NumberedScreenshotTest()
      : folder(fs::temp_directory_path() /
               ("kavrun2-shots-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(folder);
    page.fill(2);
  }
  ~NumberedScreenshotTest() override { fs::remove_all(folder); }

  std::string FileText(const std::string& name) const {
    std::ifstream in(folder / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Touch(const std::string& name, const std::string& text = "mine") const {
    std::ofstream(folder / name, std::ios::binary) << text;
  }

  fs::path folder;
  Pixels page{};
};

TEST_F(NumberedScreenshotTest, NumbersFollowTheHighestShotInTheFolder) {
  const struct {
    std::vector<std::string> present;
    std::string next;
  } kCases[] = {
      {{}, "kavrun2-0001.png"},
      {{"kavrun2-0001.png"}, "kavrun2-0002.png"},
      // A gap is not filled: the shots keep the order they were taken in.
      {{"kavrun2-0002.png", "kavrun2-0007.png"}, "kavrun2-0008.png"},
      {{"kavrun2-9999.png"}, "kavrun2-10000.png"},
      {{"kavrun2-12.png"}, "kavrun2-0013.png"},
      // Names that are not shots of ours count for nothing.
      {{"kavrun2-0050.png.tmp12", "KAVRUN2-0060.png", "kavrun2-00x1.png", "kavrun2-.png",
        "kavrun2-0070.jpg", "kavrun2-1234567890.png", "other-0080.png"},
       "kavrun2-0001.png"},
  };
  for (const auto& [present, next] : kCases) {
    // A shot left by the case before would raise the next number: with kavrun2-10000.png still
    // there, the case holding kavrun2-12.png would get 10001 instead of 13.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const std::string& name : present) Touch(name);
    const NumberedScreenshot shot = WriteNumberedScreenshot(folder, page);
    EXPECT_EQ(shot.error, "") << next;
    EXPECT_EQ(shot.name, next);
    EXPECT_EQ(FileText(next).substr(0, 8), "\x89PNG\r\n\x1A\n") << next;
    for (const std::string& name : present) EXPECT_EQ(FileText(name), "mine") << name;
  }
}

TEST_F(NumberedScreenshotTest, ShotsInARowGetNamesOfTheirOwn) {
  EXPECT_EQ(WriteNumberedScreenshot(folder, page).name, "kavrun2-0001.png");
  // Another colour makes the two files differ, so the last check fails if both hold the same
  // picture.
  page.fill(5);
  EXPECT_EQ(WriteNumberedScreenshot(folder, page).name, "kavrun2-0002.png");
  EXPECT_NE(FileText("kavrun2-0001.png"), FileText("kavrun2-0002.png"));
}

TEST_F(NumberedScreenshotTest, UnwritableFolderSaysWhyAndLeavesNothing) {
  const NumberedScreenshot shot = WriteNumberedScreenshot(folder / "missing", page);
  EXPECT_EQ(shot.name, "kavrun2-0001.png");
  EXPECT_EQ(shot.error.rfind("cannot write kavrun2-0001.png: ", 0), 0u) << shot.error;
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

}  // namespace
}  // namespace kv
