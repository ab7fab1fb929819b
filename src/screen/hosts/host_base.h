#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "screen/host.h"
#include "screen/hosts/host_options.h"
#include "screen/page.h"

namespace kv {

// What both hosts share: the replay keys, the transcript, the screenshot at the end and the
// clock reading.
class HostBase : public Host {
 public:
  HostBase(const HostOptions& options, std::vector<std::string> replay_keys);
  ~HostBase() override;

  void AttachFrame(const Frame* frame) override;
  void Transcribe(std::string_view text) override;
  double Clock() override;

  // Ends the run: writes the screenshot if one was asked for and flushes the transcript.
  // Returns false, with a message on standard error, when a file cannot be written.
  bool Finish();

  // The shown page now, or the last one shown when the screen has gone (at a restart or the end).
  const Pixels& ShownPixels() const;

 protected:
  std::optional<std::string> NextReplayKey();
  bool ReplayLeft() const { return next_replay_ < replay_keys_.size(); }
  const Frame* frame() const { return frame_; }
  // Seconds the run has taken, which later clock readings add to --clock (none headless).
  virtual double ElapsedSeconds() const = 0;
  const HostOptions& options() const { return options_; }

 private:
  HostOptions options_;
  std::vector<std::string> replay_keys_;
  std::size_t next_replay_ = 0;
  const Frame* frame_ = nullptr;
  Pixels last_shown_{};
  std::FILE* transcript_ = nullptr;
};

}  // namespace kv
