#pragma once

#include "disk/errors.h"
#include "pc/screen.h"

namespace kv {

// The report that ends the program after a failure nothing traps (nullptr: Ctrl+Break). Prints
// from the text cursor, pauses, empties the keyboard, awaits one key; returns the exit status 1.
int ReportError(Screen& screen, const ProgramError* error);

}  // namespace kv
