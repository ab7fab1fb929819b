#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/session/replay.h"
#include "hosts/session/timelapse.h"
#include "pc/host.h"
#include "pc/key.h"

namespace kv {

// A moment as a host's steady clock counts it: the time since a fixed moment of that clock's own.
using SessionTime = std::chrono::nanoseconds;

// Where a host's time comes from.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  // Steady: it never goes back, nor jumps when the wall clock is set.
  virtual SessionTime Now() const = 0;
  // The wall clock's time of day, in seconds since local midnight, with its fraction.
  virtual double TimeOfDay() const = 0;
};

// Where a text of the run goes as it grows, in UTF-8: the record, the transcript.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void Write(std::string_view utf8) = 0;
  // Hands on what a sink holds back for a line end: the program waits for a key now, and a
  // script reading the text must see the prompt it waits at.
  virtual void Flush() {}
};

// A text kept whole in memory, where no file takes it.
class TextBuffer final : public TextSink {
 public:
  void Write(std::string_view utf8) override { text_.append(utf8); }
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// The program's pauses are counted steps of 30 µs each, laid end to end: a pause that follows the
// previous one this closely continues its timeline, so that the time a host loses between short
// pauses (sleeping late, drawing, presenting) is made up by the next.
class PauseTimeline {
 public:
  static constexpr std::chrono::microseconds kStep{30};
  static constexpr std::chrono::milliseconds kCarry{20};

  // When a pause of steps that the program begins now ends.
  SessionTime End(long steps, SessionTime now) {
    const SessionTime start = end_ && now < *end_ + kCarry ? *end_ : now;
    end_ = start + (steps > 0 ? steps : 0) * SessionTime(kStep);
    return *end_;
  }

 private:
  std::optional<SessionTime> end_;
};

// What every host shares, the run as the program meets it: the keys that replay scripts type
// before the host's own, the record of the keys the program takes and of the clock readings it
// is given, the transcript, the clock with its --clock offset, the pauses' timeline and the
// speaker's timing. A host adds its display, its keys, its sound device and its files.
class SessionHost : public Host {
 public:
  // The time source outlives the host. clock_seconds: the time of day at the start, which the
  // clock then counts on from (--clock); none for the wall clock.
  SessionHost(const TimeSource& time, std::optional<double> clock_seconds);
  SessionHost(const SessionHost&) = delete;
  SessionHost& operator=(const SessionHost&) = delete;

  // The keys the program takes, which the record follows.
  Key PollKey() final;
  Key WaitKey() final;
  // A reading a replay holds, else the --clock rule, else the wall clock; recorded.
  double Clock() final;
  void Transcribe(std::string_view text) override;
  // Waits out the pause's place on the timeline.
  void Pause(long steps) override;
  // One tone at a time, as from the speaker: the next waits for the sounding one to end.
  void Tone(int hertz, double seconds) override;

  // Types the keys of a script after those typed so far.
  void Type(KeyStream keys);

 protected:
  // What PollKey and WaitKey answer, as the replay and the host's own keyboard provide it.
  virtual Key NextPolledKey() = 0;
  virtual Key NextWaitedKey() = 0;
  // Keeps the host alive (its window, its page) until a moment, which may be past; returns at
  // once where the run takes no time.
  virtual void WaitUntil(SessionTime end) = 0;
  // Sounds a tone of seconds > 0 on the host's sound device, if it has one; its time is kept here.
  virtual void Sound(int hertz, double seconds) = 0;

  // Whether a script has a key left, and its next key; the caller checks ReplayLeft first.
  bool ReplayLeft();
  Key NextReplayKey();
  // Drops what the scripts typed so far have left, their clock readings too: the host's own keys
  // come next.
  void DropTyped() { typed_.clear(); }
  // Where the record and the transcript go; none (nullptr) keeps them nowhere.
  void RecordTo(TextSink* sink) { record_ = sink; }
  void TranscribeTo(TextSink* sink) { transcript_ = sink; }
  // Where the keys taken and the pauses' nominal lengths go for a time-lapse; none (nullptr)
  // keeps none.
  void TimeLapseTo(TimeLapse* lapse) { lapse_ = lapse; }
  const TimeSource& Time() const { return time_; }

 private:
  void TextUpToDate() {
    if (transcript_ != nullptr) transcript_->Flush();
  }
  Key Taken(Key key) {
    if (key.Empty()) return key;
    if (record_ != nullptr) record_->Write(recorded_texts_.Of(key));
    if (lapse_ != nullptr) lapse_->KeyTaken();
    return key;
  }
  std::optional<double> ReplayedReading();

  const TimeSource& time_;
  const SessionTime start_;
  std::optional<double> clock_seconds_;
  // Scripts typed, each with its clock readings, oldest first; kept once typed, since a reading
  // may still be due after a script's last key.
  std::deque<KeyStream> typed_;
  TextSink* record_ = nullptr;
  TextSink* transcript_ = nullptr;
  TimeLapse* lapse_ = nullptr;
  const RecordedTexts& recorded_texts_ = RecordedTexts::Get();
  PauseTimeline pauses_;
  SessionTime tone_end_{};
};

}  // namespace kv
