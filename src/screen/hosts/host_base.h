#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "screen/host.h"
#include "screen/hosts/host_options.h"
#include "screen/hosts/replay.h"
#include "screen/page.h"

namespace kv {

// What both hosts share: the replay keys, the transcript, the screenshot at the end and the
// clock reading.
class HostBase : public Host {
 public:
  // Opens the transcript; throws std::runtime_error when it cannot be written.
  HostBase(const HostOptions& options, KeyStream replay_keys);
  ~HostBase() override;
  HostBase(const HostBase&) = delete;
  HostBase& operator=(const HostBase&) = delete;

  void AttachFrame(const Frame* frame) override;
  void Transcribe(std::string_view text) override;
  double Clock() override;
  // This executable, as the system names it.
  std::string ProgramPath() const override;

  // Ends the run: writes the screenshot if one was asked for and flushes the transcript.
  // Returns false, with a message on standard error, when a file cannot be written.
  bool Finish();

  // The shown page now, or the last one shown when the screen has gone (at a restart or the end).
  const Pixels& ShownPixels() const;

 protected:
  std::optional<std::string> NextReplayKey();
  bool ReplayLeft() const { return !replay_keys_.AtEnd(); }
  const Frame* frame() const { return frame_; }
  // Seconds the run has taken, which later clock readings add to --clock (none headless).
  virtual double ElapsedSeconds() const = 0;
  const HostOptions& options() const { return options_; }

 private:
  HostOptions options_;
  KeyStream replay_keys_;
  const Frame* frame_ = nullptr;
  // The shown page copied out of the frame, so that it outlives the screen.
  mutable Pixels last_shown_{};
  std::FILE* transcript_ = nullptr;
  int transcript_error_ = 0;  // errno of the first failed write
};

}  // namespace kv
