/*
 * Runs the program from title to exit status. RunOnce passes control between the modes, which
 * share one SharedValues, until one returns kRestart or kQuit. RunProgram starts afresh on a
 * restart and turns exceptions into a report or a status.
 */
#include "main/run.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "disk/errors.h"
#include "main/error_report.h"
#include "main/start_up.h"
#include "modes/modes.h"
#include "pc/screen.h"
#include "program/shared_values.h"

namespace kv {

Next RunOnce(Screen& screen) {
  SharedValues shared;
  Next next = StartUp(screen, shared);
  for (;;) {
    switch (next) {
      case Next::kDrawingMode: next = DrawingMode(screen, shared); break;
      case Next::kToolMode: next = ToolMode(screen, shared); break;
      case Next::kRestart:
      case Next::kQuit: return next;
    }
  }
}

int RunProgram(Host& host) {
  for (;;) {
    // Declared outside the second try because ReportError still prints on this screen after a
    // failure; a restart gets a new one.
    std::unique_ptr<Screen> screen;
    try {
      screen = std::make_unique<Screen>(host);
    } catch (const std::bad_alloc&) {
      std::fputs("Out of memory\n", stderr);
      return 1;
    }
    try {
      if (RunOnce(*screen) == Next::kQuit) return 0;
    } catch (const ProgramError& error) {
      return ReportError(*screen, &error);
    } catch (const BreakRequest&) {
      return ReportError(*screen, nullptr);
    } catch (const std::bad_alloc&) {
      const ProgramError error(ErrorNumber::kOutOfMemory);
      return ReportError(*screen, &error);
    } catch (const HostStop&) {
      return 0;
    }
  }
}

}  // namespace kv
