#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "disk/errors.h"
#include "formats/plane_file.h"
#include "main/run.h"
#include "pc/screen.h"
#include "pictures/picture_support.h"
#include "program/shared_values.h"
#include "program/tool_state.h"
#include "support/faulty_files.h"
#include "support/text_checks.h"
#include "support/tool_fixture.h"
#include "tools/tools.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::FileBytes;
using testing::FolderNames;
using testing::Occurrences;

constexpr std::string_view kPrompt = "Enter the file name with no extension or X to exit? ";
const std::vector<std::string> kSetNames = {"pic.0", "pic.1", "pic.2", "pic.3", "pic.plt"};

// The page a set of plane files holds.
Pixels SavedPage(const std::string& base) {
  Pixels page{};
  for (int k = 0; k < 4; ++k) {
    const Bytes file = FileBytes(base + "." + std::to_string(k));
    EXPECT_EQ(file.size(), 28007u);
    if (file.size() == 28007u) SetPlane(page, k, std::span(file).subspan(7));
  }
  return page;
}

// Tool mode's full-screen save on a framed canvas with a line of text below the picture and the
// cursor shown at (200, 150) over a pixel of colour 5.
class FullSaveTest : public testing::ToolFixture<testing::PictureHost> {
 protected:
  FullSaveTest() : ToolFixture(2, 14) {}

  void SetUp() override {
    ToolFixture::SetUp();
    shared_.CursorX = 200;
    shared_.CursorY = 150;
    shared_.PenColour = 5;
    screen_.SetPixel(200, 150, 15);
    host_.program_path = (folder() / "kavrun2").string();
    testing::PutFile("kavrun2", "the program");
  }
  void DrawPicture(Screen& screen) override {
    for (int x = 0; x < 300; ++x) screen.SetPixel(x, 100 + x % 50, x % 16);
    screen.SetPixel(200, 150, 5);
    screen.MutablePage(0)[0] = 9;  // screen pixel (0, 0), on the border
    screen.LocateText(24, 10);
    screen.PrintText("text on the work page");
  }

  const fs::path& folder() const { return scratch_.path(); }

  // The page as it is, with the cursor pixel in the colour under it.
  Pixels WithoutCursor() const {
    Pixels page = screen_.Page(0);
    At(page, 201, 151) = 5;
    return page;
  }

  void Save(std::string_view answer) {
    host_.Type(std::string(answer) + "\n");
    FullScreenSave(screen_, shared_, state_);
  }

  testing::ScratchFolder scratch_;
};

TEST_F(FullSaveTest, SavesTheWholePageWithoutCursorOrPrompt) {
  const Pixels shown = screen_.Page(0);
  const Pixels saved = WithoutCursor();
  Save("pic");
  EXPECT_EQ(FolderNames("."),
            (std::vector<std::string>{"kavrun2", "pic.0", "pic.1", "pic.2", "pic.3", "pic.plt"}));
  EXPECT_EQ(SavedPage("pic"), saved);
  // Colour 9 at (0, 0): bit 7 of the first data byte in planes 0 and 3 only.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(FileBytes("pic." + std::to_string(k))[7] & 0x80, (k == 0 || k == 3) ? 0x80 : 0);
  }
  std::string zeros;
  for (int i = 0; i < 16; ++i) zeros += "0\r\n";
  EXPECT_EQ(FileBytes("pic.plt"), Bytes(zeros.begin(), zeros.end()));

  EXPECT_EQ(host_.transcript, std::string(kPrompt) + "pic\n");
  EXPECT_TRUE(state_.Saved);
  EXPECT_EQ(screen_.Page(0), shown);  // the page as before the prompt, the cursor shown
}

TEST_F(FullSaveTest, ExitAnswersSaveNothing) {
  const Pixels shown = screen_.Page(0);
  for (const char* answer : {"x", "X"}) {
    Save(answer);
    EXPECT_FALSE(state_.Saved);
    EXPECT_EQ(screen_.Page(0), shown);
    EXPECT_FALSE(FullScreenSaveCompleted(screen_, state_));
  }
  EXPECT_EQ(FolderNames("."), std::vector<std::string>{"kavrun2"});
  EXPECT_EQ(host_.transcript, std::string(kPrompt) + "x\n" + std::string(kPrompt) + "X\n");
}

TEST_F(FullSaveTest, CompletionShowsTheMessageThenAsksForTheRestart) {
  EXPECT_FALSE(FullScreenSaveCompleted(screen_, state_));
  EXPECT_TRUE(host_.transcript.empty());

  Save("pic");
  const Pixels shown = screen_.Page(0);
  host_.transcript.clear();
  host_.keep_paused_pages = true;
  const long steps_before = host_.paused_steps;
  EXPECT_TRUE(FullScreenSaveCompleted(screen_, state_));
  EXPECT_EQ(host_.transcript, "Your picture has been saved!\n");
  EXPECT_EQ(host_.paused_steps - steps_before, 30000);
  ASSERT_EQ(host_.paused_pages.size(), 1u);
  EXPECT_TRUE(testing::TextInCell(host_.paused_pages[0], 23, 4, 12));
  EXPECT_EQ(screen_.Page(0), shown);
  EXPECT_EQ(screen_.TextColour(), 15);
}

TEST_F(FullSaveTest, RestartNeedsTheProgramsOwnFile) {
  fs::create_directory("folder");
  const struct {
    std::string path;
    ErrorNumber error;
  } cases[] = {
      {"", ErrorNumber::kFileNotFound},
      {(folder() / "gone").string(), ErrorNumber::kFileNotFound},
      {(folder() / "folder").string(), ErrorNumber::kPathFileAccessError},
  };
  for (const auto& c : cases) {
    host_.program_path = c.path;
    state_.Saved = true;
    std::optional<ErrorNumber> error;
    try {
      FullScreenSaveCompleted(screen_, state_);
    } catch (const ProgramError& e) {
      error = e.Number();
    }
    EXPECT_EQ(error, c.error) << c.path;
  }
}

// A set the disk refuses leaves the picture, writes nothing, does not restart, and
// leaves an older set of that name as it was.
TEST_F(FullSaveTest, RefusedSaveKeepsPictureAndOlderSet) {
  for (const std::string name : {"pic.0", "pic.1", "pic.3", "pic.plt"}) {
    testing::PutFile(name, "older " + name);
  }
  fs::create_directory("pic.2");  // the third of the five cannot be a file
  const Pixels shown = screen_.Page(0);
  host_.keep_paused_pages = true;
  const struct {
    const char* answer;
    const char* message;
  } cases[] = {
      {"nofolder\\pic", "Path not found"},
      {"pic", "Path/File access error"},
      {"e:pic", "Path not found"},
  };
  for (const auto& c : cases) {
    host_.transcript.clear();
    host_.paused_pages.clear();
    Save(c.answer);
    EXPECT_EQ(host_.transcript, std::string(kPrompt) + c.answer + "\n" + c.message + "\n");
    ASSERT_EQ(host_.paused_pages.size(), 1u);
    EXPECT_TRUE(testing::TextInCell(host_.paused_pages[0], 23, 4, 15)) << c.answer;
    EXPECT_FALSE(state_.Saved);
    EXPECT_FALSE(FullScreenSaveCompleted(screen_, state_));
    EXPECT_EQ(screen_.Page(0), shown);
  }
  EXPECT_EQ(FolderNames("."),
            (std::vector<std::string>{"kavrun2", "pic.0", "pic.1", "pic.2", "pic.3", "pic.plt"}));
  for (const std::string name : {"pic.0", "pic.1", "pic.3", "pic.plt"}) {
    const std::string older = "older " + name;
    EXPECT_EQ(FileBytes(name), Bytes(older.begin(), older.end()));
  }
}

TEST_F(FullSaveTest, ResavingReplacesAnOlderSet) {
  for (const std::string& name : kSetNames) testing::PutFile(name, std::string(30000, 'o'));
  Save("pic");
  EXPECT_EQ(SavedPage("pic"), WithoutCursor());
  EXPECT_EQ(FileBytes("pic.plt").size(), 48u);
  EXPECT_EQ(FolderNames(".").size(), 6u);
}

// Through the whole program: the refused save leaves it running on the same picture, and only a
// save that the disk takes restarts it.
class FullSaveRunTest : public testing::ScratchFolderTest {};

TEST_F(FullSaveRunTest, RefusedSaveKeepsTheProgramRunningWithoutRestart) {
  testing::PictureHost host;
  testing::PutFile("kavrun2", "the program");
  host.program_path = (folder() / "kavrun2").string();
  host.Type(std::string(testing::kStartUpAnswers) + "n\n" + "666333s99");
  host.Press(testing::PictureHost::kSnapshot);
  host.Type("fnofolder\\pic\n");
  host.Press(testing::PictureHost::kSnapshot);
  host.Type("q66");
  EXPECT_EQ(RunProgram(host), 0);
  EXPECT_EQ(Occurrences(host.transcript, "KAVRUN2 -- a paint program for the EGA"), 45);
  EXPECT_EQ(Occurrences(host.transcript, "Path not found"), 1);
  EXPECT_EQ(Occurrences(host.transcript, "Your picture has been saved!"), 0);
  ASSERT_EQ(host.snapshots.size(), 2u);
  EXPECT_EQ(host.snapshots[1], host.snapshots[0]);
  EXPECT_EQ(FolderNames("."), std::vector<std::string>{"kavrun2"});
  // Drawing went on after it: the cursor moved two steps on.
  EXPECT_EQ(At(host.last_shown, 1 + 110, 1 + 101), 15);
}

// A member the user may not write (the seam refuses it, so that root is refused too): error 75
// as a timed message, the older set whole, the program running on.
TEST_F(FullSaveRunTest, ProtectedMemberRefusesTheSaveAndKeepsTheOlderSet) {
  for (const std::string& name : kSetNames) testing::PutFile(name, "older " + name);
  testing::FaultyFiles files;
  files.Fail(testing::FileOp::kCheckWritable, std::errc::permission_denied, 0, "pic.3");
  testing::PictureHost host;
  host.files = &files;
  testing::PutFile("kavrun2", "the program");
  host.program_path = (folder() / "kavrun2").string();
  host.Type(std::string(testing::kStartUpAnswers) + "n\n" + "sfpic\nq");
  EXPECT_EQ(RunProgram(host), 0);
  EXPECT_EQ(Occurrences(host.transcript, "Path/File access error"), 1);
  EXPECT_EQ(Occurrences(host.transcript, "Your picture has been saved!"), 0);
  std::vector<std::string> names = kSetNames;
  names.insert(names.begin(), "kavrun2");
  EXPECT_EQ(FolderNames("."), names);
  for (const std::string& name : kSetNames) {
    const std::string older = "older " + name;
    EXPECT_EQ(FileBytes(name), Bytes(older.begin(), older.end()));
  }
}

TEST_F(FullSaveRunTest, MissingProgramFileEndsWithTheErrorReportAfterTheSave) {
  testing::PictureHost host;  // knows no file of its own
  host.Type(std::string(testing::kStartUpAnswers) + "n\n" + "sfpic\n");
  EXPECT_EQ(RunProgram(host), 1);
  EXPECT_EQ(Occurrences(host.transcript, "Your picture has been saved!\n\nFile not found in "), 1);
  EXPECT_EQ(FolderNames("."), kSetNames);
}

}  // namespace
}  // namespace kv
