#pragma once

#include "pc/screen.h"
#include "program/shared_values.h"

namespace kv {

// The two loads offered at start-up. Each returns true when it has set up the picture and drawing
// mode is to be entered, false when the user declined at its name question.
bool LoadFullScreenPicture(Screen& screen, SharedValues& shared);
bool LoadPartialPicture(Screen& screen, SharedValues& shared);

}  // namespace kv
