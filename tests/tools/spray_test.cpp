/*
 * Drives the spray tool through scripted keystrokes and a fixed host clock, then judges the result
 * by comparing the screen page with the picture held at entry. Differences become
 * canvas-coordinate dots, which a shared check tests for number, distance from the cursor, canvas
 * bounds and colour. Since the clock seeds the dots, tests set it before running the keys and
 * sweep several values where one pattern would prove too little. Loops call SetUp again so that
 * each case starts from a fresh picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/text_checks.h"
#include "support/tool_fixture.h"

namespace kv {
namespace {

const std::string kPrompt = "Enter color number (0-15) or X to keep the same color? ";

struct Dot {
  int x = 0;  // canvas coordinates
  int y = 0;
  int colour = 0;
};

// Tool mode on a framed canvas of colour 7, entered with the cursor at (100, 100).
class SprayTool : public testing::ToolFixture<> {
 protected:
  void SetUp() override {
    ToolFixture::SetUp();
    PlaceCursor(100, 100);
  }

  // The pixels that differ from the picture at entry, which the reference holds.
  std::vector<Dot> Changed() const {
    std::vector<Dot> dots;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        const int now = At(screen_.Page(0), x, y);
        // The frame shifts the canvas by one pixel, so a change at page (101, 101) is reported as
        // (100, 100). A change in page column 0 gives x = -1, which the bounds check rejects.
        if (now != At(reference_.Page(0), x, y)) dots.push_back({x - 1, y - 1, now});
      }
    }
    return dots;
  }

  void ExpectSprayedAround(int cx, int cy, int colour) {
    const std::vector<Dot> dots = Changed();
    // Only an upper bound holds, because dots may land on each other or fall off the canvas. An
    // empty list passes too, so a caller that needs paint must check for it separately.
    EXPECT_LE(dots.size(), 10u);
    for (const Dot& dot : dots) {
      EXPECT_LE(std::abs(dot.x - cx), 6) << dot.x << "," << dot.y;
      EXPECT_LE(std::abs(dot.y - cy), 6) << dot.x << "," << dot.y;
      EXPECT_TRUE(dot.x >= 0 && dot.x <= 637 && dot.y >= 0 && dot.y <= 347)
          << dot.x << "," << dot.y;
      EXPECT_EQ(dot.colour, colour);
    }
  }
};

TEST_F(SprayTool, SpraysUpToTenDotsWithinSixPixelsOfTheCursor) {
  const struct {
    const char* keys;
    // With no colour chosen the dots are 0. The entry 15.7 gives 15, so the fraction is dropped;
    // rounding would give 16, which is refused.
    int colour;
  } kCases[] = {{"y", 0}, {"s12\ny", 12}, {"S15.7\nY", 15}, {"s0\ny", 0}};
  for (const auto& [keys, colour] : kCases) {
    for (const double clock : {0.0, 0.5, 12345.678, 86399.99}) {
      SCOPED_TRACE(::testing::Message() << keys << " at " << clock);
      SetUp();
      host_.clock = clock;
      Run(keys);
      ExpectSprayedAround(100, 100, colour);
      EXPECT_FALSE(Changed().empty());
    }
  }
}

TEST_F(SprayTool, OffsetsReachSixPixelsEveryWay) {
  int left = 0, right = 0, up = 0, down = 0;
  for (int second = 0; second < 40; ++second) {
    SetUp();
    host_.clock = second + 0.125;
    Run("s12\ny");
    for (const Dot& dot : Changed()) {
      left = std::min(left, dot.x - 100);
      right = std::max(right, dot.x - 100);
      up = std::min(up, dot.y - 100);
      down = std::max(down, dot.y - 100);
    }
  }
  // Equality checks both sides: an offset of 7 would overshoot, and a range stopping at 5 would
  // never reach the limit in 40 seeds.
  EXPECT_EQ(left, -6);
  EXPECT_EQ(right, 6);
  EXPECT_EQ(up, -6);
  EXPECT_EQ(down, 6);
}

TEST_F(SprayTool, TheClockSeedsTheDotsFractionIncluded) {
  const auto dots_at = [&](double clock) {
    SetUp();
    host_.clock = clock;
    Run("s12\ny");
    // Returned by value, so the first picture survives the later SetUp calls.
    return screen_.Page(0);
  };
  const Pixels first = dots_at(100.25);
  EXPECT_TRUE(dots_at(100.25) == first);
  EXPECT_FALSE(dots_at(100.75) == first);
  EXPECT_FALSE(dots_at(101.25) == first);
}

TEST_F(SprayTool, RefusedAnswersAndXKeepTheColourChosenBefore) {
  // The first s prompts once; the second prompts for 16, abc and X in turn, making four prompts.
  Run("s12\ns16\nabc\nX\ny");
  EXPECT_EQ(host_.transcript.find(kPrompt), 71u + 1u);  // after the first row of blanks
  EXPECT_EQ(testing::Occurrences(host_.transcript, kPrompt), 4);
  ExpectSprayedAround(100, 100, 12);
}

TEST_F(SprayTool, XAtOnceRestoresThePictureAndKeepsTheColour) {
  Run("sx\n");
  EXPECT_TRUE(Changed().empty());
  SetUp();
  Run("s12\nsX\ny");
  ExpectSprayedAround(100, 100, 12);
}

TEST_F(SprayTool, PromptIsInColourFourAndTheTextColourIsFifteenAfterEveryAnswer) {
  // Both inputs leave the prompt waiting: one has no answer yet, the other was refused.
  for (const char* refused : {"", "16\n"}) {
    SCOPED_TRACE(refused);
    SetUp();
    Run(std::string("s") + refused);
    // Stopped inside the prompt: the "E" at row 23, column 5 is in colour 4.
    bool red = false;
    for (int y = 22 * kCellHeight; y < 23 * kCellHeight; ++y) {
      for (int x = 4 * kCellWidth; x < 5 * kCellWidth; ++x) {
        red |= At(screen_.Page(0), x, y) == 4;
      }
    }
    EXPECT_TRUE(red);
    EXPECT_EQ(screen_.TextColour(), 4);
  }
  for (const char* answers : {"x\n", "3\n", "16\n3\n", "abc\nX\n"}) {
    SCOPED_TRACE(answers);
    SetUp();
    // Starting from 9 shows that 15 is set by the tool, not left over or restored.
    screen_.SetTextColour(9);
    Run(std::string("s") + answers);
    EXPECT_EQ(screen_.TextColour(), 15);
  }
}

// Only a dot on the cursor pixel changes the pen colour; that pixel keeps it when the cursor
// moves on.
TEST_F(SprayTool, ADotOnTheCursorBecomesTheColourUnderIt) {
  int hits = 0;
  int misses = 0;
  for (int second = 0; second < 60; ++second) {
    SCOPED_TRACE(second);
    SetUp();
    host_.clock = second;
    // The 6 moves the cursor right to (101, 100) before spraying, hence the 101 in the pixel
    // checks.
    Run("6s12\ny");
    const bool hit = At(screen_.Page(0), 1 + 101, 1 + 100) == 12;
    EXPECT_EQ(shared_.PenColour, hit ? 12 : kFill);
    if (hit) {
      ++hits;
    } else {
      ++misses;
      EXPECT_EQ(At(screen_.Page(0), 1 + 101, 1 + 100), 15);
    }
    Run("6");  // a fresh entry paints the pixel in the pen colour, the move leaves it so
    EXPECT_EQ(At(screen_.Page(0), 1 + 101, 1 + 100), hit ? 12 : kFill);
  }
  // Both outcomes must occur among the 60 seeds, or one branch would go untested.
  EXPECT_GT(hits, 0);
  EXPECT_GT(misses, 0);
}

TEST_F(SprayTool, NearTheEdgeOnlyDotsOnTheCanvasAreDrawn) {
  const struct {
    int x;
    int y;
  } kCases[] = {{0, 0}, {637, 347}, {638, 100}, {100, 348}, {638, 348}};
  for (const auto& [x, y] : kCases) {
    for (const double clock : {0.0, 1.0, 2.0, 3.0}) {
      SCOPED_TRACE(::testing::Message() << x << "," << y << " at " << clock);
      SetUp();
      PlaceCursor(x, y);
      host_.clock = clock;
      Run("s12\ny");
      ExpectSprayedAround(x, y, 12);
    }
  }
}

}  // namespace
}  // namespace kv
