#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "main/run.h"
#include "pc/screen.h"
#include "pictures/picture_support.h"
#include "program/shared_values.h"
#include "program/tool_state.h"
#include "support/text_checks.h"
#include "support/tool_fixture.h"
#include "tools/tools.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FileBytes;
using testing::FolderNames;

constexpr std::string_view kSaved = "Done!!! Your picture has been saved!!";
constexpr std::string_view kTooBig =
    "Sorry But your picture is too big to save as a partial screen picture!";

// Tool mode's region save on a framed canvas with a pattern of every colour, the keys typed at
// its name prompt coming from the host.
class RegionSaveTest : public testing::ToolFixture<testing::PictureHost> {
 protected:
  void SetUp() override {
    ToolFixture::SetUp();
    shared_.PenColour = 4;
  }
  void DrawPicture(Screen& screen) override {
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 500; ++x) screen.SetPixel(x, y, (x * 3 + y * 5 + x / 7) % 16);
    }
  }

  // Steps the cursor to a point as tool mode does: the pixel left gets its colour back, the
  // colour under the new one is kept in PenColour and the cursor drawn in colour 15.
  void CursorTo(int x, int y) {
    screen_.SetPixel(shared_.CursorX, shared_.CursorY, shared_.PenColour);
    shared_.PenColour = static_cast<std::int16_t>(screen_.ReadPixel(x, y));
    screen_.SetPixel(x, y, 15);
    shared_.CursorX = static_cast<std::int16_t>(x);
    shared_.CursorY = static_cast<std::int16_t>(y);
  }

  void TopLeft(int x, int y) {
    CursorTo(x, y);
    RegionSaveTopLeft(screen_, shared_, state_);
  }
  void LowerRight(int x, int y) {
    CursorTo(x, y);
    RegionSaveLowerRight(screen_, shared_, state_);
  }
  void Save(std::string_view answer) {
    host_.Type(std::string(answer) + "\n");
    RegionSave(screen_, shared_, state_);
  }
  void Corners(int x1, int y1, int x2, int y2) {
    TopLeft(x1, y1);
    LowerRight(x2, y2);
    ASSERT_EQ(state_.Corners, RegionCorners::kGiven);
  }

  // The block CaptureRect makes of a rectangle of the page as it is, the cursor not shown.
  Bytes Block(int x1, int y1, int x2, int y2) {
    const int saved_colour = screen_.ReadPixel(shared_.CursorX, shared_.CursorY);
    screen_.SetPixel(shared_.CursorX, shared_.CursorY, shared_.PenColour);
    Bytes block(CapturedBlockBytes(x2 - x1 + 1, y2 - y1 + 1));
    screen_.CaptureRect(x1, y1, x2, y2, block);
    screen_.SetPixel(shared_.CursorX, shared_.CursorY, saved_colour);
    return block;
  }

  std::string State() const {
    // Which of the three is current, as the corner flags read: top-left, lower-right, given.
    switch (state_.Corners) {
      case RegionCorners::kAwaitingTopLeft: return "100";
      case RegionCorners::kAwaitingLowerRight: return "010";
      case RegionCorners::kGiven: return "001";
    }
    return "???";
  }

  testing::ScratchFolder scratch_;
};

TEST_F(RegionSaveTest, CornerStateMachineAndItsMessages) {
  host_.keep_paused_pages = true;
  const struct {
    char key;
    int x, y;
    const char* message;
    int column;
    const char* state;
  } steps[] = {
      {'m', 40, 40, "This corner has already been saved or the top-left corner hasn't.", 5, "100"},
      {'b', 40, 40, " You must first save the TOP LEFT corner and TOP RIGHT corner.", 5, "100"},
      {'n', 40, 40, " You have saved the top-left corner", 5, "010"},
      {'n', 50, 50, "This corner has already been saved.", 5, "010"},
      {'b', 50, 50, " You must first save the TOP LEFT corner and TOP RIGHT corner.", 5, "010"},
      {'m', 45, 34, "This corner must be to the lower-left of your first saved corner", 1, "010"},
      // The sums are equal: a corner above and right of the first is accepted.
      {'m', 50, 30, " You have given the lower right corner and can now save your picture.", 5,
       "001"},
      {'n', 60, 60, "This corner has already been saved.", 5, "001"},
      {'m', 60, 60, "This corner has already been saved or the top-left corner hasn't.", 5, "001"},
  };
  for (const auto& step : steps) {
    host_.transcript.clear();
    host_.paused_pages.clear();
    CursorTo(step.x, step.y);
    const Pixels before = screen_.Page(0);
    if (step.key == 'n') RegionSaveTopLeft(screen_, shared_, state_);
    if (step.key == 'm') RegionSaveLowerRight(screen_, shared_, state_);
    if (step.key == 'b') RegionSave(screen_, shared_, state_);
    EXPECT_EQ(host_.transcript, std::string(step.message) + "\n") << step.key;
    EXPECT_EQ(State(), step.state) << step.message;
    ASSERT_EQ(host_.paused_pages.size(), 1u);
    // The message is seen at its column of row 23 while it lasts, then leaves no trace.
    const Pixels& shown = host_.paused_pages[0];
    const int first_ink = step.column + (step.message[0] == ' ' ? 1 : 0);
    EXPECT_TRUE(testing::TextInCell(shown, 23, first_ink, 15)) << step.message;
    if (step.column > 1) {
      EXPECT_FALSE(testing::TextInCell(shown, 23, 1, 15)) << step.message;
    }
    EXPECT_EQ(screen_.Page(0), before);
  }
  EXPECT_EQ(state_.TopLeftX, 40);
  EXPECT_EQ(state_.TopLeftY, 40);
  EXPECT_EQ(state_.LowerRightX, 50);
  EXPECT_EQ(state_.LowerRightY, 30);
}

TEST_F(RegionSaveTest, SixteenByTenByteForByteWithoutTheCursor) {
  Corners(10, 20, 25, 29);  // the cursor stays on the lower-right corner, inside the rectangle
  const Bytes block = Block(10, 20, 25, 29);
  ASSERT_EQ(block.size(), 84u);
  const long steps_before = host_.paused_steps;
  host_.transcript.clear();
  Save("pic");

  const Bytes file = FileBytes("pic.spn");
  ASSERT_EQ(file.size(), 153u);
  EXPECT_EQ(file[0], 0xFD);
  EXPECT_EQ(Bytes(file.begin() + 3, file.begin() + 11),
            (Bytes{0x00, 0x00, 0x92, 0x00, 0x10, 0x00, 0x0A, 0x00}));
  EXPECT_EQ(Bytes(file.begin() + 7, file.begin() + 91), block);
  EXPECT_EQ(Bytes(file.begin() + 91, file.end()), Bytes(62, 0));
  EXPECT_EQ(FolderNames("."), std::vector<std::string>{"pic.spn"});

  EXPECT_EQ(host_.transcript, "Picture name or X to exit? pic\n" + std::string(kSaved) + "\n");
  EXPECT_EQ(host_.paused_steps - steps_before, 30000 + 30500);
  EXPECT_EQ(State(), "100");
  // The cursor is not shown again until it moves.
  EXPECT_EQ(screen_.ReadPixel(25, 29), shared_.PenColour);
}

TEST_F(RegionSaveTest, TwoRowsStoreTheBlockWithoutItsLastTwoBytes) {
  Corners(10, 20, 25, 21);
  const Bytes block = Block(10, 20, 25, 21);
  ASSERT_EQ(block.size(), 20u);
  Save("two");
  const Bytes file = FileBytes("two.spn");
  ASSERT_EQ(file.size(), 7u + 18u);
  EXPECT_EQ(Bytes(file.begin() + 7, file.end()), Bytes(block.begin(), block.end() - 2));
}

TEST_F(RegionSaveTest, BlocksDoNotDependOnHorizontalAlignment) {
  // The same 13 × 4 picture at x = 3 and at x = 8.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 13; ++x) {
      const int colour = (x * 5 + y * 3) % 16;
      screen_.SetPixel(3 + x, 300 + y, colour);
      screen_.SetPixel(8 + x, 320 + y, colour);
    }
  }
  Corners(3, 300, 15, 303);
  Save("at3");
  Corners(8, 320, 20, 323);
  Save("at8");
  EXPECT_EQ(FileBytes("at3.spn"), FileBytes("at8.spn"));
  EXPECT_EQ(FileBytes("at3.spn").size(), 7u + 2u * 25u);  // w = 12, h = 3
}

TEST_F(RegionSaveTest, SizeLimitWithToneAndMessage) {
  // 320 × 188: S = 40 × 187 × 4 + 1 = 29921 words, saved.
  Corners(0, 0, 319, 187);
  Save("big");
  EXPECT_EQ(FileBytes("big.spn").size(), 7u + 2u * 29921u);
  EXPECT_TRUE(host_.tones.empty());

  // B × h = 50 × 150 = 7500: S = 30001, refused with the tone.
  Corners(0, 0, 399, 150);
  const Pixels before = screen_.Page(0);
  host_.transcript.clear();
  host_.keep_paused_pages = true;
  Save("huge");
  EXPECT_EQ(FolderNames("."), std::vector<std::string>{"big.spn"});
  ASSERT_EQ(host_.tones.size(), 1u);
  EXPECT_EQ(host_.tones[0].first, 100);
  EXPECT_NEAR(host_.tones[0].second, 15 / 18.2, 1e-9);
  EXPECT_EQ(host_.transcript, "Picture name or X to exit? huge\n" + std::string(kTooBig) + "\n");
  ASSERT_EQ(host_.paused_pages.size(), 2u);  // the pause before the test, then the message
  EXPECT_TRUE(testing::TextInCell(host_.paused_pages[1], 23, 3, 13));
  EXPECT_EQ(screen_.TextColour(), 15);
  EXPECT_EQ(screen_.Page(0), before);  // the cursor shown as before the prompt
  EXPECT_EQ(State(), "001");

  // Still ready to save: "X" gives up without a message.
  host_.transcript.clear();
  Save("X");
  EXPECT_EQ(host_.transcript, "Picture name or X to exit? X\n");
  EXPECT_EQ(State(), "100");
}

TEST_F(RegionSaveTest, ExitAnswersSaveNothing) {
  for (const char* answer : {"x", "X"}) {
    Corners(10, 10, 20, 20);
    const Pixels before = screen_.Page(0);
    host_.transcript.clear();
    Save(answer);
    EXPECT_EQ(host_.transcript, "Picture name or X to exit? " + std::string(answer) + "\n");
    EXPECT_EQ(State(), "100");
    EXPECT_EQ(screen_.Page(0), before);
  }
  EXPECT_TRUE(FolderNames(".").empty());
}

TEST_F(RegionSaveTest, DefaultExtensionRuleOnTheAnswerAlone) {
  const struct {
    const char* answer;
    const char* file;
  } cases[] = {{"pic", "pic.spn"},
               {"pic.dat", "pic.dat"},
               {"a.b.c", "a.b.c"},
               {"b", "b.spn"},
               {"PIC", "PIC.spn"}};
  for (const auto& c : cases) {
    Corners(10, 10, 20, 20);
    Save(c.answer);
    EXPECT_TRUE(std::filesystem::exists(c.file)) << c.answer;
  }
  EXPECT_EQ(FolderNames(".").size(), 5u);
}

// Corners the sum test passes but no capture can use give their error's message and
// start over, instead of the error report.
TEST_F(RegionSaveTest, InvalidCapturesShowTheirErrorAndWriteNothing) {
  const struct {
    int x1, y1, x2, y2;
    const char* message;
  } cases[] = {
      {100, 50, 80, 71, "Subscript out of range"},  // w = -20: S = -167
      {50, 50, 60, 50, "Illegal function call"},    // one row: S = 1
      {50, 50, 49, 60, "Illegal function call"},    // w = -1: S = 1
      {60, 60, 90, 40, "Subscript out of range"},   // h < 0
  };
  host_.keep_paused_pages = true;
  for (const auto& c : cases) {
    Corners(c.x1, c.y1, c.x2, c.y2);
    Pixels expected = screen_.Page(0);
    At(expected, 1 + c.x2, 1 + c.y2) = static_cast<std::uint8_t>(shared_.PenColour);
    host_.transcript.clear();
    host_.paused_pages.clear();
    Save("bad");
    EXPECT_EQ(host_.transcript, "Picture name or X to exit? bad\n" + std::string(c.message) + "\n");
    ASSERT_EQ(host_.paused_pages.size(), 2u);
    EXPECT_TRUE(testing::TextInCell(host_.paused_pages[1], 23, 5, 15)) << c.message;
    EXPECT_EQ(State(), "100") << c.message;
    EXPECT_EQ(screen_.Page(0), expected) << c.message;
  }
  EXPECT_TRUE(FolderNames(".").empty());
}

// A save the disk refuses shows the error's message and keeps the picture and the
// corners, so that "b" can be tried again with another name.
TEST_F(RegionSaveTest, DiskFailuresKeepThePictureAndStayReady) {
  std::filesystem::create_directory("folder.d");
  ASSERT_EQ(::mkfifo("fifo.spn", 0600), 0);
  const struct {
    std::string answer;
    const char* message;
  } cases[] = {
      {"nofolder\\pic", "Path not found"},      {"folder.d", "Path/File access error"},
      {"fifo", "Path/File access error"},  // never written, never replaced
      {"folder.x\\", "Bad file name"},          {"e:pic", "Path not found"},
      {std::string(255, 'p'), "Bad file name"},  // with ".spn" too long for the disk
  };
  Corners(10, 20, 25, 29);
  Pixels expected = screen_.Page(0);
  At(expected, 26, 30) = static_cast<std::uint8_t>(shared_.PenColour);
  for (const auto& c : cases) {
    host_.transcript.clear();
    Save(c.answer);
    EXPECT_EQ(host_.transcript, "Picture name or X to exit? " + c.answer + "\n" + c.message + "\n");
    EXPECT_EQ(State(), "001") << c.answer;
    EXPECT_EQ(screen_.Page(0), expected) << c.answer;
  }
  EXPECT_EQ(FolderNames("."), (std::vector<std::string>{"fifo.spn", "folder.d"}));
  EXPECT_TRUE(std::filesystem::is_fifo("fifo.spn"));
  EXPECT_TRUE(FolderNames("folder.d").empty());
  Save("pic");
  EXPECT_EQ(FileBytes("pic.spn").size(), 153u);
}

// Through the whole program: a refused save leaves it running on the same picture, ready for
// "b" with another name.
class RegionSaveRunTest : public testing::ScratchFolderTest {};

TEST_F(RegionSaveRunTest, RefusedSaveKeepsTheProgramRunningAndReadyToSave) {
  testing::PictureHost host;
  host.Type(std::string(testing::kStartUpAnswers) + "n\n" + "666333s" + "7777n" + "3333m");
  host.Press(testing::PictureHost::kSnapshot);
  host.Type("bmissing\\pic\n");
  host.Press(testing::PictureHost::kSnapshot);
  host.Type("bpic\n");
  EXPECT_EQ(RunProgram(host), 0);
  EXPECT_EQ(testing::Occurrences(host.transcript, "Path not found"), 1);
  EXPECT_EQ(testing::Occurrences(host.transcript, kSaved), 1);
  ASSERT_EQ(host.snapshots.size(), 2u);
  // The cursor pixel was given its own colour back for the capture; nothing else changed.
  Pixels expected = host.snapshots[0];
  At(expected, 1 + 106, 1 + 103) = 4;  // the trail drawing mode left there
  EXPECT_EQ(host.snapshots[1], expected);
  EXPECT_EQ(FolderNames("."), std::vector<std::string>{"pic.spn"});
  EXPECT_EQ(FileBytes("pic.spn").size(), 7u + 2u * (1 * 4 * 4 + 1));
}

}  // namespace
}  // namespace kv
