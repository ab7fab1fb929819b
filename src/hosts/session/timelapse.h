#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ega/page.h"

namespace kv {

// A shown page packed small, as a time-lapse keeps its frames: two pixels a byte, each row either
// a repeat of one of the rows just above it (the rows of a patterned fill) or runs and literals
// of those bytes. The same page always packs to the same bytes, so packed pages compare as the
// pages do.
std::vector<std::uint8_t> PackPage(const std::uint8_t* pixels);
// Gives back the page packed; false, with the page undefined, for bytes that are no packed page.
bool UnpackPage(const std::vector<std::uint8_t>& packed, Pixels& pixels);

// One picture of a time-lapse and how long it stands.
struct TimeLapseFrame {
  std::vector<std::uint8_t> packed;  // PackPage
  std::chrono::microseconds shown{};
};

// The shown page as the run goes, a frame every so many keys taken, for an animated picture of
// how a drawing came about. A frame stands for the keys it covers at a fixed time per key, plus
// the nominal length of the pauses and tones among them: the real time of a run says nothing (a
// headless run takes none). Per key it only counts; a frame that shows what the one before it
// showed is not kept again, the one before it stands longer.
class TimeLapse {
 public:
  // Quick enough that a long session plays in minutes, slow enough that a line is seen drawn.
  static constexpr std::chrono::milliseconds kTimePerKey{20};
  // The frames a time-lapse keeps at most when its step is not given: a few hundred.
  static constexpr std::size_t kMostFrames = 300;
  // The finished picture stands this long before the time-lapse begins again.
  static constexpr std::chrono::seconds kLastFrameHeld{3};

  // The host's shown page now, 640 × 350 colour numbers; read once a frame.
  using ShownPage = std::function<const std::uint8_t*()>;

  // step: keys a frame, at least 1, as given (--timelapse-step); without one, the step keeps the
  // run to kMostFrames: from keys_expected when the keys are known ahead (a replay file), else it
  // starts at 1 and doubles, with the frames kept halved, whenever they would pass the bound.
  TimeLapse(ShownPage shown, std::optional<std::uint64_t> step,
            std::optional<std::uint64_t> keys_expected);

  // The program takes a key. A frame begins at the first key and every step keys after it: the
  // page as the program asks for that key, which shows every key before it.
  void KeyTaken() {
    if (keys_to_frame_ == 0) NextFrame();
    --keys_to_frame_;
    ++keys_in_frame_;
  }
  // A pause or tone of the program, at its nominal length.
  void Waited(std::chrono::microseconds nominal) { waited_in_frame_ += nominal; }
  // The run has ended: the page it leaves is the last frame, held kLastFrameHeld.
  void End();
  // The frames as End() would leave them now, while the run goes on: for a time-lapse of the
  // session so far.
  std::vector<TimeLapseFrame> FramesEndingNow() const;

  const std::vector<TimeLapseFrame>& Frames() const { return frames_; }
  std::uint64_t Step() const { return step_; }

 private:
  void NextFrame();
  // The time since the last frame began, which goes to that frame.
  std::chrono::microseconds Unsettled() const;
  void Settle();
  void HalveFrames();

  ShownPage shown_;
  std::uint64_t step_ = 1;
  bool bounded_ = true;    // frames are halved to stay within kMostFrames
  std::size_t begun_ = 0;  // frames begun at this step, kept or not (bounded_ halves at a count)
  std::uint64_t keys_to_frame_ = 0;
  std::uint64_t keys_in_frame_ = 0;
  std::chrono::microseconds waited_in_frame_{};
  std::vector<TimeLapseFrame> frames_;
  // The newest frame's page unpacked, so that the next is compared without unpacking.
  Pixels newest_{};
};

}  // namespace kv
