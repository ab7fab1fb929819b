#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv {

// The host's command line: how the program's PC is provided. Never what the program does.
struct HostOptions {
  bool headless = false;
  std::optional<std::string> replay_path;  // "-" reads standard input
  std::optional<std::string> screenshot_path;
  std::optional<std::string> transcript_path;
  std::optional<double> clock_seconds;
  std::optional<std::string> record_path;       // the keys the program takes, as a replay script
  std::optional<std::string> timelapse_path;    // an animated PNG of the run, written at its end
  std::optional<std::uint64_t> timelapse_step;  // keys a frame; none for a few hundred frames
  int scale = 0;  // 0: the largest integer multiple of 640 × 480 that fits the desktop
  bool fullscreen = false;
  bool mute = false;
  bool help = false;
  bool version = false;
  // A picture file to open: the program starts in its folder and the host types the answers
  // that load it (hosts/session/picture_file.h).
  std::optional<std::string> picture_path;
};

struct OptionsError {
  std::string message;  // one line; main adds the program's name and where the help is
};

// The command line without the program's name, read as getopt_long reads it
// (hosts/common/command_line.h).
std::variant<HostOptions, OptionsError> ParseHostOptions(const std::vector<std::string>& args);
// The usage, ending with where the user's manual is; no line is wider than 79 columns.
std::string HostUsage();
// What --version prints: the version, the copyright and the licence.
std::string HostVersion();
// The installed manual.html, as --help names it.
std::string ManualPath();

// A time of day in seconds since midnight as --clock and a replay's clock item write it: digits
// with an optional fraction, below 86400.
std::optional<double> ParseTimeOfDay(std::string_view text);

}  // namespace kv
