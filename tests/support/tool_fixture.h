#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "ega/page.h"
#include "modes/modes.h"
#include "pc/screen.h"
#include "program/shared_values.h"
#include "program/tool_state.h"
#include "support/fake_host.h"

namespace kv::testing {

// A tool's test: a screen on its host with the canvas framed and the picture drawn, fresh shared
// values and tool state, and beside it a reference screen with the same picture, on which a test
// draws what the tool should have drawn. SetUp may be called again to start a table's next case.
template <typename HostType = FakeHost>
class ToolFixture : public ::testing::Test {
 protected:
  static constexpr int kFill = 7;
  static constexpr int kBorder = 1;
  static constexpr int kPen = 13;

  explicit ToolFixture(int fill = kFill, int border = kBorder) : fill_(fill), border_(border) {}

  void SetUp() override {
    for (Screen* screen : {&screen_, &reference_}) {
      screen->SelectPages(0, 0);
      screen->SetViewport(1, 1, 638, 348, fill_, border_);
      DrawPicture(*screen);
      screen->SetTextColour(15);
      screen->CopyPage(0, 1);  // drawing mode's copy when it enters tool mode
    }
    shared_ = SharedValues{};
    state_ = ToolState{};
    host_.transcript.clear();
  }

  // What a test's picture adds to the framed canvas, on both screens.
  virtual void DrawPicture(Screen& /*screen*/) {}

  // Tool mode is to be entered with the cursor at (x, y) in the pen colour kPen. The reference
  // gets the picture's pixel back where the cursor stood and the pen colour where it stands now,
  // as the entry paints it.
  void PlaceCursor(int x, int y) {
    reference_.SetPixel(shared_.CursorX, shared_.CursorY,
                        At(reference_.Page(1), 1 + shared_.CursorX, 1 + shared_.CursorY));
    shared_.CursorX = static_cast<std::int16_t>(x);
    shared_.CursorY = static_cast<std::int16_t>(y);
    shared_.PenColour = kPen;
    reference_.SetPixel(x, y, kPen);
  }

  // Runs tool mode on the typed keys; nullopt when the keys ran out before it handed on.
  std::optional<Next> Run(std::string_view keys) {
    host_.Type(keys);
    return UntilKeysRunOut([&] { return ToolMode(screen_, shared_); });
  }

  HostType host_;
  Screen screen_{host_};
  FakeHost reference_host_;
  Screen reference_{reference_host_};
  SharedValues shared_;
  ToolState state_;

 private:
  int fill_;
  int border_;
};

}  // namespace kv::testing
