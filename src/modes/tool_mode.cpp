#include "modes/modes.h"

namespace kv {

// The Special Menu comes next; until then entering it goes straight back to drawing.
Next ToolMode(Screen&, SharedValues& shared) {
  CountModeEntry(shared);
  return Next::kDrawingMode;
}

}  // namespace kv
