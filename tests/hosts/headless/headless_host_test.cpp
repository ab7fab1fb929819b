#include "hosts/headless/headless_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "disk/errors.h"
#include "hosts/common/host_options.h"
#include "hosts/session/replay.h"
#include "main/run.h"
#include "pc/host.h"
#include "support/headless_run.h"
#include "support/replay_script.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class HeadlessHostTest : public ::testing::Test {
 protected:
  HeadlessHostTest()
      : folder(fs::temp_directory_path() /
               ("kavrun2-host-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(folder);
    options.headless = true;
  }
  ~HeadlessHostTest() override { fs::remove_all(folder); }

  std::string FileText(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder;
  HostOptions options;
};

using testing::Script;

TEST_F(HeadlessHostTest, TypesTheReplayThenEndsTheRun) {
  HeadlessHost host(options, {"a", keys::kUp, keys::kEnter});
  EXPECT_EQ(host.PollKey(), "a");
  EXPECT_EQ(host.WaitKey(), keys::kUp);
  host.FlushKeys();  // replay keys are typed ahead, not waiting in a buffer
  EXPECT_EQ(host.PollKey(), keys::kEnter);
  EXPECT_THROW(host.PollKey(), HostStop);
  EXPECT_THROW(host.WaitKey(), HostStop);
}

TEST_F(HeadlessHostTest, IdleHostAnswersNoKeyButStillEndsAWait) {
  HeadlessHost host(options, {"x"});
  host.SetEndWhenIdle(false);
  EXPECT_EQ(host.PollKey(), "x");
  EXPECT_EQ(host.PollKey(), "");
  EXPECT_EQ(host.PollKey(), "");
  EXPECT_THROW(host.WaitKey(), HostStop);
}

TEST_F(HeadlessHostTest, TranscriptIsUtf8AndFollowsTheRun) {
  const fs::path path = folder / "transcript.txt";
  std::ofstream(path) << "left from before";
  options.transcript_path = path.string();
  HeadlessHost host(options, {});
  EXPECT_EQ(FileText(path), "");
  // Code page 437 é and ░ become UTF-8; control characters stay themselves.
  host.Transcribe("Caf\x82 \xB0\x01\n");
  EXPECT_EQ(FileText(path), "Caf\xC3\xA9 \xE2\x96\x91\x01\n");
  host.Transcribe("Enter X Coordinate:?");
  host.Transcribe(" 12\n\a");
  ASSERT_TRUE(host.Finish());
  EXPECT_EQ(FileText(path), "Caf\xC3\xA9 \xE2\x96\x91\x01\nEnter X Coordinate:? 12\n\a");
  host.Transcribe("after the end");  // ignored, not a crash
}

TEST_F(HeadlessHostTest, UnwritableTranscriptFailsAtTheStart) {
  options.transcript_path = (folder / "missing" / "t.txt").string();
  EXPECT_THROW({ HeadlessHost host(options, {}); }, std::runtime_error);
}

TEST_F(HeadlessHostTest, KeepsTheLastShownPictureAfterTheScreenGoes) {
  HeadlessHost host(options, {});
  EXPECT_EQ(host.ShownPixels()[0], 0);  // nothing shown yet: black

  auto first = std::make_unique<Pixels>();
  first->fill(3);
  Frame first_frame{first->data(), 1};
  host.AttachFrame(&first_frame);
  At(*first, 5, 5) = 12;
  EXPECT_EQ(At(host.ShownPixels(), 5, 5), 12);  // the live page

  // A restart: the old screen hands over to a new one.
  auto second = std::make_unique<Pixels>();
  second->fill(6);
  Frame second_frame{second->data(), 1};
  host.AttachFrame(&second_frame);
  At(*first, 5, 5) = 1;
  EXPECT_EQ(At(host.ShownPixels(), 5, 5), 6);

  host.AttachFrame(nullptr);
  second->fill(0xAA);  // what the gone screen's memory holds no longer matters
  second.reset();
  EXPECT_EQ(At(host.ShownPixels(), 5, 5), 6);
  EXPECT_EQ(At(host.ShownPixels(), 639, 349), 6);

  // The same frame attached again is no change.
  Frame again{first->data(), 2};
  host.AttachFrame(&again);
  host.AttachFrame(&again);
  EXPECT_EQ(At(host.ShownPixels(), 5, 5), 1);
}

TEST_F(HeadlessHostTest, FinishWritesTheScreenshotAndReportsFailure) {
  options.screenshot_path = (folder / "end.png").string();
  {
    HeadlessHost host(options, {});
    Pixels page{};
    Frame frame{page.data(), 1};
    host.AttachFrame(&frame);
    host.AttachFrame(nullptr);
    EXPECT_TRUE(host.Finish());
  }
  EXPECT_TRUE(fs::exists(folder / "end.png"));

  options.screenshot_path = (folder / "missing" / "end.png").string();
  HeadlessHost host(options, {});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(host.Finish());
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(message.rfind("kavrun2: ", 0), 0u) << message;
  EXPECT_NE(message.find(*options.screenshot_path), std::string::npos) << message;
}

TEST_F(HeadlessHostTest, RecordHoldsTheKeysTakenAndTheClockReadings) {
  const fs::path path = folder / "record.txt";
  std::ofstream(path) << "left from before";
  options.record_path = path.string();
  options.clock_seconds = 7.25;
  HeadlessHost host(options, Script("a{Up}{{\n{F12}b"));
  host.SetEndWhenIdle(false);
  EXPECT_EQ(host.PollKey(), "a");
  host.Clock();
  EXPECT_EQ(host.WaitKey(), keys::kUp);
  host.FlushKeys();  // throws nothing away, so the record keeps every key
  EXPECT_EQ(host.PollKey(), "{");
  EXPECT_EQ(host.PollKey(), keys::kEnter);
  // Written as the run goes: a crash leaves the lines ended so far.
  EXPECT_EQ(FileText(path), "a{Clock:7.250000}{Up}{{\n");
  EXPECT_EQ(host.PollKey(), keys::FunctionKey(12));
  EXPECT_EQ(host.WaitKey(), "b");
  EXPECT_EQ(host.PollKey(), "");  // no key taken, nothing recorded
  EXPECT_THROW(host.WaitKey(), HostStop);
  host.Clock();
  ASSERT_TRUE(host.Finish());
  EXPECT_EQ(FileText(path), "a{Clock:7.250000}{Up}{{\n{F12}b{Clock:7.250000}");
}

TEST_F(HeadlessHostTest, UnwritableRecordFailsAtTheStart) {
  options.record_path = (folder / "missing" / "record.txt").string();
  EXPECT_THROW({ HeadlessHost host(options, {}); }, std::runtime_error);
}

// The spray seeds itself from the clock, so its dots come back only if the readings do.
TEST_F(HeadlessHostTest, RecordedSessionReplaysToTheSamePicture) {
  const std::string script = std::string(testing::kPlainStart) + "33s{Esc}s12\ny666y9{Ctrl+Break}x";
  const auto run = [&](std::string_view replay, double clock, const fs::path& record) {
    HostOptions run_options;
    run_options.headless = true;
    run_options.clock_seconds = clock;
    run_options.record_path = record.string();
    HeadlessHost host(run_options, Script(replay));
    const int status = RunProgram(host);
    EXPECT_TRUE(host.Finish());
    return std::make_pair(status, host.ShownPixels());
  };
  const auto [status, recorded] = run(script, 4000.123456789, folder / "first.txt");
  EXPECT_EQ(status, 1);  // the break's report, answered with "x"
  const std::string record = FileText(folder / "first.txt");
  EXPECT_NE(record.find("{Clock:4000.123456789}"), std::string::npos) << record;

  const auto [replayed_status, replayed] = run(record, 80000.5, folder / "second.txt");
  EXPECT_EQ(replayed_status, status);
  EXPECT_TRUE(replayed == recorded);
  EXPECT_EQ(FileText(folder / "second.txt"), record);

  // Without the readings the same keys spray elsewhere: the test above is not idle.
  const auto [other_status, other] = run(script, 80000.5, folder / "third.txt");
  EXPECT_FALSE(other == recorded);
}

// Headless, the run takes no time: every reading is the --clock value, to the last digit.
TEST_F(HeadlessHostTest, ClockOptionIsEveryReading) {
  const struct {
    const char* value;
    double reading;
  } kCases[] = {{"3600.25", 3600.25},
                {"0", 0.0},
                {".5", 0.5},
                {"4000.123456789", 4000.123456789},
                {"86399.999999", 86399.999999}};
  for (const auto& [value, reading] : kCases) {
    SCOPED_TRACE(value);
    const auto parsed = ParseHostOptions({"--headless", "--clock", value});
    ASSERT_TRUE(std::holds_alternative<HostOptions>(parsed));
    HeadlessHost host(std::get<HostOptions>(parsed), Script("a"));
    EXPECT_EQ(host.Clock(), reading);
    EXPECT_EQ(host.PollKey(), "a");
    EXPECT_EQ(host.Clock(), reading);
  }
}

// Without --clock the reading is the local time of day, fraction included. Zones given by their
// rule alone need no zone files; each reading must be that zone's time of day of an instant while
// Clock ran.
TEST_F(HeadlessHostTest, RealClockIsTheLocalTimeOfDay) {
  using std::chrono::system_clock;
  const char* const tz = std::getenv("TZ");
  const std::optional<std::string> saved_tz = tz ? std::optional<std::string>(tz) : std::nullopt;
  const struct {
    const char* zone;
    long long offset;  // seconds ahead of UTC
  } kZones[] = {{"UTC0", 0}, {"<+0530>-5:30", 5 * 3600 + 30 * 60}, {"<-10>10", -10 * 3600}};
  HeadlessHost host(options, {});
  for (const auto& [zone, offset] : kZones) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    const auto time_of_day = [offset = offset](system_clock::time_point when) {
      constexpr long long kNanoseconds = 1'000'000'000;
      constexpr long long kDay = 86400 * kNanoseconds;
      const long long local =
          std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count() +
          offset * kNanoseconds;
      return static_cast<double>((local % kDay + kDay) % kDay) / kNanoseconds;
    };
    double before = 0.0;
    double reading = 0.0;
    double after = 0.0;
    do {
      before = time_of_day(system_clock::now());
      reading = host.Clock();
      after = time_of_day(system_clock::now());
    } while (after < before);  // midnight came between
    EXPECT_GE(reading, before - 1e-9);
    EXPECT_LE(reading, after + 1e-9);
  }
  if (saved_tz) {
    setenv("TZ", saved_tz->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(HeadlessHostTest, KnowsItsOwnExecutable) {
  HeadlessHost host(options, {});
  const std::string path = host.ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

}  // namespace
}  // namespace kv
