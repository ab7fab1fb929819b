#include "disk/disk.h"
#include "disk/errors.h"
#include "pictures/full_set.h"
#include "tools/tools.h"

namespace kv {

namespace {

constexpr std::string_view kNamePrompt = "Enter the file name with no extension or X to exit";
constexpr std::string_view kSaved = "Your picture has been saved!";
constexpr int kSavedColour = 12;
constexpr long kSavedSteps = 30000;

}  // namespace

void FullScreenSave(Screen& screen, SharedValues& shared, ToolState& state) {
  screen.CopyPage(0, 1);
  screen.LocateText(23, 4);
  screen.SetTextColour(15);
  state.BaseName = screen.PromptLine(kNamePrompt);
  screen.CopyPage(1, 0);
  if (state.BaseName == "x" || state.BaseName == "X") return;

  // The cursor pixel gets its own colour back, so that the cursor is not saved.
  screen.SetPixel(shared.CursorX, shared.CursorY, shared.PenColour);
  try {
    SaveFullScreenPicture(screen.Drive(), state.BaseName, screen.Page(0), state.Palette);
  } catch (const ProgramError& error) {
    // Nothing of the set was written; the picture stays and the program goes on.
    screen.CopyPage(1, 0);
    TimedMessage(screen, 23, 4, ErrorMessage(error.Number()));
    return;
  }
  screen.CopyPage(1, 0);
  state.Saved = true;
}

bool FullScreenSaveCompleted(Screen& screen, ToolState& state) {
  if (!state.Saved) return false;
  screen.CopyPage(0, 1);
  screen.LocateText(23, 4);
  screen.SetTextColour(kSavedColour);
  screen.PrintLine(kSaved);
  screen.SetTextColour(15);
  screen.Delay(kSavedSteps);
  screen.CopyPage(1, 0);
  // The restart starts the program's own file anew, so it must still be there to be read; when it
  // is not, the error report ends the run.
  screen.Drive().CheckReadable(screen.ExecutablePath(kProgramFile));
  return true;
}

}  // namespace kv
