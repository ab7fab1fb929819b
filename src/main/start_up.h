#pragma once

#include "main/shared_values.h"
#include "screen/screen.h"

namespace kv {

// Title, set-up questions and the load question; ends by handing over to drawing mode.
Next StartUp(Screen& screen, SharedValues& shared);
// The canvas viewport, filled and bordered in the colours answered at start-up.
void FrameCanvas(Screen& screen, const SharedValues& shared);

}  // namespace kv
