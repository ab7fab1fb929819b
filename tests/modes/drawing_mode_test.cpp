#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ega/page.h"
#include "main/run.h"
#include "support/fake_host.h"
#include "support/text_checks.h"

namespace kv {
namespace {

// Start at (100, 100) in pen colour 4 on fill 0 and border 1, then draw three steps right.
const std::string kStart = "100\n100\n4\n1\n0\nn\n666";
const std::string kWarningEnd = "Hit any key to continue\n";

// Keeps the picture shown when the program asks for a key that is no longer there.
class LastPictureHost : public testing::FakeHost {
 public:
  Key PollKey() override {
    if (!KeysLeft() && frame() != nullptr)
      std::copy_n(frame()->pixels, shown.size(), shown.begin());
    return FakeHost::PollKey();
  }
  Pixels shown{};
};

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(ModeSwitches, WarningComesFirstAtTheDrawingEntryThatMakesTheCount181) {
  const struct {
    std::string keys;
    int warnings;
  } kCases[] = {
      {Repeat("sq", 89), 0},                // drawing entry 90: count 179
      {Repeat("sq", 90), 1},                // count 181
      {Repeat("sq", 90) + "ab" + "sq", 2},  // 183: every later entry warns
      {Repeat("sq", 90) + "ab" + "sq" + "cd", 2},
  };
  for (const auto& [keys, warnings] : kCases) {
    SCOPED_TRACE(keys.size());
    LastPictureHost host;
    host.Type(kStart + keys);
    EXPECT_EQ(RunProgram(host), 0);
    EXPECT_EQ(testing::Occurrences(host.transcript, kWarningEnd), warnings);
    if (warnings > 0) {
      const std::string warning =
          "Okay it's time to save your program and chain over to a file with\n"
          "more stack space.  Use the F command in the Special Menu.  You can\n"
          "still save a Partial Screen picture after you chain so don't worry!\n" +
          kWarningEnd;
      EXPECT_TRUE(host.transcript.ends_with(warning));
    }
  }
}

TEST(ModeSwitches, AHundredThousandSwitchesLaterThePictureIsIntact) {
  constexpr int kRoundTrips = 50000;
  LastPictureHost host;
  // Every drawing entry from the 90th round trip on shows the warning and takes two keys.
  host.Type(kStart + Repeat("sq", 90) + Repeat("xxsq", kRoundTrips - 90) + "xx");
  EXPECT_EQ(RunProgram(host), 0);
  EXPECT_EQ(testing::Occurrences(host.transcript, kWarningEnd), kRoundTrips - 89);

  // Fill 0, border 1, and the trail in colour 4 up to the cursor, which the first entry into
  // tool mode painted in the pen colour.
  Pixels expected{};
  FillRect(expected, {0, 0, kScreenWidth - 1, kScreenHeight - 1}, 1);
  FillRect(expected, {1, 1, 638, 348}, 0);
  FillRect(expected, {101, 101, 104, 101}, 4);
  EXPECT_TRUE(host.shown == expected);
}

}  // namespace
}  // namespace kv
