// Types one input as keys at the program's line prompts, then two Enter keys, and asks until the
// keys run out. Every read must end at an Enter (or a Ctrl+Break) without crash or hang; a line of
// more than one item, or no number where one is asked for, gets "Redo from start" and the question
// again. Answers and transcript must be those of the lines as editing left them, and the screen
// that of the same lines typed straight.
// Input: a byte choosing the question (bit 0: a number) and the starting row, a byte choosing the
// starting column, then the keys: a zero byte and the next make a key without a character code,
// any other byte is a key of its own.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/errors.h"
#include "ega/page.h"
#include "pc/host.h"
#include "pc/screen.h"
#include "pc/text_number.h"
#include "support/fake_host.h"

namespace {

constexpr std::string_view kPrompt = "Enter x coor. of picture.";
constexpr std::size_t kLineLimit = 255;
constexpr int kLastTextRow = 24;
// A line read that starts at this row or above cannot scroll while it is edited: the prompt and
// the longest line reach at most four rows further down.
constexpr int kLowestUnscrolledStart = kLastTextRow - 5;

// Says which promise an input broke, for whoever reproduces it.
[[noreturn]] void Fail(const char* broken) {
  std::fprintf(stderr, "line_input_fuzz: %s\n", broken);
  std::abort();
}

// A line as the user finished it: the characters left after editing, and how it ended.
struct TypedLine {
  std::string text;
  bool broken = false;  // Ctrl+Break, not Enter
};

// The lines the keys type and how many characters the line limit refuses.
struct Typing {
  std::vector<TypedLine> lines;
  std::size_t refused = 0;
};

Typing Type(const std::vector<std::string>& keys) {
  Typing typing;
  std::string line;
  for (const std::string& key : keys) {
    if (key == kv::keys::kBreak || key == kv::keys::kEnter) {
      typing.lines.push_back({line, key == kv::keys::kBreak});
      line.clear();
    } else if (key.size() != 1) {
      continue;
    } else if (key == kv::keys::kBackspace) {
      if (!line.empty()) line.pop_back();
    } else if (key == kv::keys::kEsc) {
      line.clear();
    } else if (line.size() >= kLineLimit) {
      ++typing.refused;
    } else {
      line += key;
    }
  }
  return typing;
}

// The answer to one question: the line or number, or neither after a Ctrl+Break.
struct Answer {
  std::optional<std::string> line;
  std::optional<float> number;
  bool operator==(const Answer&) const = default;
};

// What the questions answer and print for the typed lines, asked one after another.
struct Expected {
  std::vector<Answer> answers;
  std::string transcript;
};

Expected Expect(const std::vector<TypedLine>& lines, bool number) {
  Expected expected;
  bool asking = false;
  for (const TypedLine& line : lines) {
    if (!asking) expected.answers.emplace_back();
    asking = true;
    expected.transcript += std::string(kPrompt) + "? ";
    if (line.broken) {
      asking = false;
      continue;
    }
    expected.transcript += line.text + "\n";
    const std::optional<std::string> item = kv::LineItem(line.text);
    if (item && !number) {
      expected.answers.back().line = *item;
      asking = false;
      continue;
    }
    if (item) {
      const kv::NumberItem parsed = kv::ParseNumberItem(*item);
      if (parsed.verdict == kv::NumberItemVerdict::kNumber) {
        expected.answers.back().number = parsed.value;
        asking = false;
        continue;
      }
      if (parsed.verdict == kv::NumberItemVerdict::kOverflow) expected.transcript += "Overflow\n";
    }
    expected.transcript += "Redo from start\n";
  }
  return expected;
}

// The scripted host, noting where the text cursor stands whenever it hands out an Enter key.
class WatchedHost : public kv::testing::FakeHost {
 public:
  using FakeHost::FakeHost;
  kv::Key WaitKey() override {
    const kv::Key key = FakeHost::WaitKey();
    if (key == kv::keys::kEnter && screen != nullptr) at_enter.push_back(screen->Cursor(0));
    return key;
  }

  const kv::Screen* screen = nullptr;
  std::vector<kv::TextCursor> at_enter;
};

bool SameCursor(kv::TextCursor a, kv::TextCursor b) {
  return a.row == b.row && a.column == b.column;
}

// Asks at the screen until the host has no key left. Any other end is a fault.
std::vector<Answer> AskAll(kv::Screen& screen, kv::testing::FakeHost& host, bool number) {
  std::vector<Answer> answers;
  while (host.KeysLeft()) {
    Answer answer;
    try {
      if (number) {
        answer.number = screen.PromptNumber(kPrompt);
        if (!std::isfinite(*answer.number)) Fail("a number answer is not finite");
      } else {
        answer.line = screen.PromptLine(kPrompt);
        if (answer.line->size() > kLineLimit) Fail("a line answer is longer than a line");
      }
      // An answered question leaves the cursor at the start of a row.
      if (screen.Cursor(0).column != 1) Fail("an answer leaves the cursor inside a row");
    } catch (const kv::BreakRequest&) {
    } catch (const kv::HostStop&) {
      Fail("a read wanted keys beyond the final Enter keys");
    }
    const kv::TextCursor cursor = screen.Cursor(0);
    if (cursor.row < 1 || cursor.row > kLastTextRow || cursor.column < 1) {
      Fail("the text cursor left the text rows");
    }
    answers.push_back(answer);
  }
  return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool number = data[0] & 1;
  const int row = 1 + (data[0] >> 1) % kLastTextRow;
  const int column = 1 + data[1] % kv::kTextColumns;

  std::vector<std::string> keys;
  for (std::size_t at = 2; at < size; ++at) {
    // A lone zero byte at the end is no key.
    if (data[at] == 0 && at + 1 < size) {
      keys.emplace_back(reinterpret_cast<const char*>(data + at), 2);
      ++at;
    } else if (data[at] != 0) {
      keys.emplace_back(1, static_cast<char>(data[at]));
    }
  }
  keys.push_back(kv::keys::kEnter.Text());
  keys.push_back(kv::keys::kEnter.Text());

  WatchedHost host(keys);
  kv::Screen screen(host);
  host.screen = &screen;
  screen.SelectPages(0, 0);
  screen.LocateText(row, column);
  const std::vector<Answer> answers = AskAll(screen, host, number);

  const Typing typing = Type(keys);
  const Expected expected = Expect(typing.lines, number);
  if (answers != expected.answers) Fail("answers differ from those of the typed lines");
  if (host.transcript != expected.transcript) {
    Fail("transcript differs from that of the typed lines");
  }
  if (host.tones.size() != typing.refused) Fail("not one beep for each refused key");

  // The same lines typed straight must leave the cursor at each Enter, and the picture, as the
  // edited ones do, short of a scroll that editing caused and the finished line would not have:
  // in a run that never comes near the bottom row the echo and its erasing are exact.
  std::vector<std::string> plain_keys;
  for (const TypedLine& line : typing.lines) {
    for (const char ch : line.text) plain_keys.emplace_back(1, ch);
    plain_keys.push_back((line.broken ? kv::keys::kBreak : kv::keys::kEnter).Text());
  }
  WatchedHost plain_host(plain_keys);
  kv::Screen plain_screen(plain_host);
  plain_host.screen = &plain_screen;
  plain_screen.SelectPages(0, 0);
  plain_screen.LocateText(row, column);
  if (AskAll(plain_screen, plain_host, number) != answers) {
    Fail("lines typed straight answer otherwise");
  }
  if (plain_screen.Cursor(0).row > kLowestUnscrolledStart) return 0;
  if (host.at_enter.size() != plain_host.at_enter.size()) Fail("not one Enter for each line");
  for (std::size_t i = 0; i < host.at_enter.size(); ++i) {
    if (SameCursor(host.at_enter[i], plain_host.at_enter[i])) continue;
    Fail("editing left the cursor elsewhere at an Enter");
  }
  if (screen.Page(0) != plain_screen.Page(0)) Fail("editing left another picture");
  if (!SameCursor(screen.Cursor(0), plain_screen.Cursor(0))) {
    Fail("editing left the cursor elsewhere");
  }
  return 0;
}
