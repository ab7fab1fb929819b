#pragma once

#include "pc/screen.h"
#include "program/shared_values.h"

namespace kv {

// The canvas viewport, filled and bordered in the colours answered at start-up.
void FrameCanvas(Screen& screen, const SharedValues& shared);

}  // namespace kv
