#include "screen/hosts/headless_host.h"

#include "screen/errors.h"

namespace kv {

std::string HeadlessHost::PollKey() {
  if (ReplayLeft()) return *NextReplayKey();
  if (end_when_idle_) throw HostStop();
  return {};
}

std::string HeadlessHost::WaitKey() {
  if (ReplayLeft()) return *NextReplayKey();
  throw HostStop();
}

}  // namespace kv
