#pragma once

#include "pc/screen.h"
#include "program/shared_values.h"

namespace kv {

// The two modes. Each runs until it hands control on; the caller's activation is never resumed.
Next DrawingMode(Screen& screen, SharedValues& shared);
Next ToolMode(Screen& screen, SharedValues& shared);

// Every entry into either mode counts, up to the largest 16-bit count.
void CountModeEntry(SharedValues& shared);

}  // namespace kv
