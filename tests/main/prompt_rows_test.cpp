// Where every prompt of the program stands: its row and column, the row of blanks printed at the
// same place just before it, which erases what the previous ask left there, and its colour. A
// blanking row one blank short would leave a character of a longer answer on the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ega/page.h"
#include "formats/memory_image.h"
#include "main/run.h"
#include "pc/screen.h"
#include "pictures/picture_support.h"
#include "support/fake_host.h"

namespace kv {
namespace {

using testing::kStartUpAnswers;

// A FakeHost that keeps every text the screen prints with the cell it starts in and its colour.
class PrintRecordingHost : public testing::FakeHost {
 public:
  struct Printed {
    std::string text;
    int row = 0;
    int column = 0;
    int colour = 0;
  };

  void Transcribe(std::string_view text) override {
    FakeHost::Transcribe(text);
    if (screen == nullptr || text == "\n") return;
    // The screen passes a text on once it stands in its cells, so the cursor is just past it;
    // none of the texts looked at here is long enough to reach over a row's end.
    const TextCursor after = screen->Cursor(screen->ActivePage());
    printed.push_back({std::string(text), after.row, after.column - static_cast<int>(text.size()),
                       screen->TextColour()});
  }

  const Screen* screen = nullptr;
  std::vector<Printed> printed;
};

struct PromptPlace {
  int row = 0;
  int column = 0;
  int blanks = 0;  // of the blanking row printed at the same place just before; 0 for none
  int colour = 0;

  bool operator==(const PromptPlace&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const PromptPlace& place) {
    return out << "row " << place.row << ", column " << place.column << ", " << place.blanks
               << " blanks, colour " << place.colour;
  }
};

std::string Asked(std::string_view prompt) { return std::string(prompt) + "? "; }

int Asks(const std::vector<PrintRecordingHost::Printed>& printed, std::string_view prompt) {
  int asks = 0;
  for (const auto& each : printed) asks += each.text == Asked(prompt) ? 1 : 0;
  return asks;
}

// Where the last ask of the prompt stood in what was printed; row 0 when it was not asked.
PromptPlace PlaceOfLastAsk(const std::vector<PrintRecordingHost::Printed>& printed,
                           std::string_view prompt) {
  for (auto at = printed.size(); at-- > 0;) {
    if (printed[at].text != Asked(prompt)) continue;
    PromptPlace place{printed[at].row, printed[at].column, 0, printed[at].colour};
    if (at > 0) {
      const auto& before = printed[at - 1];
      const bool all_blank = before.text.find_first_not_of(' ') == std::string::npos;
      if (all_blank && before.row == place.row && before.column == place.column) {
        place.blanks = static_cast<int>(before.text.size());
      }
    }
    return place;
  }
  return {};
}

// Runs the program from its start on the typed keys; it is waiting for the last prompt's answer
// when they run out. Typed names are looked up in a fresh folder, which holds one partial picture.
std::vector<PrintRecordingHost::Printed> PrintedUntilKeysRunOut(std::string_view keys) {
  testing::ScratchFolder folder;
  static const Pixels kBlankPage{};
  std::vector<std::uint8_t> block(CapturedBlockBytes(16, 10));
  Capture(kBlankPage, {0, 0, 15, 9}, block);
  testing::PutFile("pic.spn", MemoryImageBytes(block, 0, 0));

  PrintRecordingHost host;
  host.Type(keys);
  Screen screen(host);
  host.screen = &screen;
  testing::UntilKeysRunOut([&] { return RunOnce(screen); });
  return host.printed;
}

constexpr std::string_view kFullLoadName =
    "The name of the .PLT file without the extension. Hit X to exit.";
constexpr std::string_view kPartialLoadName =
    "Enter picture name and extension (if not default) or X to exit.";
constexpr std::string_view kLineOrBox = "Press ,B, for a box or ,L, for a line. X to exit";
constexpr std::string_view kSprayColour = "Enter color number (0-15) or X to keep the same color";

TEST(PromptRows, EveryPromptStandsOnItsBlankingRowAtItsPlaceInItsColour) {
  const std::string set_up(kStartUpAnswers);
  const std::string tool_mode = set_up + "n\ns";
  const struct {
    std::string keys;
    std::string_view prompt;
    int asks;  // the refused answers ask again, at the same place
    PromptPlace place;
  } cases[] = {
      // Start-up's questions.
      {"", "Enter X Coordinate:", 1, {23, 5, 76, 15}},
      {"0\n", "Enter X Coordinate:", 2, {23, 5, 76, 15}},
      {"100\n", "Enter Y Coordinate:", 1, {23, 5, 76, 15}},
      {"100\n100\n", "Enter Starting Color:", 1, {23, 5, 76, 15}},
      {"100\n100\n4\n", "Give Border Color:", 1, {23, 5, 76, 15}},
      {"100\n100\n4\n1\n", "Give Fill Color:", 1, {23, 5, 75, 15}},
      {"100\n100\n4\n1\n16\n", "Give Fill Color:", 2, {23, 5, 75, 15}},
      {set_up, "Do you wish to load in a previous picture. (Y/N)", 1, {3, 5, 55, 15}},
      {set_up + "yes\n", "Do you wish to load in a previous picture. (Y/N)", 2, {3, 5, 55, 15}},
      // The loads ask below the choice line (row 10) and below their hints, with no blanking row.
      {set_up + "y\nf", kFullLoadName, 1, {11, 1, 0, 15}},
      {set_up + "y\nfnone\n", kFullLoadName, 2, {20, 1, 0, 15}},
      {set_up + "y\np", kPartialLoadName, 1, {11, 1, 0, 15}},
      {set_up + "y\nppic\n", "Enter x coor. of picture.", 1, {12, 1, 0, 15}},
      {set_up + "y\nppic\n5\n", "Enter y coor. of picture.", 1, {13, 1, 0, 15}},
      // Drawing mode.
      {set_up + "n\nq", "Are you sure", 1, {23, 5, 0, 15}},
      // Tool mode.
      {tool_mode + "c", "Circle Color or 999 to exit", 1, {22, 5, 76, 15}},
      {tool_mode + "c16\n", "Circle Color or 999 to exit", 2, {22, 5, 76, 15}},
      {tool_mode + "c2\n", "Radius or 999 to exit", 1, {22, 5, 64, 15}},
      {tool_mode + "c2\n0\n", "Radius or 999 to exit", 2, {22, 5, 64, 15}},
      {tool_mode + "p", "Border color", 1, {23, 5, 70, 9}},
      {tool_mode + "p16\n", "Border color", 2, {23, 5, 70, 9}},
      {tool_mode + "p1\n", "Fill color", 1, {23, 5, 70, 9}},
      {tool_mode + "p1\n16\n", "Fill color", 2, {23, 5, 70, 9}},
      {tool_mode + "lk", kLineOrBox, 1, {23, 5, 73, 15}},
      {tool_mode + "lkz\n", kLineOrBox, 2, {23, 5, 73, 15}},
      {tool_mode + "lkb\n", "Input box color", 1, {23, 5, 70, 15}},
      {tool_mode + "lkb\n16\n", "Input box color", 2, {23, 5, 70, 15}},
      {tool_mode + "lkl\n", "Line Color", 1, {23, 5, 71, 15}},
      {tool_mode + "lkl\n16\n", "Line Color", 2, {23, 5, 71, 15}},
      {tool_mode + "s", kSprayColour, 1, {23, 5, 71, 4}},
      {tool_mode + "s16\n", kSprayColour, 2, {23, 5, 71, 4}},
      {tool_mode + "nmb", "Picture name or X to exit", 1, {23, 5, 0, 15}},
      {tool_mode + "f", "Enter the file name with no extension or X to exit", 1, {23, 4, 0, 15}},
  };
  for (const auto& [keys, prompt, asks, place] : cases) {
    std::string typed;
    for (const char ch : keys) typed += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    SCOPED_TRACE("typed \"" + typed + "\", then " + std::string(prompt));
    const auto printed = PrintedUntilKeysRunOut(keys);
    EXPECT_EQ(Asks(printed, prompt), asks);
    EXPECT_EQ(PlaceOfLastAsk(printed, prompt), place);
  }
}

}  // namespace
}  // namespace kv
