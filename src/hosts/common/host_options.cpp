#include "hosts/common/host_options.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "hosts/common/own_executable.h"

namespace kv {

namespace {

constexpr int kMaxScale = 16;
constexpr char kPackagedManual[] = "/usr/share/doc/kavrun2/manual.html";
constexpr double kSecondsPerDay = 86400.0;

// Digits with an optional fraction ("12", "12.5", ".5", "12."): the only shape a time of day
// needs, and one that strtod reads the same in every locale.
bool IsDecimal(std::string_view text) {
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
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  if (value < 1) return std::nullopt;
  return value;
}

enum class Takes { kNothing, kValue };

struct OptionSpec {
  std::string_view name;
  Takes takes;
};

constexpr OptionSpec kOptions[] = {
    {"--headless", Takes::kNothing}, {"--replay", Takes::kValue},
    {"--screenshot", Takes::kValue}, {"--transcript", Takes::kValue},
    {"--clock", Takes::kValue},      {"--record", Takes::kValue},
    {"--timelapse", Takes::kValue},  {"--timelapse-step", Takes::kValue},
    {"--scale", Takes::kValue},      {"--fullscreen", Takes::kNothing},
    {"--mute", Takes::kNothing},     {"--help", Takes::kNothing},
    {"--version", Takes::kNothing},
};

const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// Stores one option; returns the error message, empty when the value is good.
std::string Apply(HostOptions& options, std::string_view name, const std::string& value) {
  if (name == "--headless") {
    options.headless = true;
  } else if (name == "--fullscreen") {
    options.fullscreen = true;
  } else if (name == "--mute") {
    options.mute = true;
  } else if (name == "--help") {
    options.help = true;
  } else if (name == "--version") {
    options.version = true;
  } else if (name == "--replay") {
    options.replay_path = value;
  } else if (name == "--screenshot") {
    options.screenshot_path = value;
  } else if (name == "--transcript") {
    options.transcript_path = value;
  } else if (name == "--record") {
    options.record_path = value;
  } else if (name == "--timelapse") {
    options.timelapse_path = value;
  } else if (name == "--timelapse-step") {
    const auto step = ParseStep(value);
    if (!step) return "--timelapse-step wants a whole number of keys from 1, not \"" + value + "\"";
    options.timelapse_step = *step;
  } else if (name == "--scale") {
    const auto scale = ParseScale(value);
    if (!scale) return "--scale wants a whole number from 1 to 16, not \"" + value + "\"";
    options.scale = *scale;
  } else if (name == "--clock") {
    const auto seconds = ParseTimeOfDay(value);
    if (!seconds) {
      return "--clock wants seconds since midnight, at least 0 and below 86400, not \"" + value +
             "\"";
    }
    options.clock_seconds = *seconds;
  }
  return {};
}

}  // namespace

std::variant<HostOptions, OptionsError> ParseHostOptions(const std::vector<std::string>& args) {
  HostOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      return OptionsError{"unexpected argument \"" + arg + "\""};
    }
    const std::size_t equals = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, equals);
    const OptionSpec* spec = FindOption(name);
    if (spec == nullptr) return OptionsError{"unknown option \"" + std::string(name) + "\""};

    std::string value;
    if (spec->takes == Takes::kNothing) {
      if (equals != std::string::npos) {
        return OptionsError{"option " + std::string(name) + " takes no value"};
      }
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0) {
      // A following option is taken for a forgotten value, not for a file name; "--opt=--x"
      // still names such a file.
      value = args[++i];
    } else {
      return OptionsError{"option " + std::string(name) + " needs a value"};
    }
    if (spec->takes == Takes::kValue && value.empty()) {
      return OptionsError{"option " + std::string(name) + " needs a value"};
    }
    if (std::string message = Apply(options, name, value); !message.empty()) {
      return OptionsError{std::move(message)};
    }
  }
  return options;
}

std::optional<double> ParseTimeOfDay(std::string_view text) {
  if (!IsDecimal(text)) return std::nullopt;
  const std::string digits(text);
  const double value = std::strtod(digits.c_str(), nullptr);
  if (!(value >= 0.0 && value < kSecondsPerDay)) return std::nullopt;
  return value;
}

std::string HostUsage() {
  return "Usage: kavrun2 [OPTIONS]\n"
         "Runs KAVRUN2 in a window, or headless for scripts and tests.\n"
         "\n"
         "  --headless           no window and no sound; pauses take no time; the run ends\n"
         "                       when the program wants a key that the replay does not have\n"
         "  --replay FILE        type the keys of FILE first (\"-\" reads standard input)\n"
         "  --screenshot FILE    when the run ends, write the shown page as a PNG\n"
         "  --transcript FILE    write everything the program prints as the run goes\n"
         "  --clock SECONDS      the time of day the program reads, in seconds since midnight\n"
         "  --record FILE        write every key the program takes, and its clock readings,\n"
         "                       to FILE as a replay script\n"
         "  --timelapse FILE     when the run ends, write an animated PNG of the shown\n"
         "                       page as the run went\n"
         "  --timelapse-step N   a time-lapse frame every N keys taken (by default, a\n"
         "                       few hundred frames in all)\n"
         "  --scale N            window only: initial size N x (640 x 480), N from 1 to 16\n"
         "  --fullscreen         window only: start in full screen\n"
         "  --mute               window only: no sound\n"
         "  --help               print this text and exit\n"
         "  --version            print the version and exit\n"
         "\n"
         "The user's manual: " +
         ManualPath() + "\n";
}

// Where the program was installed (bin/ beside share/) or built (the manual beside it), else
// where the Debian package puts it.
std::string ManualPath() {
  namespace fs = std::filesystem;
  const fs::path program = OwnExecutable();
  if (!program.empty()) {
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
