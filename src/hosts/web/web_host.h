#pragma once

#include "pc/host.h"

namespace kv {

// Runs the program in the web page around this build (web/), on a PC that the page provides:
// its canvas, its keys and buttons, Web Audio and the folder it keeps in the browser's storage.
// When the program ends, the page offers to run it again, and a fresh program starts; so this
// never returns.
[[noreturn]] void RunInWebPage(int (*program)(Host& host));

}  // namespace kv
