#include "hosts/session/session_host.h"

#include <cassert>
#include <cmath>
#include <utility>

#include "ega/cp437.h"

namespace kv {

namespace {

constexpr double kSecondsPerDay = 86400.0;

}  // namespace

SessionHost::SessionHost(const TimeSource& time, std::optional<double> clock_seconds)
    : time_(time), start_(time.Now()), clock_seconds_(clock_seconds) {}

// The record holds the keys the program took, not those typed: keys thrown away unread would
// land somewhere else in a replay, which types every key it has.
Key SessionHost::PollKey() {
  TextUpToDate();
  return Taken(NextPolledKey());
}

Key SessionHost::WaitKey() {
  TextUpToDate();
  return Taken(NextWaitedKey());
}

// The scripts that have given all they had go, so that a key never walks past many of them.
void SessionHost::Type(KeyStream keys) {
  std::erase_if(typed_, [](const KeyStream& typed) { return typed.Spent(); });
  typed_.push_back(std::move(keys));
}

bool SessionHost::ReplayLeft() {
  for (KeyStream& keys : typed_) {
    if (!keys.AtEnd()) return true;
  }
  return false;
}

Key SessionHost::NextReplayKey() {
  for (KeyStream& keys : typed_) {
    if (!keys.AtEnd()) return keys.Next();
  }
  assert(false && "NextReplayKey without a key left");
  return {};
}

// A script's reading is due once its keys before it are taken; a later script's readings wait
// for every key of the earlier ones.
std::optional<double> SessionHost::ReplayedReading() {
  for (KeyStream& keys : typed_) {
    if (const std::optional<double> reading = keys.TakeClock()) return reading;
    if (!keys.AtEnd()) break;
  }
  return std::nullopt;
}

double SessionHost::Clock() {
  double seconds = 0.0;
  if (const std::optional<double> replayed = ReplayedReading()) {
    seconds = *replayed;
  } else if (clock_seconds_) {
    const double elapsed = std::chrono::duration<double>(time_.Now() - start_).count();
    seconds = std::fmod(*clock_seconds_ + elapsed, kSecondsPerDay);
  } else {
    seconds = time_.TimeOfDay();
  }
  if (record_ != nullptr) record_->Write(ClockItem(seconds));
  return seconds;
}

void SessionHost::Transcribe(std::string_view text) {
  if (transcript_ != nullptr) transcript_->Write(Cp437ToUtf8(text));
}

void SessionHost::Pause(long steps) {
  if (lapse_ != nullptr && steps > 0) lapse_->Waited(steps * PauseTimeline::kStep);
  WaitUntil(pauses_.End(steps, time_.Now()));
}

// Tones keep the speaker's time whether or not the host can sound them.
void SessionHost::Tone(int hertz, double seconds) {
  WaitUntil(tone_end_);
  if (seconds <= 0.0) return;
  const auto length =
      std::chrono::duration_cast<SessionTime>(std::chrono::duration<double>(seconds));
  if (lapse_ != nullptr)
    lapse_->Waited(std::chrono::duration_cast<std::chrono::microseconds>(length));
  tone_end_ = time_.Now() + length;
  Sound(hertz, seconds);
}

}  // namespace kv
