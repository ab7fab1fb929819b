#pragma once

#include "hosts/native/host_base.h"

namespace kv {

// No window, no sound, no waiting: keys come from the replay, and the run ends when the program
// wants a key that the replay no longer has.
class HeadlessHost : public HostBase {
 public:
  using HostBase::HostBase;

  // Replay keys are typed ahead rather than waiting in a buffer, so nothing is thrown away.
  void FlushKeys() override {}
  void Pause(long) override {}
  void Tone(int, double) override {}

  // For benchmarks: an empty replay answers "no key" instead of ending the run.
  void SetEndWhenIdle(bool end) { end_when_idle_ = end; }

 protected:
  Key NextPolledKey() override;
  Key NextWaitedKey() override;
  double ElapsedSeconds() const override { return 0.0; }

 private:
  bool end_when_idle_ = true;
};

}  // namespace kv
