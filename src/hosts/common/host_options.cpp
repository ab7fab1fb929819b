/*
 * Turns the argument list into a HostOptions or a one-line error, and builds the texts of --help
 * and --version. ReadCommandLine splits the arguments by the table kOptions; Apply then checks and
 * stores one option at a time, and ParseHostOptions checks the operand and the combinations last.
 * The first error ends the parse, so a HostOptions is returned only when everything given was
 * accepted. ParseTimeOfDay also serves callers outside this parse, and ManualPath supplies the
 * last line of the usage.
 */
#include "hosts/common/host_options.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "hosts/common/command_line.h"
#include "hosts/common/own_executable.h"

namespace kv {

namespace {

// The limit is also written out in the --scale error and in HostUsage, so a change here has to be
// made in both texts.
constexpr int kMaxScale = 16;
constexpr char kPackagedManual[] = "/usr/share/doc/kavrun2/manual.html";
constexpr double kSecondsPerDay = 86400.0;

// Digits with an optional fraction ("12", "12.5", ".5", "12."): the only shape a time of day
// needs, and one that strtod reads the same in every locale.
bool IsDecimal(std::string_view text) {
  // At least one digit is required, so "." and the empty text are refused, as are signs,
  // exponents, spaces and a second point.
  bool digit_seen = false;
  bool point_seen = false;
  for (const char ch : text) {
    if (ch >= '0' && ch <= '9') {
      digit_seen = true;
    } else if (ch == '.' && !point_seen) {
      point_seen = true;
    } else {
      return false;
    }
  }
  return digit_seen;
}

std::optional<int> ParseScale(std::string_view text) {
  // Three characters at most keep value far from overflow. Leading zeros count towards the length:
  // "016" reads as 16, "0016" is refused.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  if (value < 1 || value > kMaxScale) return std::nullopt;
  return value;
}

// A whole number of keys from 1 up, below ten digits: more than any session takes.
std::optional<std::uint64_t> ParseStep(std::string_view text) {
  // Nine digits reach at most 999999999, so the sum below cannot overflow.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  if (value < 1) return std::nullopt;
  return value;
}

// Short options use their letter as id. The others start at 256, above any single character, which
// is how ReadCommandLine tells that they have no short form.
enum OptionId : int {
  kHelp = 'h',
  kVersion = 'V',
  kHeadless = 256,
  kReplay,
  kScreenshot,
  kTranscript,
  kClock,
  kRecord,
  kTimelapse,
  kTimelapseStep,
  kScale,
  kFullscreen,
  kMute,
};

// Each entry needs a case in Apply: an id without one would be accepted and then ignored by its
// default branch. The entries with true get a value; for the rest GivenOption::value stays empty.
constexpr CommandOption kOptions[] = {
    {"headless", kHeadless},
    {"replay", kReplay, true},
    {"screenshot", kScreenshot, true},
    {"transcript", kTranscript, true},
    {"clock", kClock, true},
    {"record", kRecord, true},
    {"timelapse", kTimelapse, true},
    {"timelapse-step", kTimelapseStep, true},
    {"scale", kScale, true},
    {"fullscreen", kFullscreen},
    {"mute", kMute},
    {"help", kHelp},
    {"version", kVersion},
};

// A file name given empty would only fail later, at the end of the run.
std::string PathValue(std::optional<std::string>& path, std::string_view option,
                      const std::string& value) {
  if (value.empty()) return "option '--" + std::string(option) + "' wants a file name, not \"\"";
  // A later use of the same option replaces the earlier path, so the last one given wins.
  path = value;
  return {};
}

// Stores one option; returns the error message, empty when the value is good.
std::string Apply(HostOptions& options, const GivenOption& given) {
  const std::string& value = given.value;
  switch (given.id) {
    case kHeadless: options.headless = true; break;
    case kFullscreen: options.fullscreen = true; break;
    case kMute: options.mute = true; break;
    case kHelp: options.help = true; break;
    case kVersion: options.version = true; break;
    case kReplay: return PathValue(options.replay_path, "replay", value);
    case kScreenshot: return PathValue(options.screenshot_path, "screenshot", value);
    case kTranscript: return PathValue(options.transcript_path, "transcript", value);
    case kRecord: return PathValue(options.record_path, "record", value);
    case kTimelapse: return PathValue(options.timelapse_path, "timelapse", value);
    case kTimelapseStep: {
      const auto step = ParseStep(value);
      // A number that fails to parse leaves the option as it was and comes back as a message
      // quoting the text as typed.
      if (!step) {
        return "--timelapse-step wants a whole number of keys from 1, not \"" + value + "\"";
      }
      options.timelapse_step = *step;
      break;
    }
    case kScale: {
      const auto scale = ParseScale(value);
      if (!scale) return "--scale wants a whole number from 1 to 16, not \"" + value + "\"";
      options.scale = *scale;
      break;
    }
    case kClock: {
      const auto seconds = ParseTimeOfDay(value);
      if (!seconds) {
        return "--clock wants seconds since midnight, at least 0 and below 86400, not \"" + value +
               "\"";
      }
      options.clock_seconds = *seconds;
      break;
    }
    default: break;
  }
  return {};
}

}  // namespace

// Checks run in a fixed order: the syntax, then the values in the order given, then the operands,
// then the clash between a picture and a replay. With several mistakes, only the first in that
// order is reported.
std::variant<HostOptions, OptionsError> ParseHostOptions(const std::vector<std::string>& args) {
  auto read = ReadCommandLine(args, kOptions);
  if (const auto* error = std::get_if<CommandLineError>(&read)) {
    return OptionsError{error->message};
  }
  const CommandLine& line = std::get<CommandLine>(read);
  HostOptions options;
  // --help and --version only set flags here, so a wrong option beside them still makes the whole
  // line an error.
  for (const GivenOption& given : line.options) {
    if (std::string message = Apply(options, given); !message.empty()) {
      return OptionsError{std::move(message)};
    }
  }
  if (line.operands.size() > 1) return OptionsError{"extra operand '" + line.operands[1] + "'"};
  if (!line.operands.empty()) {
    // The operand does not pass through PathValue, so an empty name has to be refused separately.
    if (line.operands[0].empty()) return OptionsError{"a picture file named \"\" names none"};
    options.picture_path = line.operands[0];
  }
  // The picture's answers are typed before the keyboard, as a replay's keys would be: one or the
  // other, never an order between them to remember.
  if (options.picture_path && options.replay_path) {
    return OptionsError{"a picture to open (" + *options.picture_path +
                        ") and --replay cannot be given together"};
  }
  return options;
}

std::optional<double> ParseTimeOfDay(std::string_view text) {
  if (!IsDecimal(text)) return std::nullopt;
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
  const std::string digits(text);
  const double value = std::strtod(digits.c_str(), nullptr);
  // The upper bound is exclusive: "86399.5" passes and "86400" is refused. A run of digits too
  // long for a double becomes infinity and fails here too.
  if (!(value >= 0.0 && value < kSecondsPerDay)) return std::nullopt;
  return value;
}

// The lines are broken by hand to stay within 79 columns. The path from ManualPath stands on the
// last line, where its length is not known beforehand.
std::string HostUsage() {
  return "Usage: kavrun2 [OPTION]... [FILE]\n"
         "Runs KAVRUN2 in a window, or headless for scripts and tests.\n"
         "FILE, a picture (.spn, .plt or a plane file .0 to .3), is loaded at the start:\n"
         "the program starts in its folder and the answers 300, 150, 14, 15, 1, y and\n"
         "the load's are typed for you; then the keyboard is yours.\n"
         "\n"
         "  --headless           no window and no sound; pauses take no time; the run\n"
         "                       ends when the program wants a key that the replay\n"
         "                       does not have\n"
         "  --replay FILE        type the keys of FILE first (\"-\" reads standard input)\n"
         "  --screenshot FILE    when the run ends, write the shown page as a PNG\n"
         "  --transcript FILE    write everything the program prints as the run goes\n"
         "  --clock SECONDS      the time of day the program reads, in seconds since\n"
         "                       midnight\n"
         "  --record FILE        write every key the program takes, and its clock\n"
         "                       readings, to FILE as a replay script\n"
         "  --timelapse FILE     when the run ends, write an animated PNG of the shown\n"
         "                       page as the run went\n"
         "  --timelapse-step N   a time-lapse frame every N keys taken (by default, a\n"
         "                       few hundred frames in all)\n"
         "  --scale N            window only: initial size N x (640 x 480), N from 1\n"
         "                       to 16\n"
         "  --fullscreen         window only: start in full screen\n"
         "  --mute               window only: no sound\n"
         "  -h, --help           print this text and exit\n"
         "  -V, --version        print the version and exit\n"
         "\n"
         "Long options may be abbreviated where that is unique; --opt=VALUE is\n"
         "--opt VALUE. A picture and --replay do not go together.\n"
         "Exit status: 0 after the quit question, or when a headless replay runs out;\n"
         "1 after the error report, or when an output file cannot be written; 2 for\n"
         "wrong options, a bad replay script or picture name, and no display.\n"
         "\n"
         "The user's manual: " +
         ManualPath() + "\n";
}

// Both macros must expand to string literals, because they are joined with the neighbouring
// literals at compile time.
std::string HostVersion() {
  return "kavrun2 " KAVRUN2_VERSION "\n" KAVRUN2_COPYRIGHT
         "\n"
         "License: MIT; the text font: SIL Open Font License 1.1.\n";
}

// Where the program was installed (bin/ beside share/) or built (the manual beside it), else
// where the Debian package puts it.
std::string ManualPath() {
  namespace fs = std::filesystem;
  // For a program at /usr/bin/kavrun2, folder is /usr/bin, so the first candidate is
  // /usr/share/doc/kavrun2/manual.html and the second /usr/bin/manual/manual.html. An empty path
  // skips both.
  const fs::path program = OwnExecutable();
  if (!program.empty()) {
    // Passing an error code keeps is_regular_file from throwing: a candidate that cannot be
    // examined counts as absent and the search goes on.
    std::error_code error;
    const fs::path folder = program.parent_path();
    for (const fs::path& manual :
         {folder.parent_path() / "share/doc/kavrun2/manual.html", folder / "manual/manual.html"}) {
      if (fs::is_regular_file(manual, error)) return manual.string();
    }
  }
  return kPackagedManual;
}

}  // namespace kv
