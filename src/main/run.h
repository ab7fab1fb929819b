#pragma once

#include <string>

#include "pc/host.h"
#include "pc/screen.h"
#include "program/shared_values.h"

namespace kv {

// One start of the program on a screen, from the title to the quit (kQuit) or to a full-screen
// save's restart (kRestart). Failures and the host's stop pass out of it.
Next RunOnce(Screen& screen);

// Runs the program on the given PC until it ends; returns its exit status (0 after the quit
// question or when the host stops the run, 1 after the error report). A full-screen save's
// restart begins the program anew inside this call.
int RunProgram(Host& host);

}  // namespace kv
