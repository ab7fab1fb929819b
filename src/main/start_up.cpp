/*
 * Takes the user from the title to the first mode. It plays the title, asks for the cursor
 * position and colours, stores them in SharedValues for the modes, and then either frames an empty
 * canvas or loads a picture. The drive's folder is recovered before anything else, so a later load
 * finds its files settled.
 */
#include "main/start_up.h"

#include <string>

#include "pc/text_number.h"
#include "pictures/loads.h"
#include "program/canvas.h"
#include "program/colour_answer.h"

namespace kv {

namespace {

constexpr std::string_view kCreditLine = "KAVRUN2 -- a paint program for the EGA";
constexpr std::string_view kManualLines[] = {
    "It is expected that you have read the manual! There are many",
    "little functions and tricks to help speed things up.  It also",
    "contains all the commands and up coming features.",
};
constexpr std::string_view kLoadQuestion = "Do you wish to load in a previous picture. (Y/N)";
constexpr std::string_view kChoiceLine =
    "Hit F to load a full screen picture.  Hit P to enter a partial screen picture.";

constexpr long kCreditDelaySteps = 40;
constexpr std::size_t kCreditBlanks = 59;
// The title's lines take about a millisecond each in the window, so the colours are seen cycling.
constexpr long kTitleLineSteps = 33;

void PlayTitle(Screen& screen) {
  for (int pass = 0; pass < 3; ++pass) {
    for (int colour = 1; colour <= 15; ++colour) {
      screen.LocateText(23, 5);
      screen.SetTextColour(colour);
      screen.PrintLine(kCreditLine);
      screen.Delay(kCreditDelaySteps);
    }
  }
  // Draws 100 x 15 = 1500 lines at about a millisecond each, so this part lasts about a second and
  // a half.
  for (int pass = 0; pass < 100; ++pass) {
    for (int colour = 1; colour <= 15; ++colour) {
      screen.DrawLine(0, 300, 640, 300, colour);
      screen.Delay(kTitleLineSteps);
    }
  }
  screen.LocateText(23, 5);
  // The blanks overwrite the 38 characters of the credit line, which was printed at the same
  // place.
  screen.PrintLine(std::string(kCreditBlanks, ' '));
  for (int i = 0; i < 3; ++i) {
    screen.LocateText(10 + i, 10);
    screen.PrintLine(kManualLines[i]);
  }
}

// Asks one set-up question at row 23 until the answer passes the test.
template <typename Accept>
std::string AskUntil(Screen& screen, std::string_view question, int blanks, Accept accept) {
  for (;;) {
    // A refused answer brings no message; the question is simply put again.
    std::string answer = screen.PromptOverBlanks(23, 5, blanks, question);
    if (accept(answer)) return answer;
  }
}

std::int16_t Rounded(std::string_view answer) {
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The answer must already be
  // range-checked, so that it fits 16 bits.
  return static_cast<std::int16_t>(RoundHalfEven(TextToNumber(answer)));
}

}  // namespace

Next StartUp(Screen& screen, SharedValues& shared) {
  shared.ModeEntryCount = 0;
  screen.AnnounceMode(ProgramMode::kStarting);
  // A save that a crash or a kill cut short is finished or undone before anything is read.
  screen.Drive().RecoverFolder();
  screen.ClearScreen();
  screen.SelectPages(0, 0);
  PlayTitle(screen);

  // Both bounds are excluded, and the test sees the number before rounding: 0 is refused, but 0.4
  // passes and is stored as 0.
  const auto within = [](double low, double high) {
    return [=](std::string_view answer) {
      const double value = TextToNumber(answer);
      return value > low && value < high;
    };
  };
  const std::string x = AskUntil(screen, "Enter X Coordinate:", 76, within(0, 648));
  const std::string y = AskUntil(screen, "Enter Y Coordinate:", 76, within(0, 348));
  const std::string colour = AskUntil(screen, "Enter Starting Color:", 76, ColourAnswerAccepted);
  // Border and fill colours stay as the typed text, while the pen colour is converted to a number
  // below.
  shared.BorderColour = AskUntil(screen, "Give Border Color:", 76, ColourAnswerAccepted);
  shared.FillColour = AskUntil(screen, "Give Fill Color:", 75, ColourAnswerAccepted);
  shared.CursorX = Rounded(x);
  shared.CursorY = Rounded(y);
  shared.PenColour = static_cast<std::int16_t>(ColourNumber(colour));

  screen.ClearScreen();
  std::string answer;
  // The whole answer must be one letter, so "yes" is asked again.
  do {
    answer = screen.PromptOverBlanks(3, 5, 55, kLoadQuestion);
  } while (answer != "y" && answer != "Y" && answer != "n" && answer != "N");

  if (answer == "n" || answer == "N") {
    screen.ClearScreen();
    FrameCanvas(screen, shared);
    return Next::kDrawingMode;
  }
  screen.LocateText(10, 1);
  screen.PrintLine(kChoiceLine);
  // A load that returns false leaves the loop running, so another key can be tried. X, which
  // kChoiceLine does not mention, goes on without a picture.
  for (;;) {
    const Key key = screen.PollKey();
    if ((key == "f" || key == "F") && LoadFullScreenPicture(screen, shared)) {
      return Next::kDrawingMode;
    }
    if ((key == "p" || key == "P") && LoadPartialPicture(screen, shared)) {
      return Next::kDrawingMode;
    }
    if (key == "x" || key == "X") {
      FrameCanvas(screen, shared);
      return Next::kDrawingMode;
    }
    // Looked at on each turn after the keys, so a partial load that set this without returning
    // true still ends the choice, with an empty framed canvas.
    if (shared.PartialLoadChosen == 1) {
      screen.ClearScreen();
      FrameCanvas(screen, shared);
      return Next::kDrawingMode;
    }
  }
}

}  // namespace kv
