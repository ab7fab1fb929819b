// The kavrun2 binary as a whole process: its exit status and what it prints.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ega/palette.h"
#include "formats/full_set.h"
#include "formats/partial_picture.h"
#include "hosts/common/host_options.h"
#include "hosts/session/timelapse.h"
#include "pictures/picture_support.h"
#include "support/apng_reader.h"
#include "support/random_page.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class MainProcessTest : public ::testing::Test {
 protected:
  MainProcessTest()
      : folder(fs::temp_directory_path() /
               ("kavrun2-main-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(folder);
  }
  ~MainProcessTest() override { fs::remove_all(folder); }

  std::string FileText(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream(folder / name, std::ios::binary) << text;
  }

  // Runs the binary in the scratch folder, after a command prefix if one is given; args go to
  // the shell as written.
  Outcome Run(const std::string& args, const std::string& stdin_name = "/dev/null",
              const std::string& prefix = "") const {
    const std::string command = "cd '" + folder.string() + "' && " + prefix +
                                " '" KAVRUN2_BINARY "' " + args + " <" + stdin_name +
                                " >stdout.txt 2>stderr.txt";
    const int raw = std::system(command.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = FileText(folder / "stdout.txt");
    outcome.err = FileText(folder / "stderr.txt");
    return outcome;
  }

  fs::path folder;
};

TEST_F(MainProcessTest, HelpAndVersionGoToStandardOutput) {
  for (const char* args : {"--help", "-h", "--hel"}) {
    const Outcome help = Run(args);
    EXPECT_EQ(help.status, 0) << args;
    EXPECT_EQ(help.out, HostUsage()) << args;
    EXPECT_EQ(help.err, "") << args;
  }
  for (const char* args : {"--version", "-V", "--vers"}) {
    const Outcome version = Run(args);
    EXPECT_EQ(version.status, 0) << args;
    EXPECT_EQ(version.out, "kavrun2 " KAVRUN2_VERSION
                           "\nCopyright (c) 2026 The KAVRUN2 maintainers\n"
                           "License: MIT; the text font: SIL Open Font License 1.1.\n")
        << args;
    EXPECT_EQ(version.err, "") << args;
  }
}

TEST_F(MainProcessTest, WrongOptionsExitTwoWithOneLineAndWhereTheHelpIs) {
  for (const char* args :
       {"--bogus", "--headless a.spn stray", "--scale 99", "--replay", "--help=1", "--he", "-x",
        "--timelapse-step 0", "--timelapse-step x --timelapse t.png", "--timelapse"}) {
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 2) << args;
    EXPECT_EQ(outcome.out, "") << args;
    const std::size_t line_end = outcome.err.find('\n');
    ASSERT_NE(line_end, std::string::npos) << args;
    EXPECT_EQ(outcome.err.rfind("kavrun2: ", 0), 0u) << args << ": " << outcome.err;
    EXPECT_EQ(outcome.err.substr(line_end + 1), "Try 'kavrun2 --help' for more information.\n")
        << args;
  }
}

// kavrun2 FILE: the program starts in the file's folder and loads it with the answers typed for
// the user; the files the run leaves are named from where it was started.
TEST_F(MainProcessTest, APictureGivenIsLoadedFromItsFolder) {
  fs::create_directories(folder / "my pictures");
  const Pixels page = testing::RandomPage(22);
  const Rect rect{10, 20, 109, 69};
  const std::vector<std::uint8_t> partial = RegionSaveFile(page, rect);
  std::ofstream(folder / "my pictures/Flower.spn", std::ios::binary)
      .write(reinterpret_cast<const char*>(partial.data()),
             static_cast<std::streamsize>(partial.size()));
  const auto set = FullSetFiles(page, PaletteTable{});
  for (std::size_t file = 0; file < kSetFiles; ++file) {
    std::ofstream(folder / ("my pictures/SET" + std::string(SetExtension(file))), std::ios::binary)
        .write(reinterpret_cast<const char*>(set[file].data()),
               static_cast<std::streamsize>(set[file].size()));
  }

  const Outcome partial_run =
      Run("--headless --screenshot s.png --transcript t.txt 'my pictures/Flower.spn'");
  ASSERT_EQ(partial_run.status, 0) << partial_run.err;
  EXPECT_EQ(partial_run.err, "");
  const testing::Apng shown = testing::ReadApngFile(folder / "s.png");
  ASSERT_EQ(shown.error, "");
  // At the canvas's top-left corner, on the set-up answers' white frame and blue canvas.
  for (int y = rect.top; y <= rect.bottom; ++y) {
    for (int x = rect.left; x <= rect.right; ++x) {
      ASSERT_EQ(At(shown.default_image, 1 + x - rect.left, 1 + y - rect.top), At(page, x, y))
          << x << "," << y;
    }
  }
  EXPECT_EQ(At(shown.default_image, 0, 0), 15);
  EXPECT_EQ(At(shown.default_image, 600, 300), 1);
  EXPECT_TRUE(FileText(folder / "t.txt")
                  .ends_with("? Flower.spn\nEnter x coor. of picture.? 0.5\n"
                             "Enter y coor. of picture.? 0.5\n"))
      << FileText(folder / "t.txt");

  // A plane file opens its set, whose base name is typed in the letter case it has.
  fs::remove(folder / "s.png");
  const Outcome full_run = Run("--headless --screenshot s.png 'my pictures/SET.2'");
  ASSERT_EQ(full_run.status, 0) << full_run.err;
  const testing::Apng full = testing::ReadApngFile(folder / "s.png");
  ASSERT_EQ(full.error, "");
  EXPECT_TRUE(full.default_image == page);
  EXPECT_EQ(
      testing::FolderNames(folder / "my pictures"),
      (std::vector<std::string>{"Flower.spn", "SET.0", "SET.1", "SET.2", "SET.3", "SET.plt"}));
}

TEST_F(MainProcessTest, APictureThatCannotBeOpenedAsTypedExitsTwo) {
  WriteFile("my,pic.spn", "");
  WriteFile("x.plt", "");
  WriteFile("notes.txt", "");
  fs::create_directories(folder / "folder.spn");
  WriteFile("keys.txt", "");
  for (const std::string& args :
       {std::string("my,pic.spn"), std::string("x.plt"), std::string("notes.txt"),
        std::string("missing.spn"), std::string("folder.spn"),
        std::string("--replay keys.txt my,pic.spn")}) {
    const Outcome outcome = Run("--headless --screenshot s.png " + args);
    EXPECT_EQ(outcome.status, 2) << args;
    EXPECT_EQ(outcome.err.rfind("kavrun2: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(args.substr(args.rfind(' ') + 1)), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(folder / "s.png")) << args;
  }
}

TEST_F(MainProcessTest, BadReplayScriptStopsBeforeAnythingRuns) {
  WriteFile("bad.txt", "100\r\n{Foo}\n");
  const Outcome from_file =
      Run("--headless --replay bad.txt --transcript t.txt --screenshot s.png");
  EXPECT_EQ(from_file.status, 2);
  EXPECT_EQ(from_file.err, "kavrun2: bad.txt:2: unknown key name \"{Foo}\"\n");
  EXPECT_FALSE(fs::exists(folder / "t.txt"));
  EXPECT_FALSE(fs::exists(folder / "s.png"));

  // Standard input is read as the run goes: the keys before the bad name are typed.
  const Outcome from_stdin = Run("--headless --replay - --transcript t.txt", "bad.txt");
  EXPECT_EQ(from_stdin.status, 2);
  EXPECT_EQ(from_stdin.err, "kavrun2: stdin:2: unknown key name \"{Foo}\"\n");
  EXPECT_NE(FileText(folder / "t.txt").find("? 100\n"), std::string::npos);
  fs::remove(folder / "t.txt");

  const Outcome missing = Run("--headless --replay nothing.txt");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("kavrun2: cannot read nothing.txt: ", 0), 0u) << missing.err;
}

TEST_F(MainProcessTest, HeadlessRunEndsWhenTheReplayRunsOut) {
  WriteFile("keys.txt", "");
  const Outcome outcome =
      Run("--headless --clock 0 --replay keys.txt --screenshot s.png --transcript t.txt");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(FileText(folder / "s.png").substr(0, 8), "\x89PNG\r\n\x1A\n");
  EXPECT_NE(FileText(folder / "t.txt"), "");
}

// The window host is a module of its own: a run without a window never loads SDL.
TEST_F(MainProcessTest, HeadlessRunsLoadNoWindowLibrary) {
  WriteFile("keys.txt", "100\n");
  for (const std::string args : {"--version", "--headless --replay keys.txt"}) {
    const Outcome outcome = Run(args, "/dev/null", "env LD_DEBUG=libs");
    EXPECT_EQ(outcome.status, 0) << args;
    EXPECT_NE(outcome.err.find("libc.so"), std::string::npos) << "no loader trace for " << args;
    EXPECT_EQ(outcome.err.find("libSDL2"), std::string::npos) << args;
    EXPECT_EQ(outcome.err.find("kavrun2-window"), std::string::npos) << args;
  }
}

// A file the run was to leave that cannot be opened or written ends it with status 1, naming the
// file: the screenshot at the end, after the run; the transcript and the record at the start,
// before anything runs.
TEST_F(MainProcessTest, FilesThatCannotBeWrittenExitOne) {
  fs::create_directories(folder / "folder");
  const struct {
    std::string args;
    std::string file;
    bool ran;
  } cases[] = {
      {"--screenshot missing/s.png --transcript t.txt", "missing/s.png", true},
      {"--transcript missing/t.txt --screenshot s.png", "missing/t.txt", false},
      {"--record missing/r.txt --screenshot s.png", "missing/r.txt", false},
      {"--transcript folder --screenshot s.png", "folder", false},
      {"--record folder --screenshot s.png", "folder", false},
      {"--timelapse missing/t.png --transcript t.txt", "missing/t.png", true},
      {"--timelapse folder --transcript t.txt", "folder", true},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Run("--headless " + c.args);
    EXPECT_EQ(outcome.status, 1) << c.args;
    EXPECT_EQ(outcome.err.rfind("kavrun2: cannot write " + c.file + ": ", 0), 0u)
        << c.args << ": " << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << c.args << ": " << outcome.err;
    if (c.ran) {
      EXPECT_NE(FileText(folder / "t.txt"), "") << c.args;
    } else {
      EXPECT_FALSE(fs::exists(folder / "s.png")) << c.args;
    }
    fs::remove(folder / "t.txt");
    fs::remove(folder / "s.png");
  }
}

// A time-lapse runs from the title as first shown to the screenshot, a frame every step keys,
// each standing for its keys and the pauses among them.
TEST_F(MainProcessTest, TheTimeLapseGoesFromTheTitleToTheScreenshot) {
  constexpr std::size_t kStep = 5;
  // Every key changes the screen: the answers are echoed, each 6 draws a pixel further right.
  const std::string keys = "100\n100\n4\n1\n0\nn\n" + std::string(53, '6');
  WriteFile("keys.txt", keys);
  WriteFile("none.txt", "");
  const Outcome title = Run("--headless --replay none.txt --screenshot title.png");
  ASSERT_EQ(title.status, 0) << title.err;
  const Outcome run =
      Run("--headless --replay keys.txt --screenshot s.png --timelapse t.png "
          "--timelapse-step " +
          std::to_string(kStep));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const testing::Apng lapse = testing::ReadApngFile(folder / "t.png");
  const testing::Apng first = testing::ReadApngFile(folder / "title.png");
  const testing::Apng last = testing::ReadApngFile(folder / "s.png");
  ASSERT_EQ(lapse.error, "");
  ASSERT_EQ(first.error, "");
  ASSERT_EQ(last.error, "");
  EXPECT_EQ(lapse.palette, std::vector<std::uint32_t>(kEgaPalette.begin(), kEgaPalette.end()));
  EXPECT_EQ(lapse.phys_x, last.phys_x);
  EXPECT_EQ(lapse.phys_y, last.phys_y);
  EXPECT_EQ(lapse.phys_unit, last.phys_unit);
  const std::size_t frames = (keys.size() + kStep - 1) / kStep + 1;
  ASSERT_EQ(lapse.frames.size(), frames);
  EXPECT_TRUE(lapse.frames.front().canvas == first.default_image);
  EXPECT_TRUE(lapse.frames.back().canvas == last.default_image);

  using std::chrono::milliseconds;
  const double key_ms = milliseconds(TimeLapse::kTimePerKey).count();
  // The title's colours cycle for 51300 steps of 30 µs before the first question.
  EXPECT_EQ(lapse.frames.front().DelayMs(), kStep * key_ms + 1539);
  for (std::size_t i = 1; i + 2 < frames; ++i) EXPECT_EQ(lapse.frames[i].DelayMs(), kStep * key_ms);
  EXPECT_EQ(lapse.frames[frames - 2].DelayMs(), (keys.size() - (frames - 2) * kStep) * key_ms);
  EXPECT_EQ(lapse.frames.back().DelayMs(), milliseconds(TimeLapse::kLastFrameHeld).count());

  // Without a step the README's first picture keeps to a few hundred frames, and ends as its
  // screenshot does.
  const fs::path readme_keys =
      fs::path(KAVRUN2_TEST_DIR) / "../docs/screenshots/first-picture.replay";
  const Outcome readme = Run("--headless --replay '" + readme_keys.string() +
                             "' --screenshot s.png --timelapse t.png");
  ASSERT_EQ(readme.status, 0) << readme.err;
  const testing::Apng readme_lapse = testing::ReadApngFile(folder / "t.png");
  ASSERT_EQ(readme_lapse.error, "");
  EXPECT_GT(readme_lapse.frames.size(), 10u);
  EXPECT_LE(readme_lapse.frames.size(), TimeLapse::kMostFrames);
  EXPECT_TRUE(readme_lapse.frames.back().canvas ==
              testing::ReadApngFile(folder / "s.png").default_image);
}

// The disk key comes from the user's state folder; one that cannot be trusted costs the recovery
// of saves cut short, and says so in one line, but the run goes on.
TEST_F(MainProcessTest, TheDiskKeyIsTakenFromTheStateFolder) {
  WriteFile("keys.txt", "");
  fs::create_directories(folder / "home");
  const fs::path unsafe = folder / "unsafe-state";
  const fs::path unsafe_key = unsafe / "kavrun2" / "disk-key";
  fs::create_directories(unsafe_key.parent_path());
  WriteFile("unsafe-state/kavrun2/disk-key", std::string(32, 'k'));
  fs::permissions(unsafe_key, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
  const struct {
    std::string environment;
    std::string err;
    std::string made;  // the key file the run leaves, if any
  } cases[] = {
      {"XDG_STATE_HOME='" + (folder / "state").string() + "'", "",
       (folder / "state/kavrun2/disk-key").string()},
      {"-u XDG_STATE_HOME HOME='" + (folder / "home").string() + "'", "",
       (folder / "home/.local/state/kavrun2/disk-key").string()},
      {"XDG_STATE_HOME='" + unsafe.string() + "'",
       "kavrun2: " + unsafe_key.string() +
           ": not private to this user; saves cut short will not be recovered by a later run\n",
       ""},
      // Nowhere to keep a key, and no file to name.
      {"-u XDG_STATE_HOME -u HOME", "", ""},
      {"-u XDG_STATE_HOME HOME=/nonexistent", "", ""},
  };
  for (const auto& c : cases) {
    const Outcome outcome =
        Run("--headless --replay keys.txt", "/dev/null", "env " + c.environment);
    EXPECT_EQ(outcome.status, 0) << c.environment;
    EXPECT_EQ(outcome.err, c.err) << c.environment;
    if (!c.made.empty()) {
      EXPECT_EQ(fs::file_size(c.made), 32u) << c.environment;
      EXPECT_EQ(fs::status(c.made).permissions(), fs::perms::owner_read | fs::perms::owner_write)
          << c.environment;
    }
  }
  EXPECT_EQ(FileText(unsafe_key), std::string(32, 'k'));
}

// Without a display SDL would run the program in a window nobody sees, waiting for ever.
TEST_F(MainProcessTest, WindowWithoutADisplayFailsAtOnce) {
  const Outcome outcome = Run("--transcript t.txt --record r.txt", "/dev/null",
                              "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err.rfind("kavrun2: ", 0), 0u) << outcome.err;
  EXPECT_NE(outcome.err.find("; use --headless\n"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
  // Nothing started, so nothing was written.
  EXPECT_FALSE(fs::exists(folder / "t.txt"));
  EXPECT_FALSE(fs::exists(folder / "r.txt"));
}

// The README's first picture: its keys, then the quit question, end the program normally.
TEST_F(MainProcessTest, TheReadmesFirstPictureEndsAtTheQuitQuestion) {
  const std::string keys =
      FileText(fs::path(KAVRUN2_TEST_DIR) / "../docs/screenshots/first-picture.replay");
  ASSERT_FALSE(keys.empty());
  WriteFile("keys.txt", keys + "qy\n");
  const Outcome run = Run("--headless --replay keys.txt --transcript transcript.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string transcript = FileText(folder / "transcript.txt");
  EXPECT_TRUE(transcript.ends_with("Radius or 999 to exit? 40\nAre you sure? y\n")) << transcript;
}

}  // namespace
}  // namespace kv
