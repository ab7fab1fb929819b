/*
 * Converts the typed colour answers afresh at each call, so changed answers take effect.
 */
#include "program/canvas.h"

#include "program/colour_answer.h"

namespace kv {

void FrameCanvas(Screen& screen, const SharedValues& shared) {
  screen.SetViewport(1, 1, 638, 348, ColourNumber(shared.FillColour),
                     ColourNumber(shared.BorderColour));
}

}  // namespace kv
