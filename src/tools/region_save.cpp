/*
 * Saves a rectangle of the screen as a picture file, in three steps that state.Corners keeps in
 * order: awaiting the top-left corner, awaiting the lower-right one, then both given. Each step
 * refuses to act out of its turn. RegionSave sizes a buffer from the corners, captures the
 * rectangle into it and writes it to the drive. Leaving with X, a refused capture and a finished
 * save start the sequence again, while a picture that is too big or a failed write keeps the
 * corners.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "disk/errors.h"
#include "formats/partial_picture.h"
#include "pictures/partial_picture.h"
#include "tools/tools.h"

namespace kv {

namespace {

constexpr std::string_view kTopLeftAlreadySaved = "This corner has already been saved.";
constexpr std::string_view kTopLeftSaved = " You have saved the top-left corner";
constexpr std::string_view kLowerRightRefused =
    "This corner has already been saved or the top-left corner hasn't.";
constexpr std::string_view kLowerRightNotBelow =
    "This corner must be to the lower-left of your first saved corner";
constexpr std::string_view kLowerRightSaved =
    " You have given the lower right corner and can now save your picture.";
constexpr std::string_view kCornersFirst =
    " You must first save the TOP LEFT corner and TOP RIGHT corner.";
constexpr std::string_view kNamePrompt = "Picture name or X to exit";
constexpr std::string_view kSaved = "Done!!! Your picture has been saved!!";
constexpr std::string_view kTooBig =
    "Sorry But your picture is too big to save as a partial screen picture!";

constexpr long kBeforeSaveSteps = 30000;
constexpr int kTooBigHertz = 100;
constexpr double kTooBigClockTicks = 15;
constexpr int kTooBigColour = 13;

void AwaitTopLeft(ToolState& state) { state.Corners = RegionCorners::kAwaitingTopLeft; }

// The message of a capture that cannot be made, in place of the error report: the corners are
// given up and nothing is written.
void RefuseCapture(Screen& screen, ToolState& state, ErrorNumber number) {
  TimedMessage(screen, 23, 5, ErrorMessage(number));
  AwaitTopLeft(state);
}

void ShowTooBig(Screen& screen) {
  screen.Beep(kTooBigHertz, kTooBigClockTicks);
  screen.CopyPage(1, 0);  // the screen as before the prompt, cursor included
  screen.CopyPage(0, 1);
  screen.LocateText(23, 3);
  screen.SetTextColour(kTooBigColour);
  screen.PrintLine(kTooBig);
  screen.Delay(kTimedMessageSteps);
  screen.CopyPage(1, 0);
  screen.SetTextColour(15);
}

}  // namespace

void RegionSaveTopLeft(Screen& screen, SharedValues& shared, ToolState& state) {
  if (state.Corners != RegionCorners::kAwaitingTopLeft) {
    TimedMessage(screen, 23, 5, kTopLeftAlreadySaved);
    return;
  }
  state.TopLeftX = shared.CursorX;
  state.TopLeftY = shared.CursorY;
  TimedMessage(screen, 23, 5, kTopLeftSaved);
  state.Corners = RegionCorners::kAwaitingLowerRight;
}

void RegionSaveLowerRight(Screen& screen, SharedValues& shared, ToolState& state) {
  if (state.Corners != RegionCorners::kAwaitingLowerRight) {
    TimedMessage(screen, 23, 5, kLowerRightRefused);
    return;
  }
  state.LowerRightX = shared.CursorX;
  state.LowerRightY = shared.CursorY;
  // Only the sums are compared: a corner left of the first, or above it, may pass.
  if (state.LowerRightX + state.LowerRightY < state.TopLeftX + state.TopLeftY) {
    // With a first corner of (100, 50), a second one of (90, 70) sums to 160 against 150 and
    // passes; (90, 55) sums to 145 and ends here. The state does not advance, so another position
    // can be given at once.
    TimedMessage(screen, 23, 1, kLowerRightNotBelow);
    return;
  }
  TimedMessage(screen, 23, 5, kLowerRightSaved);
  state.Corners = RegionCorners::kGiven;
}

void RegionSave(Screen& screen, SharedValues& shared, ToolState& state) {
  if (state.Corners != RegionCorners::kGiven) {
    TimedMessage(screen, 23, 5, kCornersFirst);
    return;
  }
  screen.CopyPage(0, 1);
  screen.LocateText(23, 5);
  state.PictureName = screen.PromptLine(kNamePrompt);
  // The prompt must be gone before the capture, which reads the same screen.
  screen.CopyPage(1, 0);
  if (state.PictureName == "x" || state.PictureName == "X") {
    AwaitTopLeft(state);
    return;
  }

  // The cursor pixel gets its own colour back, so that the cursor is not saved.
  screen.SetPixel(shared.CursorX, shared.CursorY, shared.PenColour);
  // Either difference may be negative, since only the sums were compared: (100, 50) and (90, 70)
  // give w = -10 and h = 20.
  const int w = state.LowerRightX - state.TopLeftX;
  const int h = state.LowerRightY - state.TopLeftY;
  const double words = CaptureBufferWords(w, h);
  screen.Delay(kBeforeSaveSteps);
  if (words > kMaxCaptureBufferWords) {
    ShowTooBig(screen);
    return;
  }
  if (words < 0) {
    RefuseCapture(screen, state, ErrorNumber::kSubscriptOutOfRange);
    return;
  }

  // The two checks above leave words between 0 and the maximum; casting a negative double to an
  // unsigned type would be undefined.
  std::vector<std::uint8_t> buffer = CaptureBuffer(static_cast<std::size_t>(words));
  // The capture has a try block of its own because its failure gives up the corners, while a
  // failed write keeps them.
  try {
    screen.CaptureRect(state.TopLeftX, state.TopLeftY, state.LowerRightX, state.LowerRightY,
                       buffer);
  } catch (const ProgramError& error) {
    RefuseCapture(screen, state, error.Number());
    return;
  }
  try {
    SavePartialPicture(screen.Drive(), PartialPictureFileName(state.PictureName), buffer);
  } catch (const ProgramError& error) {
    // The picture stays, and so do the corners: "b" may be tried with another name.
    TimedMessage(screen, 23, 5, ErrorMessage(error.Number()));
    return;
  }
  TimedMessage(screen, 23, 5, kSaved);
  AwaitTopLeft(state);
}

}  // namespace kv
