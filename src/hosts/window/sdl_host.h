#pragma once

#include "hosts/native/host_base.h"
#include "hosts/native/window_host.h"

// The window host, the module's entry point (see window_host.h). Its implementation is the only
// code that includes SDL. Throws HostFailure, with a one-line reason, when no window can be opened.
extern "C" kv::HostBase* Kavrun2OpenWindow(const kv::HostOptions& options,
                                           kv::KeyStream& replay_keys);
