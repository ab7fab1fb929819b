#pragma once

#include <memory>
#include <string>
#include <vector>

#include "screen/hosts/host_base.h"

namespace kv {

// The window host. Its implementation is the only code that includes SDL. Throws
// std::runtime_error, with a one-line reason, when no window can be opened.
std::unique_ptr<HostBase> MakeSdlHost(const HostOptions& options, KeyStream replay_keys);

}  // namespace kv
