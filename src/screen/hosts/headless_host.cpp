/*
 * Takes keys from the replay; once none are left, a wait throws HostStop and a poll may return
 * empty.
 */
#include "screen/hosts/headless_host.h"

#include "screen/errors.h"

namespace kv {

std::string HeadlessHost::NextPolledKey() {
  if (ReplayLeft()) return *NextReplayKey();
  if (end_when_idle_) throw HostStop();
  return {};
}

std::string HeadlessHost::NextWaitedKey() {
  if (ReplayLeft()) return *NextReplayKey();
  throw HostStop();
}

}  // namespace kv
