#include "hosts/headless/headless_host.h"

#include "disk/errors.h"

namespace kv {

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
