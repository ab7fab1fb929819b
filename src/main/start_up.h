#pragma once

#include "pc/screen.h"
#include "program/shared_values.h"

namespace kv {

// Title, set-up questions and the load question; ends by handing over to drawing mode.
Next StartUp(Screen& screen, SharedValues& shared);

}  // namespace kv
