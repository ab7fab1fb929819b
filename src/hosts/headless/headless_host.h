#pragma once

#include "hosts/native/host_base.h"

namespace kv {

// No window, no sound, no waiting: keys come from the replay, and the run ends when the program
// wants a key that the replay no longer has.
class HeadlessHost : public HostBase {
 public:
  HeadlessHost(const HostOptions& options, KeyStream replay_keys);

  // Replay keys are typed ahead rather than waiting in a buffer, so nothing is thrown away.
  void FlushKeys() override {}

  // For benchmarks: an empty replay answers "no key" instead of ending the run.
  void SetEndWhenIdle(bool end) { end_when_idle_ = end; }

 protected:
  Key NextPolledKey() override;
  Key NextWaitedKey() override;
  // The run takes no time: its steady clock stands still, so every pause and tone is over as it
  // begins.
  void WaitUntil(SessionTime) override {}
  void Sound(int, double) override {}

 private:
  bool end_when_idle_ = true;
};

}  // namespace kv
