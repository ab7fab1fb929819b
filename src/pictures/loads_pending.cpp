#include "pictures/loads.h"

namespace kv {

// The loads come with the picture files; until then the choice keys do nothing.
bool LoadFullScreenPicture(Screen&, SharedValues&) { return false; }
bool LoadPartialPicture(Screen&, SharedValues&) { return false; }

}  // namespace kv
