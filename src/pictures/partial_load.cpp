#include <string>
#include <vector>

#include "disk/errors.h"
#include "pc/text_number.h"
#include "pictures/loads.h"
#include "pictures/partial_picture.h"
#include "program/canvas.h"

namespace kv {

namespace {

constexpr std::string_view kNamePrompt =
    "Enter picture name and extension (if not default) or X to exit.";
constexpr std::string_view kXPrompt = "Enter x coor. of picture.";
constexpr std::string_view kYPrompt = "Enter y coor. of picture.";
constexpr std::string_view kErrorLine = "An error has occured.";
constexpr std::string_view kNameHint = "1) Is there actually a picture named ";
constexpr std::string_view kExtensionHint = "2) Did you remember the file extention";
constexpr std::string_view kSizeHint =
    "3) The picture might be to big move your x and y picture coors. up and right.";
// Out of range, so that the position is asked for again after a failure.
constexpr float kPositionAfterFailure = 700.0f;

bool PositionOnCanvas(const SharedValues& shared) {
  // The x bound is that of the start position, not the canvas's.
  return 0.0f < shared.PictureX && shared.PictureX < 648.0f && 0.0f < shared.PictureY &&
         shared.PictureY < 348.0f;
}

// Reads the file, asks where it goes, frames a fresh canvas and places it; false when the file is
// no partial picture or does not fit there, by the rules of the format (which kvpic asks too). The
// disk's failures come as ProgramErrors.
bool LoadAndPlace(Screen& screen, SharedValues& shared) {
  std::vector<std::uint8_t> buffer(kLoadBufferBytes, 0);
  if (!LoadMemoryImage(screen.Drive(), PartialPictureFileName(shared.PictureName), buffer))
    return false;
  while (!PositionOnCanvas(shared)) {
    shared.PictureX = screen.PromptNumber(kXPrompt);
    shared.PictureY = screen.PromptNumber(kYPrompt);
  }
  screen.ClearScreen();
  FrameCanvas(screen, shared);
  // The position is rounded as the placement rounds it.
  if (!PlacementRefusal(buffer, static_cast<int>(RoundHalfEven(shared.PictureX)),
                        static_cast<int>(RoundHalfEven(shared.PictureY)))
           .empty()) {
    return false;
  }
  screen.PlaceRect(shared.PictureX, shared.PictureY, buffer);
  return true;
}

}  // namespace

bool LoadPartialPicture(Screen& screen, SharedValues& shared) {
  for (;;) {
    shared.PartialLoadChosen = 1;
    shared.PictureName = screen.PromptLine(kNamePrompt);
    if (shared.PictureName == "x" || shared.PictureName == "X") return false;

    bool loaded = false;
    try {
      loaded = LoadAndPlace(screen, shared);
    } catch (const ProgramError&) {
      // Every failure of the load, the disk's and the placement's, gets the same hints.
    }
    if (loaded) {
      screen.SetPixel(shared.CursorX, shared.CursorY, shared.PenColour);
      return true;
    }
    screen.PrintLine(kErrorLine);
    screen.PrintText(kNameHint);
    screen.PrintText("\"");
    screen.PrintText(shared.PictureName);
    screen.PrintText("\"");
    screen.PrintLine();
    screen.PrintLine(kExtensionHint);
    screen.PrintLine(kSizeHint);
    shared.PictureX = kPositionAfterFailure;
    shared.PictureY = kPositionAfterFailure;
  }
}

}  // namespace kv
