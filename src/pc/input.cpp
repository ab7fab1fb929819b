#include <cassert>
#include <string>
#include <vector>

#include "disk/errors.h"
#include "pc/screen.h"
#include "pc/text_number.h"

namespace kv {

namespace {

constexpr std::size_t kLineLimit = 255;
constexpr int kRefusalHertz = 800;
constexpr double kRefusalTicks = 4.5;  // about a quarter of a second
constexpr std::string_view kPromptEnd = "? ";
constexpr std::string_view kRedoFromStart = "Redo from start";
constexpr std::string_view kOverflow = "Overflow";

}  // namespace

void Screen::ThrowBreak() { throw BreakRequest(); }

Key Screen::WaitKey() {
  const Key key = host_.WaitKey();
  if (key == keys::kBreak) ThrowBreak();
  return key;
}

void Screen::FlushKeys() { host_.FlushKeys(); }

std::string Screen::ReadEditedLine() {
  struct Echoed {
    TextCursor at;
    long scrolls = 0;      // the rows scrolled before it was echoed
    bool wrapped = false;  // the echo moved on to a new row for it
  };
  std::string line;
  std::vector<Echoed> echoed;
  const auto erase_last = [&] {
    const Echoed last = echoed.back();
    echoed.pop_back();
    line.pop_back();
    const int row = last.at.row - static_cast<int>(scroll_count_ - last.scrolls);
    if (row >= 1) {
      PutCell(row, last.at.column, ' ');
      // Erasing a character that wrapped the echo puts the cursor back after the row above.
      Cursor() = last.wrapped && row > 1 ? TextCursor{row - 1, kTextColumns + 1}
                                         : TextCursor{row, last.at.column};
    }
  };
  for (;;) {
    const Key key = WaitKey();
    if (key.Size() != 1) continue;  // keys without a character code do not edit
    const char ch = key[0];
    if (ch == '\r') break;
    if (ch == '\b') {
      if (!line.empty()) erase_last();
      continue;
    }
    if (ch == '\x1b') {
      while (!line.empty()) erase_last();
      continue;
    }
    if (line.size() >= kLineLimit) {
      Beep(kRefusalHertz, kRefusalTicks);
      continue;
    }
    const bool wrapped = Cursor().column > kTextColumns;
    if (wrapped) NewLine();
    echoed.push_back({Cursor(), scroll_count_, wrapped});
    PutCell(Cursor().row, Cursor().column, static_cast<std::uint8_t>(ch));
    ++Cursor().column;
    line += ch;
  }
  host_.Transcribe(line);
  host_.Transcribe("\n");
  NewLine();
  return line;
}

std::string Screen::PromptLine(std::string_view prompt) {
  for (;;) {
    PrintText(std::string(prompt) + std::string(kPromptEnd));
    if (auto item = LineItem(ReadEditedLine())) return *std::move(item);
    PrintLine(kRedoFromStart);
  }
}

std::string Screen::PromptOverBlanks(int row, int column, int blanks, std::string_view prompt) {
  // Without blanks the line break would still be printed: a prompt with no blanking row is a
  // plain PromptLine.
  assert(blanks > 0);
  LocateText(row, column);
  PrintLine(std::string(static_cast<std::size_t>(blanks), ' '));
  LocateText(row, column);
  return PromptLine(prompt);
}

float Screen::PromptNumber(std::string_view prompt) {
  for (;;) {
    PrintText(std::string(prompt) + std::string(kPromptEnd));
    if (const auto item = LineItem(ReadEditedLine())) {
      const NumberItem number = ParseNumberItem(*item);
      if (number.verdict == NumberItemVerdict::kNumber) return number.value;
      if (number.verdict == NumberItemVerdict::kOverflow) PrintLine(kOverflow);
    }
    PrintLine(kRedoFromStart);
  }
}

}  // namespace kv
