/*
 * Runs the full-screen picture load on typed keys, against a scripted host and a scratch folder,
 * and checks the transcript, page 0 and the shared values. The fixture saves a random page as the
 * set "pic" before each test, so a test starts from files that load and may then spoil one of
 * them. The last test drives the whole program instead, through a save, a restart and a load, and
 * compares the screen with the files on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "disk/errors.h"
#include "formats/memory_image.h"
#include "main/run.h"
#include "pc/screen.h"
#include "pictures/full_set.h"
#include "pictures/loads.h"
#include "pictures/picture_support.h"
#include "program/shared_values.h"
#include "support/random_page.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Occurrences;
using testing::PutFile;

constexpr std::string_view kNamePrompt =
    "The name of the .PLT file without the extension. Hit X to exit.? ";
constexpr std::string_view kFailureLines =
    "          An error has occured\n1) Is it a valid filename?\n";

using testing::RandomPage;

// The full load as start-up's choice loop runs it: page 0 shown, no viewport, the choice line
// printed.
class FullLoadTest : public testing::ScratchFolderTest {
 protected:
  // The base set-up comes first because the picture is saved into its folder. The transcript is
  // cleared after the choice line, so tests can compare it from the name prompt on.
  void SetUp() override {
    ScratchFolderTest::SetUp();
    screen_.SelectPages(0, 0);
    screen_.LocateText(10, 1);
    screen_.PrintLine("the choice line");
    host_.transcript.clear();
    shared_.CursorX = 100;
    shared_.CursorY = 100;
    shared_.PenColour = 4;
    SaveFullScreenPicture(disk(), "pic", picture_, PaletteTable{});
  }

  // True means loaded, false means an exit answer, and nullopt means the load wanted more keys. A
  // failure asks for the name again within the same call, so a bad set gives nullopt unless an
  // exit answer follows.
  std::optional<bool> Load(std::string_view keys) {
    host_.Type(keys);
    return testing::UntilKeysRunOut([&] { return LoadFullScreenPicture(screen_, shared_); });
  }

  const Pixels picture_ = RandomPage(21);
  // Declared before screen_, which takes it at construction: members are built in declaration
  // order.
  testing::PictureHost host_;
  Screen screen_{host_};
  SharedValues shared_;
};

TEST_F(FullLoadTest, LoadsTheSetIntoTheWorkPageAndShowsIt) {
  ASSERT_EQ(Load("pic\n"), std::optional(true));
  EXPECT_EQ(host_.transcript, std::string(kNamePrompt) + "pic\n");
  EXPECT_EQ(screen_.Page(0), picture_);  // no cursor pixel, no frame drawn
  EXPECT_EQ(screen_.VisualPage(), 0);
  EXPECT_EQ(screen_.ActivePage(), 0);
  ASSERT_TRUE(screen_.HasViewport());
  EXPECT_EQ(screen_.CurrentViewport().left, 1);
  EXPECT_EQ(screen_.CurrentViewport().bottom, 348);
  EXPECT_EQ(shared_.BaseName, "pic");
}

// Fifteen whole numbers and 16.5 fill entries 0 to 15, and entry 16 stays zero. The name is typed
// in capitals to show that case does not matter.
TEST_F(FullLoadTest, PaletteNumbersAreKeptAndChangeNothingShown) {
  PutFile("pic.plt", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16.5");
  ASSERT_EQ(Load("PIC\n"), std::optional(true));
  EXPECT_EQ(screen_.Page(0), picture_);
  EXPECT_EQ(shared_.LoadedPalette[0], 1.0f);
  EXPECT_EQ(shared_.LoadedPalette[15], 16.5f);
  EXPECT_EQ(shared_.LoadedPalette[16], 0.0f);
}

TEST_F(FullLoadTest, ExitAnswersLeaveTheScreenAsItIs) {
  // The third answer is a blank inside quotation marks. The screen is not reset between answers,
  // so its state is taken anew each time.
  for (const char* answer : {"x", "X", "\" \""}) {
    const Pixels before = screen_.Page(0);
    host_.transcript.clear();
    ASSERT_EQ(Load(std::string(answer) + "\n"), std::optional(false)) << answer;
    EXPECT_EQ(host_.transcript, std::string(kNamePrompt) + answer + "\n");
    // Only the prompt's row changed.
    const std::size_t prompt_row_start =
        static_cast<std::size_t>(screen_.Cursor(0).row - 2) * kCellHeight * kScreenWidth;
    // Rows count from 1 and the cursor is now one below the prompt: with the cursor on row 12, the
    // prompt is on row 11 and the 12 - 2 = 10 text rows above it must match.
    EXPECT_TRUE(
        std::equal(before.begin(), before.begin() + prompt_row_start, screen_.Page(0).begin()));
    EXPECT_FALSE(screen_.HasViewport());
  }
}

TEST_F(FullLoadTest, MissingPlaneFailsAfterTheFirstFilesAndARetryStartsCleared) {
  const Pixels other = RandomPage(22);
  SaveFullScreenPicture(disk(), "half", other, PaletteTable{});
  std::filesystem::remove("half.2");
  host_.keep_paused_pages = true;
  ASSERT_EQ(Load("half\n"), std::nullopt);
  // Planes 0 and 1 were read, then the lines shown on the work page, and the name asked again.
  EXPECT_EQ(host_.transcript, std::string(kNamePrompt) + "half\n" + std::string(kFailureLines) +
                                  std::string(kNamePrompt));
  EXPECT_EQ(screen_.VisualPage(), 0);
  const Pixels& page = screen_.Page(0);
  // Planes 2 and 3 must be zero, so colour 13 (binary 1101) shows as 1. Stopping at row 200 keeps
  // the comparison clear of the failure lines.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 640; ++x) ASSERT_EQ(At(page, x, y), At(other, x, y) & 3) << x << "," << y;
  }
  EXPECT_TRUE(testing::TextInCell(page, 18, 15, 15));
  EXPECT_TRUE(testing::TextInCell(page, 19, 5, 15));
  EXPECT_EQ(screen_.Cursor(0).row, 20);

  // Comparing the whole page catches any failure text or plane bits left over from the first try.
  ASSERT_EQ(Load("pic\n"), std::optional(true));
  EXPECT_EQ(screen_.Page(0), picture_);
}

// Every bad file of a set is a load failure with the two lines, never a crash.
TEST_F(FullLoadTest, BadFilesAreLoadFailures) {
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen += "0\r\n";
  // A plane is 80 bytes by 350 rows, 28000 in all. This one is a byte over and its header says so;
  // the next one declares 28000 but loses its last byte.
  Bytes long_plane = MemoryImageBytes(Bytes(28001, 0), kDisplaySegment, 0);
  Bytes short_plane = MemoryImageBytes(Bytes(28000, 0), kDisplaySegment, 0);
  short_plane.pop_back();
  // As long as a real plane file, 7 + 28000 bytes, so the file size alone gives no reason to
  // refuse it. The fixed seed gives the same bytes on every run.
  Bytes random(28007);
  std::mt19937 generator(9);
  for (auto& byte : random) byte = static_cast<std::uint8_t>(generator());
  // Six bytes, one short of a full header.
  const Bytes header_only = {0xFD, 0x00, 0xA0, 0x00, 0x00, 0x60};

  const struct {
    const char* what;
    const char* file;
    Bytes bytes;
  } cases[] = {
      {"palette of 15 numbers", "pic.plt", Bytes(fifteen.begin(), fifteen.end())},
      {"empty palette", "pic.plt", {}},
      {"plane declaring more than 28000 bytes", "pic.1", long_plane},
      {"plane shorter than its length", "pic.3", short_plane},
      {"plane shorter than its header", "pic.0", header_only},
      {"empty plane", "pic.2", {}},
      {"random plane", "pic.0", random},
  };
  for (const auto& c : cases) {
    // Kept so that the file can be put back after the case. Otherwise a later case could fail
    // because of this file and prove nothing about its own.
    const Bytes good = testing::FileBytes(c.file);
    PutFile(c.file, c.bytes);
    host_.transcript.clear();
    // The failed name brings the prompt back and x leaves it, so a refused file ends in false with
    // one pair of failure lines.
    EXPECT_EQ(Load("pic\nx\n"), std::optional(false)) << c.what;
    EXPECT_EQ(Occurrences(host_.transcript, kFailureLines), 1) << c.what;
    PutFile(c.file, good);
  }
  // A FIFO as the palette or a plane file is a load failure at once, never a wait.
  for (const char* name : {"pic.plt", "pic.2"}) {
    const Bytes good = testing::FileBytes(name);
    std::filesystem::remove(name);
    ASSERT_EQ(::mkfifo(name, 0600), 0);
    host_.transcript.clear();
    EXPECT_EQ(Load("pic\nx\n"), std::optional(false)) << name;
    EXPECT_EQ(Occurrences(host_.transcript, kFailureLines), 1) << name;
    // The FIFO has to go before the good bytes are written back, since opening it for writing
    // would wait for a reader.
    std::filesystem::remove(name);
    PutFile(name, good);
  }
  // A short plane loads: it changes only its own bytes of a cleared page.
  PutFile("pic.3", MemoryImageBytes(Bytes(80, 0xFF), kDisplaySegment, 0));
  ASSERT_EQ(Load("pic\n"), std::optional(true));
  // Eighty bytes of 0xFF cover just the 640 pixels of row 0. There colour 5 becomes 13, while on
  // row 1 plane 3 stays clear and 13 becomes 5.
  EXPECT_EQ(At(screen_.Page(0), 5, 0), At(picture_, 5, 0) | 8);
  EXPECT_EQ(At(screen_.Page(0), 5, 1), At(picture_, 5, 1) & 7);
}

TEST_F(FullLoadTest, AnEmptyNameIsNoExit) {
  ASSERT_EQ(Load("\nx\n"), std::optional(false));
  EXPECT_EQ(host_.transcript, std::string(kNamePrompt) + "\n" + std::string(kFailureLines) +
                                  std::string(kNamePrompt) + "x\n");
}

// Save, restart and load through the whole program.
class FullPictureRunTest : public testing::ScratchFolderTest {};

TEST_F(FullPictureRunTest, SaveRestartsAndTheSetLoadsBackPixelForPixel) {
  testing::PictureHost host;
  testing::PutFile("kavrun2", "the program");
  host.program_path = (folder() / "kavrun2").string();
  std::string keys = std::string(testing::kStartUpAnswers) + "n\n" + "6666333322221111";
  // Enough mode switches for drawing mode's warning, which takes two keys to leave.
  for (int i = 0; i < 90; ++i) keys += "sq";
  keys += "ab";
  keys += "s99fpic\n";
  // The program starts anew and loads the set.
  keys += std::string(testing::kStartUpAnswers) + "y\nfpic\n";
  host.Type(keys);
  host.Press(testing::PictureHost::kSnapshot);
  host.Type("sqsq");
  EXPECT_EQ(RunProgram(host), 0);

  const std::string title = "KAVRUN2 -- a paint program for the EGA";
  // The title is counted over two start-ups, 45 times in each.
  EXPECT_EQ(Occurrences(host.transcript, title), 2 * 45);
  EXPECT_EQ(Occurrences(host.transcript, "Okay it's time to save your program"), 1);
  EXPECT_EQ(Occurrences(host.transcript, "Your picture has been saved!"), 1);

  // The expected page is rebuilt from the saved files, past their 7 header bytes, so the snapshot
  // is checked against the disk and not against the loader's own result.
  Pixels saved{};
  for (int k = 0; k < 4; ++k) {
    const Bytes file = testing::FileBytes("pic." + std::to_string(k));
    ASSERT_EQ(file.size(), 28007u);
    SetPlane(saved, k, std::span(file).subspan(7));
  }
  EXPECT_EQ(At(saved, 101, 101), 4);  // the trail drawn before the save
  ASSERT_EQ(host.snapshots.size(), 1u);
  EXPECT_EQ(host.snapshots[0], saved);
}

}  // namespace
}  // namespace kv
