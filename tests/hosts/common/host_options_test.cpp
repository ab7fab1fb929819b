/*
 * Runs ParseHostOptions over lists of arguments and checks which half of the returned variant
 * comes back, the filled HostOptions or an OptionsError with its message. Two tables carry most of
 * the cases: accepted lines are compared field by field with a whole HostOptions, refused ones by
 * a part of the message. Another test parses several lines in a row, since state left by one call
 * could change the next. The rest check the text of HostUsage, its width and the options it names,
 * with ManualPath supplying the part that depends on where the manual lies.
 */
#include "hosts/common/host_options.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace kv {
namespace {

using Args = std::vector<std::string>;

// Compares field by field without stopping, so one run shows each field that differs, labelled
// with the command line in what. A field added to HostOptions has to be added here too, or a wrong
// value in it goes unnoticed.
void ExpectSame(const HostOptions& got, const HostOptions& want, const std::string& what) {
  EXPECT_EQ(got.headless, want.headless) << what;
  EXPECT_EQ(got.replay_path, want.replay_path) << what;
  EXPECT_EQ(got.screenshot_path, want.screenshot_path) << what;
  EXPECT_EQ(got.transcript_path, want.transcript_path) << what;
  EXPECT_EQ(got.clock_seconds, want.clock_seconds) << what;
  EXPECT_EQ(got.record_path, want.record_path) << what;
  EXPECT_EQ(got.timelapse_path, want.timelapse_path) << what;
  EXPECT_EQ(got.timelapse_step, want.timelapse_step) << what;
  EXPECT_EQ(got.scale, want.scale) << what;
  EXPECT_EQ(got.fullscreen, want.fullscreen) << what;
  EXPECT_EQ(got.mute, want.mute) << what;
  EXPECT_EQ(got.help, want.help) << what;
  EXPECT_EQ(got.version, want.version) << what;
  EXPECT_EQ(got.picture_path, want.picture_path) << what;
}

// The brackets keep empty arguments visible in a failure: {"--transcript", ""} prints as
// [--transcript][].
std::string Joined(const Args& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "]";
  return text;
}

// Starts from a default HostOptions, so a case states just the fields its command line changes and
// thereby also expects the others to keep their defaults.
template <typename Change>
HostOptions With(Change change) {
  HostOptions options;
  change(options);
  return options;
}

TEST(HostOptions, GoodCommandLines) {
  const struct {
    Args args;
    HostOptions want;
  } kCases[] = {
      {{}, {}},
      {{"--headless"}, With([](HostOptions& o) { o.headless = true; })},
      {{"--replay", "-"}, With([](HostOptions& o) { o.replay_path = "-"; })},
      {{"--replay=keys.txt"}, With([](HostOptions& o) { o.replay_path = "keys.txt"; })},
      {{"--replay=a=b"}, With([](HostOptions& o) { o.replay_path = "a=b"; })},
      {{"--screenshot", "-shot.png"},
       With([](HostOptions& o) { o.screenshot_path = "-shot.png"; })},
      {{"--replay=--odd"}, With([](HostOptions& o) { o.replay_path = "--odd"; })},
      {{"--headless", "--screenshot", "out.png", "--transcript=t.txt"}, With([](HostOptions& o) {
         // Both ways of giving a value, as the next argument and after "=", may be mixed on one
         // line.
         o.headless = true;
         o.screenshot_path = "out.png";
         o.transcript_path = "t.txt";
       })},
      {{"--clock", "3600.25"}, With([](HostOptions& o) { o.clock_seconds = 3600.25; })},
      {{"--clock=0"}, With([](HostOptions& o) { o.clock_seconds = 0.0; })},
      {{"--clock", ".5"}, With([](HostOptions& o) { o.clock_seconds = 0.5; })},
      {{"--clock", "86399.99"}, With([](HostOptions& o) { o.clock_seconds = 86399.99; })},
      {{"--record", "session.txt"}, With([](HostOptions& o) { o.record_path = "session.txt"; })},
      {{"--headless", "--replay=in.txt", "--record=out.txt"}, With([](HostOptions& o) {
         o.headless = true;
         o.replay_path = "in.txt";
         o.record_path = "out.txt";
       })},
      {{"--timelapse", "t.png", "--timelapse-step=25"}, With([](HostOptions& o) {
         o.timelapse_path = "t.png";
         o.timelapse_step = 25;
       })},
      {{"--timelapse-step", "999999999"},
       With([](HostOptions& o) { o.timelapse_step = 999999999; })},
      {{"--scale", "1"}, With([](HostOptions& o) { o.scale = 1; })},
      {{"--scale=16"}, With([](HostOptions& o) { o.scale = 16; })},
      {{"--fullscreen", "--mute"}, With([](HostOptions& o) { o.fullscreen = o.mute = true; })},
      {{"--help"}, With([](HostOptions& o) { o.help = true; })},
      {{"--version"}, With([](HostOptions& o) { o.version = true; })},
      {{"-h"}, With([](HostOptions& o) { o.help = true; })},
      {{"-V"}, With([](HostOptions& o) { o.version = true; })},
      {{"-hV"}, With([](HostOptions& o) { o.help = o.version = true; })},
      // Unique abbreviations; an exact name wins over the longer one it begins.
      {{"--hel"}, With([](HostOptions& o) { o.help = true; })},
      {{"--head", "--full", "--sca=2"}, With([](HostOptions& o) {
         // "--he" would fit both --headless and --help, and "--sc" both --screenshot and --scale;
         // one more letter settles each.
         o.headless = o.fullscreen = true;
         o.scale = 2;
       })},
      {{"--timelapse", "t.png", "--timelapse-s", "4"}, With([](HostOptions& o) {
         // "--timelapse" is a whole name and so is taken as itself, while "--timelapse-s" can only
         // begin --timelapse-step.
         o.timelapse_path = "t.png";
         o.timelapse_step = 4;
       })},
      // A value is the next argument whatever it looks like.
      {{"--replay", "--headless"}, With([](HostOptions& o) { o.replay_path = "--headless"; })},
      {{"--record", "-"}, With([](HostOptions& o) { o.record_path = "-"; })},
      // A later value replaces an earlier one.
      {{"--scale", "2", "--scale", "3"}, With([](HostOptions& o) { o.scale = 3; })},
      // The picture to open, before, between or after the options; "--" ends them.
      {{"pics/flower.spn"}, With([](HostOptions& o) { o.picture_path = "pics/flower.spn"; })},
      {{"--headless", "set.plt", "--screenshot", "s.png"}, With([](HostOptions& o) {
         o.headless = true;
         o.picture_path = "set.plt";
         o.screenshot_path = "s.png";
       })},
      {{"--", "--odd.spn"}, With([](HostOptions& o) { o.picture_path = "--odd.spn"; })},
      {{"-"}, With([](HostOptions& o) { o.picture_path = "-"; })},
      {{"--"}, {}},
  };
  for (const auto& [args, want] : kCases) {
    const auto parsed = ParseHostOptions(args);
    // A refused line is reported and skipped, because std::get<HostOptions> below would throw on a
    // variant that holds the error. The remaining cases still run.
    if (const auto* error = std::get_if<OptionsError>(&parsed)) {
      ADD_FAILURE() << Joined(args) << " gave: " << error->message;
      continue;
    }
    ExpectSame(std::get<HostOptions>(parsed), want, Joined(args));
  }
}

// The numbers sit just past the limits the good lines reach: a scale of 16 is taken and 17
// refused, a clock of 86399.99 taken and 86400 refused, a step of 999999999 taken and 1000000000
// refused.
TEST(HostOptions, BadCommandLines) {
  const struct {
    Args args;
    // Text that has to appear somewhere in the message. For most bad numbers it is just the quoted
    // value, which leaves the wording around it free to change.
    std::string message_part;
  } kCases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
      {{"--Headless"}, "unrecognized option '--Headless'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"-hx"}, "invalid option -- 'x'"},
      {{"--he"}, "option '--he' is ambiguous; possibilities: '--headless' '--help'"},
      {{"--sc=2"}, "option '--sc' is ambiguous; possibilities: '--screenshot' '--scale'"},
      {{"--time", "t.png"},
       "option '--time' is ambiguous; possibilities: '--timelapse' '--timelapse-step'"},
      {{"--headless", "a.spn", "b.spn"}, "extra operand 'b.spn'"},
      {{""}, "a picture file named \"\" names none"},
      {{"a.spn", "--replay", "keys.txt"},
       "a picture to open (a.spn) and --replay cannot be given together"},
      {{"--replay"}, "option '--replay' requires an argument"},
      {{"--screenshot="}, "option '--screenshot' wants a file name, not \"\""},
      {{"--transcript", ""}, "option '--transcript' wants a file name"},
      {{"--record"}, "option '--record' requires an argument"},
      {{"--headless=yes"}, "option '--headless' doesn't allow an argument"},
      {{"--hel=1"}, "option '--help' doesn't allow an argument"},
      {{"--scale", "0"}, "\"0\""},
      {{"--scale", "17"}, "\"17\""},
      {{"--scale", "2.5"}, "\"2.5\""},
      {{"--scale", "-1"}, "--scale"},
      {{"--scale=+2"}, "\"+2\""},
      {{"--scale", "x"}, "\"x\""},
      {{"--clock", "86400"}, "\"86400\""},
      {{"--clock=-1"}, "\"-1\""},
      {{"--clock", "1e3"}, "\"1e3\""},
      {{"--clock", "1.2.3"}, "\"1.2.3\""},
      {{"--clock", "."}, "\".\""},
      {{"--clock", "noon"}, "\"noon\""},
      {{"--timelapse"}, "option '--timelapse' requires an argument"},
      {{"--timelapse-step", "0"},
       "--timelapse-step wants a whole number of keys from 1, not \"0\""},
      {{"--timelapse-step", "2.5"}, "\"2.5\""},
      {{"--timelapse-step=-3"}, "\"-3\""},
      {{"--timelapse-step", "1000000000"}, "\"1000000000\""},
      {{"--timelapse-step", "many"}, "\"many\""},
  };
  for (const auto& [args, message_part] : kCases) {
    const auto parsed = ParseHostOptions(args);
    // Stops the whole test at the first line wrongly accepted, since std::get below would throw
    // without saying which line it was.
    ASSERT_TRUE(std::holds_alternative<OptionsError>(parsed)) << Joined(args);
    const std::string& message = std::get<OptionsError>(parsed).message;
    EXPECT_NE(message.find(message_part), std::string::npos) << Joined(args) << ": " << message;
    // The message has to stay on one line, whatever the arguments were.
    EXPECT_EQ(message.find('\n'), std::string::npos) << Joined(args);
  }
}

// The C library keeps where it stopped between calls; a line refused in the middle of a cluster
// of short options must not leave the next one half read.
TEST(HostOptions, EveryLineIsReadAfresh) {
  // The refusal comes at "x", with "h" and "V" of the same cluster still unread. Were that place
  // kept, the next call could pick up the "h" and set help.
  ASSERT_TRUE(std::holds_alternative<OptionsError>(ParseHostOptions({"-xhV", "a.spn"})));
  // The first round follows a refused line and the second an accepted one, so both kinds of
  // leftover state are covered.
  for (int round = 0; round < 2; ++round) {
    const auto parsed = ParseHostOptions({"-V", "--headless", "b.plt"});
    ASSERT_TRUE(std::holds_alternative<HostOptions>(parsed)) << round;
    const HostOptions& options = std::get<HostOptions>(parsed);
    EXPECT_TRUE(options.version && options.headless && !options.help) << round;
    EXPECT_EQ(options.picture_path, "b.plt") << round;
  }
}

// Every line of --help fits a terminal of 80 columns, wherever the manual lies.
TEST(HostOptions, UsageFitsSeventyNineColumns) {
  std::string usage = HostUsage();
  const std::string manual = ManualPath();
  // Puts one fixed path in place of the real one, so the widths measured below don't vary with the
  // folder. If the usage did not contain the manual's path, find would give npos and replace would
  // throw std::out_of_range.
  usage.replace(usage.find(manual), manual.size(), "/usr/share/doc/kavrun2/manual.html");
  // A tab counts as one character below but can take up to eight columns, which would make the
  // measured widths wrong.
  EXPECT_EQ(usage.find('\t'), std::string::npos);
  // Each step starts just past the last newline. After the final one, start equals the size of the
  // text and the loop ends.
  for (std::size_t start = 0, end = 0; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    // This has to stop the test: with end at npos, end + 1 wraps round to 0 and the loop would
    // begin again at the first line, without end.
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
  }
}

TEST(HostOptions, UsageListsEveryOption) {
  const std::string usage = HostUsage();
  // The value names matter as well as the options: "--timelapse" alone would also be found inside
  // "--timelapse-step N".
  for (const char* option :
       {"--headless", "--replay FILE", "--screenshot FILE", "--transcript FILE", "--clock SECONDS",
        "--record FILE", "--timelapse FILE", "--timelapse-step N", "--scale N", "--fullscreen",
        "--mute", "-h, --help", "-V, --version", "[FILE]"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // The newline is part of the search, so nothing may follow the path on its line.
  EXPECT_NE(usage.find("The user's manual: " + ManualPath() + "\n"), std::string::npos);
  EXPECT_TRUE(ManualPath().ends_with("/manual.html")) << ManualPath();
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
}  // namespace kv
