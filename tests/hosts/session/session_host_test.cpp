#include "hosts/session/session_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "disk/errors.h"
#include "ega/page.h"
#include "hosts/common/posix_files.h"
#include "hosts/session/replay.h"
#include "hosts/session/timelapse.h"
#include "pc/key.h"
#include "support/replay_script.h"

namespace kv {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A steady clock that moves only when the test or a wait moves it, and a wall clock that says
// what it is told.
class FakeTime final : public TimeSource {
 public:
  SessionTime Now() const override { return now; }
  double TimeOfDay() const override { return time_of_day; }

  SessionTime now = seconds(1);
  double time_of_day = 0.0;
};

struct Sounded {
  int hertz = 0;
  double seconds = 0.0;
  SessionTime at{};
  bool operator==(const Sounded&) const = default;
};

// The session with a keyboard that has no keys of its own and waits that take the time they wait
// for, as a host's do; the record and the transcript are kept in memory, as the page keeps the
// record.
class FakeSession final : public SessionHost {
 public:
  FakeSession(FakeTime& time, std::optional<double> clock_seconds)
      : SessionHost(time, clock_seconds), time_(time) {
    RecordTo(&record);
    TranscribeTo(&transcript);
  }

  void AttachFrame(const Frame*) override {}
  void FlushKeys() override {}
  FileSystem& Files() override { return SystemFiles(); }
  using SessionHost::TimeLapseTo;
  using SessionHost::TranscribeTo;

  TextBuffer record;
  TextBuffer transcript;
  std::vector<SessionTime> waits;
  std::vector<Sounded> sounded;

 protected:
  Key NextPolledKey() override { return ReplayLeft() ? NextReplayKey() : Key(); }
  Key NextWaitedKey() override {
    if (ReplayLeft()) return NextReplayKey();
    throw HostStop();
  }
  void WaitUntil(SessionTime end) override {
    waits.push_back(end);
    if (end > time_.now) time_.now = end;
  }
  void Sound(int hertz, double seconds) override { sounded.push_back({hertz, seconds, time_.now}); }

 private:
  FakeTime& time_;
};

using testing::Script;

TEST(Session, ClockStartsAtTheGivenTimeAndWrapsAtMidnight) {
  const struct {
    double start;
    SessionTime elapsed;
    double reading;
  } kCases[] = {
      {3600.25, {}, 3600.25},
      {0.0, {}, 0.0},
      {100.0, milliseconds(2500), 102.5},
      {86399.5, seconds(1), 0.5},
      {86000.0, seconds(86400 + 10), 86010.0},
  };
  for (const auto& [start, elapsed, reading] : kCases) {
    SCOPED_TRACE(start);
    FakeTime time;
    FakeSession session(time, start);
    time.now += elapsed;
    EXPECT_DOUBLE_EQ(session.Clock(), reading);
    EXPECT_DOUBLE_EQ(session.Clock(), reading) << "no time has passed since";
  }
}

TEST(Session, WithoutAClockOptionTheWallClockTellsTheTime) {
  FakeTime time;
  time.time_of_day = 45296.5;
  FakeSession session(time, std::nullopt);
  time.now += seconds(100);  // the steady clock has nothing to do with it
  EXPECT_EQ(session.Clock(), 45296.5);
  EXPECT_EQ(session.record.Text(), "{Clock:45296.500000}");
}

TEST(Session, ClockReadingsOfTheReplayComeFirst) {
  FakeTime time;
  FakeSession session(time, 100.0);
  session.Type(Script("{Clock:10.5}a{Clock:20}{Clock:30}"));
  EXPECT_EQ(session.Clock(), 10.5);
  EXPECT_EQ(session.Clock(), 100.0);  // the next reading stands after "a": the --clock rule
  EXPECT_EQ(session.PollKey(), "a");
  EXPECT_EQ(session.Clock(), 20.0);
  EXPECT_EQ(session.Clock(), 30.0);
  EXPECT_EQ(session.Clock(), 100.0);
  EXPECT_THROW(session.WaitKey(), HostStop);
}

// The page types a script at a time, each after the last: a later script's reading waits for
// every key of the earlier ones, and the record holds what the program took, in its order.
TEST(Session, ScriptsAreTypedInTurnAndRecordedAsTaken) {
  FakeTime time;
  FakeSession session(time, 7.25);
  session.Type(Script("a{Up}"));
  session.Type(Script("{Clock:50}b\n"));
  EXPECT_EQ(session.PollKey(), "a");
  EXPECT_EQ(session.Clock(), 7.25);
  EXPECT_EQ(session.WaitKey(), keys::kUp);
  EXPECT_EQ(session.Clock(), 50.0);
  session.Type(Script("{{"));
  EXPECT_EQ(session.PollKey(), "b");
  EXPECT_EQ(session.PollKey(), keys::kEnter);
  EXPECT_EQ(session.PollKey(), "{");
  EXPECT_EQ(session.PollKey(), Key());  // no key taken, nothing recorded
  session.Clock();
  EXPECT_EQ(session.record.Text(), "a{Clock:7.250000}{Up}{Clock:50.000000}b\n{{{Clock:7.250000}");

  // A script whose keys are all taken still holds the reading after its last key.
  session.Type(Script("c{Clock:60}"));
  EXPECT_EQ(session.PollKey(), "c");
  session.Type(Script("d"));
  EXPECT_EQ(session.Clock(), 60.0);
  EXPECT_EQ(session.PollKey(), "d");
}

TEST(Session, TranscriptIsUtf8) {
  FakeTime time;
  FakeSession session(time, std::nullopt);
  // Code page 437 é and ░ become UTF-8; control characters stay themselves.
  session.Transcribe("Caf\x82 \xB0\x01\n");
  EXPECT_EQ(session.transcript.Text(), "Caf\xC3\xA9 \xE2\x96\x91\x01\n");
}

// A transcript file holds a line back until its end; waiting for a key hands on what is held, so
// that a prompt stands in the file while the program waits at it.
TEST(Session, WaitingForAKeyHandsOnTheTranscriptHeldBack) {
  class LineSink final : public TextSink {
   public:
    void Write(std::string_view utf8) override {
      held += utf8;
      if (held.ends_with('\n')) Flush();
    }
    void Flush() override {
      written += held;
      held.clear();
    }
    std::string held;
    std::string written;
  };
  FakeTime time;
  FakeSession session(time, std::nullopt);
  LineSink sink;
  session.TranscribeTo(&sink);
  session.Type(Script("1"));
  session.Transcribe("Done\n");
  session.Transcribe("Enter X Coordinate:? ");
  EXPECT_EQ(sink.written, "Done\n");
  EXPECT_EQ(session.WaitKey(), Key("1"));
  EXPECT_EQ(sink.written, "Done\nEnter X Coordinate:? ");
  session.Transcribe("Mode? ");
  static_cast<void>(session.PollKey());
  EXPECT_EQ(sink.written, "Done\nEnter X Coordinate:? Mode? ");
}

// Steps of 30 µs, each pause after the last on one timeline as long as the host comes back to the
// next within 20 ms of the last one's end.
TEST(Session, PausesKeepOneTimeline) {
  const struct {
    SessionTime late;  // time the host spent after the last wait
    long steps;
    SessionTime end;  // since the first pause began
    const char* why;
  } kPauses[] = {
      {{}, 100, microseconds(3000), "the first pause begins now"},
      {milliseconds(5), 100, microseconds(6000), "a pause begun late is carried"},
      {{}, 1000, microseconds(36000), "from where the last one ended, not from now"},
      {milliseconds(20), 100, microseconds(59000), "20 ms late begins a new timeline"},
      {{}, -5, microseconds(59000), "no steps, no time"},
      {microseconds(19999), 10, microseconds(59300), "just inside the carry"},
      {{}, 0, microseconds(59300), "no steps"},
  };
  FakeTime time;
  FakeSession session(time, std::nullopt);
  const SessionTime start = time.now;
  for (const auto& [late, steps, end, why] : kPauses) {
    SCOPED_TRACE(why);
    time.now += late;
    session.Pause(steps);
    ASSERT_FALSE(session.waits.empty());
    EXPECT_EQ(session.waits.back() - start, end);
  }
  EXPECT_EQ(session.waits.size(), std::size(kPauses));
}

// One tone at a time, as from the speaker: the next tone waits for the sounding one to end, and
// its time is kept whether or not the host sounds it.
TEST(Session, TonesSoundOneAfterAnother) {
  FakeTime time;
  FakeSession session(time, std::nullopt);
  const SessionTime start = time.now;
  session.Tone(440, 0.5);
  session.Tone(880, 0.25);
  time.now += seconds(2);  // the program did other things meanwhile
  session.Tone(220, 0.125);
  session.Tone(330, 0.0);  // waits for the last tone, sounds nothing
  session.Tone(110, 0.0625);
  const std::vector<Sounded> expected = {
      {440, 0.5, start},
      {880, 0.25, start + milliseconds(500)},
      {220, 0.125, start + milliseconds(2500)},
      {110, 0.0625, start + milliseconds(2625)},
  };
  EXPECT_EQ(session.sounded, expected);
  const std::vector<SessionTime> waits = {SessionTime{},  // no tone before the first
                                          start + milliseconds(500), start + milliseconds(750),
                                          start + milliseconds(2625), start + milliseconds(2625)};
  EXPECT_EQ(session.waits, waits);
}

// A pause and a tone are apart: a pause does not wait for the tone, nor a tone for the pause.
TEST(Session, PausesAndTonesKeepTheirOwnTime) {
  FakeTime time;
  FakeSession session(time, std::nullopt);
  const SessionTime start = time.now;
  session.Tone(440, 1.0);
  session.Pause(1000);
  session.Tone(440, 1.0);
  EXPECT_EQ(session.waits, (std::vector<SessionTime>{SessionTime{}, start + milliseconds(30),
                                                     start + seconds(1)}));
}

// The time-lapse counts the keys taken, not the polls that found none, and the nominal lengths of
// pauses and tones, however long the host waited.
TEST(Session, TheTimeLapseCountsKeysTakenAndNominalWaits) {
  FakeTime time;
  FakeSession session(time, std::nullopt);
  Pixels page{};
  TimeLapse lapse([&page] { return page.data(); }, 2, std::nullopt);
  session.TimeLapseTo(&lapse);
  session.Type(Script("ab"));
  session.Pause(1000);  // before the first key: the first frame's
  EXPECT_EQ(session.PollKey(), "a");
  page[0] = 1;
  session.Tone(440, 0.5);
  time.now += seconds(5);  // a slow host: no part of the time-lapse
  session.Pause(-3);
  EXPECT_EQ(session.PollKey(), "b");
  page[0] = 2;
  EXPECT_EQ(session.PollKey(), Key());
  EXPECT_EQ(session.PollKey(), Key());
  session.Type(Script("c"));
  EXPECT_EQ(session.WaitKey(), "c");
  page[0] = 3;
  lapse.End();

  ASSERT_EQ(lapse.Frames().size(), 3u);
  EXPECT_EQ(lapse.Frames()[0].shown,
            microseconds(30000) + 2 * TimeLapse::kTimePerKey + milliseconds(500));
  EXPECT_EQ(lapse.Frames()[1].shown, TimeLapse::kTimePerKey);
  EXPECT_EQ(lapse.Frames()[2].shown, TimeLapse::kLastFrameHeld);
}

}  // namespace
}  // namespace kv
