#include "hosts/headless/headless_host.h"

#include <utility>

#include "disk/errors.h"

namespace kv {

namespace {

// The system's clocks with the steady one standing still: a --clock reading is the value given,
// plus nothing, and the wall clock still tells the time of day.
class StillTime final : public SystemTime {
 public:
  SessionTime Now() const override { return {}; }
};

const TimeSource& Still() {
  static const StillTime kStill;
  return kStill;
}

}  // namespace

HeadlessHost::HeadlessHost(const HostOptions& options, KeyStream replay_keys)
    : HostBase(options, std::move(replay_keys), Still()) {}

Key HeadlessHost::NextPolledKey() {
  if (ReplayLeft()) return NextReplayKey();
  if (end_when_idle_) throw HostStop();
  return {};
}

Key HeadlessHost::NextWaitedKey() {
  if (ReplayLeft()) return NextReplayKey();
  throw HostStop();
}

}  // namespace kv
