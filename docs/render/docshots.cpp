// Makes and checks the manual's screenshots: every docs/screenshots/NAME.replay is run by the
// built kavrun2, headless, in a fresh folder of its own, and the screenshot it leaves is compared
// by its decoded pixels with the committed NAME.png (PNG bytes may differ after an optimiser has
// been over the file; the picture may not).
//
//   kavrun2_docshots check|update --program KAVRUN2 --scripts DIR --work DIR [--clock S]
//                    [--hint TEXT] [NAME...]
//
// check: exit 0 when every picture matches; otherwise writes NAME.actual.png and NAME.diff.png
// into the work folder, says what to run to regenerate, and exits 1. update: rewrites the
// committed PNGs whose pixels changed. Exit 2 for wrong usage or a script that does not run.
//
// A script may also have a committed time-lapse, NAME.timelapse.png, which the run's --timelapse
// must equal byte for byte (the program writes it the same way every time); update rewrites the
// ones that exist. To give a script one, create the file empty and run update.
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ega/page.h"
#include "hosts/native/png_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitMismatch = 1;
constexpr int kExitTrouble = 2;

// Colours of the diff image: what matches is shown dimmed, what differs stands out.
constexpr std::uint8_t kDiffSame = 8;
constexpr std::uint8_t kDiffBackground = 0;
constexpr std::uint8_t kDiffChanged = 12;

struct Options {
  bool update = false;
  fs::path program;
  fs::path scripts;
  fs::path work;
  std::string clock = "36000";
  std::string hint;
  std::vector<std::string> names;
};

void Usage() {
  std::fputs(
      "Usage: kavrun2_docshots check|update --program KAVRUN2 --scripts DIR --work DIR\n"
      "                        [--clock SECONDS] [--hint TEXT] [NAME...]\n",
      stderr);
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Options options;
  const std::string mode = argv[1];
  if (mode != "check" && mode != "update") return std::nullopt;
  options.update = mode == "update";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) == 0) {
      if (i + 1 >= argc) return std::nullopt;
      const std::string value = argv[++i];
      if (arg == "--program") {
        options.program = value;
      } else if (arg == "--scripts") {
        options.scripts = value;
      } else if (arg == "--work") {
        options.work = value;
      } else if (arg == "--clock") {
        options.clock = value;
      } else if (arg == "--hint") {
        options.hint = value;
      } else {
        return std::nullopt;
      }
    } else {
      options.names.push_back(arg);
    }
  }
  if (options.program.empty() || options.scripts.empty() || options.work.empty()) {
    return std::nullopt;
  }
  return options;
}

// A decoded PNG as colour numbers, or nullopt (with the reason) when it is no 640 × 350 picture
// in the EGA colours.
std::optional<kv::Pixels> DecodeScreenshot(const fs::path& path, std::string& why) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    why = image.message;
    return std::nullopt;
  }
  if (image.width != kv::kScreenWidth || image.height != kv::kScreenHeight) {
    png_image_free(&image);
    why = "it is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
          ", not 640 x 350";
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    why = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  kv::Pixels pixels{};
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t colour =
        (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    const auto* end = kv::kEgaPalette.end();
    const auto* found = std::find(kv::kEgaPalette.begin(), end, colour);
    if (found == end) {
      char text[80];
      std::snprintf(text, sizeof text, "pixel (%zu, %zu) is #%06X, not an EGA colour",
                    i % kv::kScreenWidth, i / kv::kScreenWidth, static_cast<unsigned>(colour));
      why = text;
      return std::nullopt;
    }
    pixels[i] = static_cast<std::uint8_t>(found - kv::kEgaPalette.begin());
  }
  return pixels;
}

// Runs one script the way the manual says, in its own folder, so that pictures it saves land
// there. Returns the exit status, or -1 when the program could not be run.
int RunScript(const Options& options, const fs::path& script, const fs::path& folder,
              const fs::path& screenshot, const fs::path& transcript, const fs::path& timelapse) {
  const std::string program = fs::absolute(options.program).string();
  const std::vector<std::string> args = {
      program,        "--headless",        "--replay",     fs::absolute(script).string(),
      "--clock",      options.clock,       "--screenshot", screenshot.string(),
      "--transcript", transcript.string(), "--timelapse",  timelapse.string()};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> ScriptNames(const Options& options) {
  if (!options.names.empty()) return options.names;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(options.scripts)) {
    if (entry.path().extension() == ".replay") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

constexpr char kTimeLapseExtension[] = ".timelapse";

// Committed pictures without a script would never be checked again.
bool NoOrphanPictures(const Options& options) {
  bool fine = true;
  for (const auto& entry : fs::directory_iterator(options.scripts)) {
    if (entry.path().extension() != ".png") continue;
    fs::path script = entry.path();
    script.replace_extension();
    if (script.extension() == kTimeLapseExtension) script.replace_extension();
    script.replace_extension(".replay");
    if (!fs::exists(script)) {
      std::fprintf(stderr, "%s has no script %s\n", entry.path().c_str(), script.c_str());
      fine = false;
    }
  }
  return fine;
}

struct Difference {
  long count = 0;
  kv::Rect box{kv::kScreenWidth, kv::kScreenHeight, -1, -1};
};

Difference Compare(const kv::Pixels& expected, const kv::Pixels& actual, kv::Pixels& diff) {
  Difference result;
  for (int y = 0; y < kv::kScreenHeight; ++y) {
    for (int x = 0; x < kv::kScreenWidth; ++x) {
      const std::uint8_t want = kv::At(expected, x, y);
      if (want == kv::At(actual, x, y)) {
        kv::At(diff, x, y) = want == 0 ? kDiffBackground : kDiffSame;
        continue;
      }
      kv::At(diff, x, y) = kDiffChanged;
      ++result.count;
      result.box.left = std::min(result.box.left, x);
      result.box.top = std::min(result.box.top, y);
      result.box.right = std::max(result.box.right, x);
      result.box.bottom = std::max(result.box.bottom, y);
    }
  }
  return result;
}

std::optional<std::string> ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int ProcessTimeLapse(const Options& options, const std::string& name, const fs::path& lapse);
int ProcessScreenshot(const Options& options, const std::string& name, const fs::path& shot,
                      const fs::path& folder);

// One script: 0 when its pictures match (or were brought up to date), else the exit status.
int Process(const Options& options, const std::string& name) {
  const fs::path script = options.scripts / (name + ".replay");
  const fs::path folder = options.work / name;
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "%s: cannot make %s: %s\n", name.c_str(), folder.c_str(),
                 ec.message().c_str());
    return kExitTrouble;
  }
  const fs::path shot = fs::absolute(folder / (name + ".png"));
  const fs::path transcript = fs::absolute(folder / (name + ".txt"));
  const fs::path lapse = fs::absolute(folder / (name + kTimeLapseExtension + ".png"));
  const int status = RunScript(options, script, folder, shot, transcript, lapse);
  if (status != 0) {
    // Every script ends by running out of keys, which is status 0; anything else is a broken
    // script or a program that no longer gets as far.
    std::fprintf(stderr, "%s: kavrun2 ended with status %d (transcript: %s)\n", name.c_str(),
                 status, transcript.c_str());
    return kExitTrouble;
  }
  const int lapse_result = ProcessTimeLapse(options, name, lapse);
  if (lapse_result == kExitTrouble) return lapse_result;
  const int shot_result = ProcessScreenshot(options, name, shot, folder);
  return std::max(shot_result, lapse_result);
}

// The committed time-lapse of a script, where it has one, against the run's.
int ProcessTimeLapse(const Options& options, const std::string& name, const fs::path& lapse) {
  const fs::path committed = options.scripts / (name + kTimeLapseExtension + ".png");
  if (!fs::exists(committed)) return 0;
  const std::optional<std::string> actual = ReadWhole(lapse);
  if (!actual) {
    std::fprintf(stderr, "%s: cannot read %s\n", name.c_str(), lapse.c_str());
    return kExitTrouble;
  }
  if (ReadWhole(committed) == actual) return 0;
  if (!options.update) {
    std::fprintf(stderr, "%s: %s differs from the run's time-lapse %s\n", name.c_str(),
                 committed.c_str(), lapse.c_str());
    return kExitMismatch;
  }
  std::error_code ec;
  fs::copy_file(lapse, committed, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", name.c_str(), committed.c_str(),
                 ec.message().c_str());
    return kExitTrouble;
  }
  std::printf("updated %s\n", committed.c_str());
  return 0;
}

int ProcessScreenshot(const Options& options, const std::string& name, const fs::path& shot,
                      const fs::path& folder) {
  const fs::path committed = options.scripts / (name + ".png");
  std::error_code ec;
  std::string why;
  const std::optional<kv::Pixels> actual = DecodeScreenshot(shot, why);
  if (!actual) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", name.c_str(), shot.c_str(), why.c_str());
    return kExitTrouble;
  }
  std::optional<kv::Pixels> expected;
  if (fs::exists(committed)) {
    expected = DecodeScreenshot(committed, why);
  } else {
    why = "missing";
  }
  if (!expected && !options.update) {
    std::fprintf(stderr, "%s: %s: %s\n", name.c_str(), committed.c_str(), why.c_str());
  }

  if (options.update) {
    if (expected && *expected == *actual) return 0;
    fs::copy_file(shot, committed, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", name.c_str(), committed.c_str(),
                   ec.message().c_str());
      return kExitTrouble;
    }
    std::printf("updated %s\n", committed.c_str());
    return 0;
  }

  if (!expected) return kExitMismatch;
  kv::Pixels diff{};
  const Difference difference = Compare(*expected, *actual, diff);
  if (difference.count == 0) return 0;
  const fs::path actual_copy = fs::absolute(folder / (name + ".actual.png"));
  const fs::path diff_path = fs::absolute(folder / (name + ".diff.png"));
  fs::copy_file(shot, actual_copy, fs::copy_options::overwrite_existing, ec);
  std::string written = kv::WriteScreenshot(diff_path.string(), diff);
  if (!written.empty()) written = " (not written: " + written + ")";
  std::fprintf(stderr,
               "%s: %ld pixels differ from %s, within (%d, %d)-(%d, %d)\n"
               "  actual: %s\n  diff:   %s%s\n",
               name.c_str(), difference.count, committed.c_str(), difference.box.left,
               difference.box.top, difference.box.right, difference.box.bottom, actual_copy.c_str(),
               diff_path.c_str(), written.c_str());
  return kExitMismatch;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    Usage();
    return kExitTrouble;
  }
  // The program's disk key is kept in the work folder, never in the user's own home.
  ::setenv("XDG_STATE_HOME", fs::absolute(options->work / "xdg-state").c_str(), 1);
  int worst = 0;
  if (!options->update && options->names.empty() && !NoOrphanPictures(*options)) {
    worst = kExitMismatch;
  }
  const std::vector<std::string> names = ScriptNames(*options);
  if (names.empty()) {
    std::fprintf(stderr, "no .replay scripts in %s\n", options->scripts.c_str());
    return kExitTrouble;
  }
  int mismatches = 0;
  for (const std::string& name : names) {
    const int result = Process(*options, name);
    if (result == kExitMismatch) ++mismatches;
    worst = std::max(worst, result);
  }
  if (mismatches > 0 && !options->hint.empty()) {
    std::fprintf(stderr, "If the change is intended, regenerate the screenshots with:\n  %s\n",
                 options->hint.c_str());
  }
  if (worst == 0) {
    if (options->update) {
      std::printf("%zu screenshot(s) up to date\n", names.size());
    } else {
      std::printf("%zu screenshot(s) match their scripts\n", names.size());
    }
  }
  return worst;
}
