#pragma once

#include <memory>
#include <string>
#include <vector>

#include "screen/hosts/host_base.h"

namespace kv {

// The window host. Its implementation is the only code that includes SDL.
std::unique_ptr<HostBase> MakeSdlHost(const HostOptions& options,
                                      KeyStream replay_keys);

}  // namespace kv
