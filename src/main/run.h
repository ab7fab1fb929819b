#pragma once

#include <string>

#include "pc/host.h"

namespace kv {

// Runs the program on the given PC until it ends; returns its exit status (0 after the quit
// question or when the host stops the run, 1 after the error report). A full-screen save's
// restart begins the program anew inside this call.
int RunProgram(Host& host);

}  // namespace kv
