#include <span>
#include <string>

#include "disk/errors.h"
#include "pictures/full_set.h"
#include "pictures/loads.h"

namespace kv {

namespace {

constexpr std::string_view kNamePrompt =
    "The name of the .PLT file without the extension. Hit X to exit.";
constexpr std::string_view kErrorLine = "          An error has occured";
constexpr std::string_view kNameHint = "1) Is it a valid filename?";

// Loads the set into the work page while the backup page is shown, then shows it in the canvas
// viewport; false when a file of the set is no part of a picture. The disk's failures come as
// ProgramErrors.
bool LoadSet(Screen& screen, SharedValues& shared) {
  screen.LocateText(1, 1);
  screen.ClearScreen();
  screen.SelectPages(0, 1);
  if (LoadFullSet(screen.Drive(), shared.BaseName,
                  std::span(shared.LoadedPalette).first<kPaletteNumbers>(), screen.MutablePage(0))
          .has_value()) {
    return false;
  }
  screen.SelectPages(std::nullopt, 0);
  // The border comes with the picture: the viewport is set without fill or frame.
  screen.SetViewport(1, 1, 638, 348);
  return true;
}

}  // namespace

bool LoadFullScreenPicture(Screen& screen, SharedValues& shared) {
  for (;;) {
    shared.BaseName = screen.PromptLine(kNamePrompt);
    if (shared.BaseName == "x" || shared.BaseName == "X" || shared.BaseName == " ") return false;

    bool loaded = false;
    try {
      loaded = LoadSet(screen, shared);
    } catch (const ProgramError&) {
      // Every failure of the load gets the same two lines.
    }
    if (loaded) return true;
    screen.SelectPages(std::nullopt, 0);
    screen.LocateText(18, 5);
    screen.PrintLine(kErrorLine);
    screen.LocateText(19, 5);
    screen.PrintLine(kNameHint);
  }
}

}  // namespace kv
