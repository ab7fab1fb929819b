#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "disk/errors.h"
#include "formats/memory_image.h"
#include "formats/partial_picture.h"
#include "main/run.h"
#include "pc/screen.h"
#include "pictures/loads.h"
#include "pictures/picture_support.h"
#include "program/canvas.h"
#include "program/shared_values.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Occurrences;
using testing::PutFile;

constexpr int kFill = 3;
constexpr int kBorder = 1;
constexpr std::string_view kNamePrompt =
    "Enter picture name and extension (if not default) or X to exit.? ";
constexpr std::string_view kXPrompt = "Enter x coor. of picture.? ";
constexpr std::string_view kYPrompt = "Enter y coor. of picture.? ";

std::string Hints(std::string_view name) {
  return "An error has occured.\n1) Is there actually a picture named \"" + std::string(name) +
         "\"\n2) Did you remember the file extention\n"
         "3) The picture might be to big move your x and y picture coors. up and right.\n";
}

// A page of many colours, and the block CaptureRect makes of a rectangle of it.
Pixels PatternPage() {
  Pixels page{};
  std::mt19937 generator(3);
  for (auto& pixel : page) pixel = static_cast<std::uint8_t>(generator() % 16);
  return page;
}

Bytes Block(const Pixels& page, Rect rect) {
  Bytes block(CapturedBlockBytes(rect.right - rect.left + 1, rect.bottom - rect.top + 1));
  Capture(page, rect, block);
  return block;
}

// Whether the rectangle of width × height at screen (left, top) of page shows the pattern's
// rectangle at (0, 0).
::testing::AssertionResult ShowsPattern(const Pixels& page, int left, int top, int width,
                                        int height) {
  const Pixels pattern = PatternPage();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (At(page, left + x, top + y) != At(pattern, x, y)) {
        return ::testing::AssertionFailure() << "differs at " << x << ", " << y;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The partial load as start-up's choice loop runs it: page 0 shown, no viewport yet.
class PartialLoadTest : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    screen_.SelectPages(0, 0);
    screen_.LocateText(10, 1);
    screen_.PrintLine("the choice line");
    host_.transcript.clear();
    shared_.CursorX = 100;
    shared_.CursorY = 100;
    shared_.PenColour = 4;
    shared_.BorderColour = "1";
    shared_.FillColour = "3";
    // A 16 × 10 picture, padded as region save writes it.
    Bytes data = Block(PatternPage(), {0, 0, 15, 9});
    data.resize(146, 0);
    PutFile("pic.spn", MemoryImageBytes(data, 0x1234, 0));
  }

  // Runs the load on the typed keys: its result, or nullopt when it wanted more keys.
  std::optional<bool> Load(std::string_view keys) {
    host_.Type(keys);
    return testing::UntilKeysRunOut([&] { return LoadPartialPicture(screen_, shared_); });
  }

  testing::PictureHost host_;
  Screen screen_{host_};
  SharedValues shared_;
};

TEST_F(PartialLoadTest, PlacesThePictureOnAFreshCanvas) {
  ASSERT_EQ(Load("pic\n622\n338\n"), std::optional(true));
  EXPECT_EQ(host_.transcript, std::string(kNamePrompt) + "pic\n" + std::string(kXPrompt) + "622\n" +
                                  std::string(kYPrompt) + "338\n");
  const Pixels& page = screen_.Page(0);
  // Canvas (622, 338) is screen (623, 339): the picture touches the lower-right corner.
  EXPECT_TRUE(ShowsPattern(page, 623, 339, 16, 10));
  EXPECT_EQ(At(page, 622, 339), kFill);
  EXPECT_EQ(At(page, 639, 349), kBorder);
  EXPECT_EQ(At(page, 0, 0), kBorder);
  EXPECT_EQ(At(page, 101, 101), 4);    // the cursor pixel in the pen colour
  EXPECT_EQ(At(page, 5, 140), kFill);  // the prompts were cleared away
  EXPECT_TRUE(screen_.HasViewport());
  EXPECT_EQ(shared_.PartialLoadChosen, 1);
  EXPECT_EQ(shared_.PictureName, "pic");
}

TEST_F(PartialLoadTest, PositionNeedsStrictlyInsideAndRoundsTiesToEven) {
  const struct {
    const char* answers;
    int asked;
    int column;
    int row;
  } cases[] = {
      {"0.3\n5\n", 1, 0, 5},
      {"0.5\n5\n", 1, 0, 5},
      {"1.5\n2.5\n", 1, 2, 2},
      {"0\n5\n1\n5\n", 2, 1, 5},          // x = 0 is refused: both are asked again
      {"5\n348\n5\n338.4\n", 2, 5, 338},  // so is y = 348
      {"\n\n7\n7\n", 2, 7, 7},            // empty answers give 0
      {"648\n1\n-1\n1\n600\n1\n", 3, 600, 1},
  };
  for (const auto& c : cases) {
    shared_.PictureX = 0;
    shared_.PictureY = 0;
    host_.transcript.clear();
    ASSERT_EQ(Load("pic\n" + std::string(c.answers)), std::optional(true)) << c.answers;
    EXPECT_EQ(Occurrences(host_.transcript, kXPrompt), c.asked) << c.answers;
    EXPECT_EQ(Occurrences(host_.transcript, kYPrompt), c.asked) << c.answers;
    EXPECT_TRUE(ShowsPattern(screen_.Page(0), 1 + c.column, 1 + c.row, 16, 10)) << c.answers;
  }
}

TEST_F(PartialLoadTest, PlacementThatDoesNotFitGivesHintsAndAsksAgain) {
  // (623, 338) is one column too far; 647.9 passes the position test but cannot be placed.
  ASSERT_EQ(Load("pic\n623\n338\npic\n647.9\n1\nPIC\n622\n338\n"), std::optional(true));
  EXPECT_EQ(host_.transcript, std::string(kNamePrompt) + "pic\n" + std::string(kXPrompt) + "623\n" +
                                  std::string(kYPrompt) + "338\n" + Hints("pic") +
                                  std::string(kNamePrompt) + "pic\n" + std::string(kXPrompt) +
                                  "647.9\n" + std::string(kYPrompt) + "1\n" + Hints("pic") +
                                  std::string(kNamePrompt) + "PIC\n" + std::string(kXPrompt) +
                                  "622\n" + std::string(kYPrompt) + "338\n");
  EXPECT_TRUE(ShowsPattern(screen_.Page(0), 623, 339, 16, 10));
  EXPECT_EQ(shared_.PictureX, 622.0f);
}

TEST_F(PartialLoadTest, MissingFileGivesHintsWithTheNameAsTypedThenTheNameAgain) {
  ASSERT_EQ(Load("a.b\nnone\nx\n"), std::optional(false));
  EXPECT_EQ(host_.transcript, std::string(kNamePrompt) + "a.b\n" + Hints("a.b") +
                                  std::string(kNamePrompt) + "none\n" + Hints("none") +
                                  std::string(kNamePrompt) + "x\n");
  EXPECT_EQ(shared_.PartialLoadChosen, 1);
  EXPECT_EQ(shared_.PictureX, 700.0f);
  EXPECT_EQ(shared_.PictureY, 700.0f);
  // Prompts and hints follow each other down the rows from the choice line.
  EXPECT_EQ(screen_.Cursor(0).row, 22);
  EXPECT_FALSE(screen_.HasViewport());
}

TEST_F(PartialLoadTest, ExitAtOnceTouchesNothing) {
  const Pixels before = screen_.Page(0);
  ASSERT_EQ(Load("X\n"), std::optional(false));
  EXPECT_EQ(shared_.PartialLoadChosen, 1);
  EXPECT_EQ(host_.transcript, std::string(kNamePrompt) + "X\n");
  // Only the prompt and its answer were printed, on row 11.
  const std::size_t row_11 = 10 * kCellHeight * kScreenWidth;
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + row_11, screen_.Page(0).begin()));
  EXPECT_EQ(screen_.Cursor(0).row, 12);
  EXPECT_FALSE(screen_.HasViewport());
}

TEST_F(PartialLoadTest, NamesAndExtensions) {
  Bytes data = Block(PatternPage(), {0, 0, 15, 9});
  PutFile("pic.dat", MemoryImageBytes(data, 0, 0));
  PutFile("a.b", MemoryImageBytes(data, 0, 0));
  PutFile("UPPER.SPN", MemoryImageBytes(data, 0, 0));
  for (const char* name : {"pic", "pic.dat", "a.b", "upper", "c:\\pic"}) {
    shared_.PictureX = 0;
    host_.transcript.clear();
    EXPECT_EQ(Load(std::string(name) + "\n1\n1\n"), std::optional(true)) << name;
    EXPECT_EQ(Occurrences(host_.transcript, "An error"), 0) << name;
  }
}

TEST_F(PartialLoadTest, TwoRowPictureMissingItsLastTwoBytesGetsThemAsZero) {
  Pixels page{};
  page.fill(15);
  Bytes data = Block(page, {0, 0, 15, 1});
  data.resize(data.size() - 2);
  PutFile("two.spn", MemoryImageBytes(data, 0, 0));
  ASSERT_EQ(Load("two\n10\n10\n"), std::optional(true));
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(At(screen_.Page(0), 11 + x, 11), 15);
    EXPECT_EQ(At(screen_.Page(0), 11 + x, 12), 7);  // plane 3 of the last row is zero
  }
}

// Every bad file is a load failure with the hints, never a crash; the load then goes on.
TEST_F(PartialLoadTest, BadFilesAreLoadFailures) {
  const auto image = [](std::uint16_t width, std::uint16_t height, std::size_t length) {
    // Room for the two size words first, so that a length shorter than them cuts them off.
    Bytes data(std::max<std::size_t>(length, 4), 0x5A);
    data[0] = static_cast<std::uint8_t>(width);
    data[1] = static_cast<std::uint8_t>(width >> 8);
    data[2] = static_cast<std::uint8_t>(height);
    data[3] = static_cast<std::uint8_t>(height >> 8);
    data.resize(length);
    return MemoryImageBytes(data, 0, 0);
  };
  Bytes short_of_length = image(16, 10, 146);
  short_of_length.pop_back();
  Bytes random(3000);
  std::mt19937 generator(5);
  for (auto& byte : random) byte = static_cast<std::uint8_t>(generator());
  Bytes wrong_marker = image(16, 10, 84);
  wrong_marker[0] = 0x00;

  const struct {
    const char* what;
    Bytes file;
    bool asks_position;
    bool loads;
  } cases[] = {
      {"empty", {}, false, false},
      {"shorter than its header", {0xFD, 0, 0, 0, 0, 0x92}, false, false},
      {"shorter than its declared length", short_of_length, false, false},
      {"length above the buffer", image(16, 10, 60003), false, false},
      {"width 0", image(0, 10, 146), true, false},
      {"height 0", image(16, 0, 146), true, false},
      {"data of the width alone", image(16, 10, 2), true, false},
      {"block larger than the buffer", image(600, 201, 60002), true, false},
      {"the whole canvas", image(637, 347, 60002), true, false},
      {"too wide for the canvas", image(638, 1, 400), true, false},
      {"random bytes", random, false, false},
      {"wrong marker", wrong_marker, true, true},
      {"the canvas's width in one row", image(637, 1, 4 + 4 * 80), true, true},
  };
  for (const auto& c : cases) {
    PutFile("bad.spn", c.file);
    shared_.PictureX = 0;
    shared_.PictureY = 0;
    host_.transcript.clear();
    const std::string keys =
        std::string("bad\n") + (c.asks_position ? "1\n1\n" : "") + (c.loads ? "" : "x\n");
    EXPECT_EQ(Load(keys), std::optional(c.loads)) << c.what;
    EXPECT_FALSE(host_.KeysLeft()) << c.what;
    EXPECT_EQ(Occurrences(host_.transcript, Hints("bad")), c.loads ? 0 : 1) << c.what;
  }
  // A FIFO or a folder is not read at all: the load does not wait for a writer that never comes.
  std::filesystem::remove("bad.spn");
  ASSERT_EQ(::mkfifo("fifo.spn", 0600), 0);
  std::filesystem::create_directory("folder.spn");
  for (const char* name : {"fifo", "folder"}) {
    host_.transcript.clear();
    EXPECT_EQ(Load(std::string(name) + "\nx\n"), std::optional(false)) << name;
    EXPECT_EQ(Occurrences(host_.transcript, Hints(name)), 1) << name;
  }
}

// The load asks the format whether a block fits before it places it, and kvpic asks the same.
// The screen's own placement on the framed canvas must agree at every position the load can round
// to, or the load would fail where kvpic says it loads.
TEST(PlacementTest, TheFormatsRuleIsTheFramedCanvasPlacement) {
  testing::FakeHost host;
  Screen screen(host);
  SharedValues shared;
  shared.BorderColour = "1";
  shared.FillColour = "3";
  FrameCanvas(screen, shared);
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {16, 10}, {638, 1}, {1, 348}, {80, 187}, {0, 5}, {600, 201}};
  for (const auto& size : sizes) {
    Bytes buffer(kLoadBufferBytes, 0);
    buffer[0] = static_cast<std::uint8_t>(size.width);
    buffer[1] = static_cast<std::uint8_t>(size.width >> 8);
    buffer[2] = static_cast<std::uint8_t>(size.height);
    buffer[3] = static_cast<std::uint8_t>(size.height >> 8);
    for (const int column : {0, 1, 161, 557, 558, 559, 621, 622, 623, 637, 638, 647, 648}) {
      for (const int row : {0, 1, 160, 161, 162, 337, 338, 339, 347, 348}) {
        bool placed = true;
        try {
          screen.PlaceRect(column, row, buffer);
        } catch (const ProgramError&) {
          placed = false;
        }
        ASSERT_EQ(PlacementRefusal(buffer, column, row).empty(), placed)
            << size.width << " x " << size.height << " at " << column << ", " << row;
      }
    }
  }
}

// A save in one run and a load in the next, through the whole program.
class PartialPictureRunTest : public testing::ScratchFolderTest {};

TEST_F(PartialPictureRunTest, SavedPixelsComeBackAtTheChosenPosition) {
  Bytes data = Block(PatternPage(), {0, 0, 15, 9});
  PutFile("source.spn", MemoryImageBytes(data, 0, 0));

  // Run 1: place the pattern at (50, 40), then in tool mode mark its corners and save it.
  testing::PictureHost first;
  first.Type(std::string(testing::kStartUpAnswers) + "y\np" + "source\n50\n40\n" + "s" +
             std::string(50, '7') + std::string(10, '8') + "n" + std::string(9, '3') +
             std::string(6, '6') + "m" + "b" + "saved\n");
  EXPECT_EQ(RunProgram(first), 0);
  EXPECT_EQ(Occurrences(first.transcript, "Done!!! Your picture has been saved!!"), 1);
  const Bytes saved = testing::FileBytes("saved.spn");
  ASSERT_EQ(saved.size(), 153u);
  EXPECT_EQ(Bytes(saved.begin() + 7, saved.begin() + 91), data);

  // Run 2: load it at the lower-right limit.
  testing::PictureHost second;
  second.Type(std::string(testing::kStartUpAnswers) + "y\np" + "saved\n622\n338\n");
  EXPECT_EQ(RunProgram(second), 0);
  EXPECT_TRUE(ShowsPattern(second.last_shown, 623, 339, 16, 10));
  EXPECT_EQ(At(second.last_shown, 101, 101), 4);
}

}  // namespace
}  // namespace kv
