#pragma once

#include <memory>

#include "hosts/native/host_base.h"

namespace kv {

// The window host lives in a module of its own, loaded only when a window is wanted, so that a
// headless run never loads SDL and the libraries behind it. Throws HostFailure ("cannot open a
// window: …; use --headless", exit status 2) when the module or the window cannot be had.
std::unique_ptr<HostBase> MakeWindowHost(const HostOptions& options, KeyStream replay_keys);

// The module's one entry point, which MakeWindowHost looks up by this name.
inline constexpr char kWindowModuleEntry[] = "Kavrun2OpenWindow";
using WindowModuleEntry = HostBase* (*)(const HostOptions& options, KeyStream& replay_keys);

}  // namespace kv
