#include "hosts/session/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hosts/common/host_failure.h"
#include "pc/key.h"

namespace kv {
namespace {

using namespace std::string_view_literals;

using Keys = std::vector<Key>;

Keys KeysOf(std::string_view script) {
  auto parsed = ParseReplay(script);
  if (const auto* error = std::get_if<ReplayError>(&parsed)) {
    ADD_FAILURE() << "line " << error->line << ": " << error->message;
    return {};
  }
  Keys keys;
  for (const std::string& key : std::get<KeyStream>(parsed).Keys()) keys.emplace_back(key);
  return keys;
}

// The bytes are written out here, not taken from the constants that the parser and the hosts
// use, so that a wrong constant shows.
TEST(Replay, EveryNamedKey) {
  const struct {
    std::string_view name;
    Key constant;
    std::string_view bytes;
  } kNamed[] = {
      {"Enter", keys::kEnter, "\x0D"sv},
      {"Backspace", keys::kBackspace, "\x08"sv},
      {"Tab", keys::kTab, "\x09"sv},
      {"Esc", keys::kEsc, "\x1B"sv},
      {"Up", keys::kUp, "\x00\x48"sv},
      {"Down", keys::kDown, "\x00\x50"sv},
      {"Left", keys::kLeft, "\x00\x4B"sv},
      {"Right", keys::kRight, "\x00\x4D"sv},
      {"Home", keys::kHome, "\x00\x47"sv},
      {"End", keys::kEnd, "\x00\x4F"sv},
      {"PgUp", keys::kPgUp, "\x00\x49"sv},
      {"PgDn", keys::kPgDn, "\x00\x51"sv},
      {"Ins", keys::kIns, "\x00\x52"sv},
      {"Del", keys::kDel, "\x00\x53"sv},
      {"F1", keys::FunctionKey(1), "\x00\x3B"sv},
      {"F2", keys::FunctionKey(2), "\x00\x3C"sv},
      {"F3", keys::FunctionKey(3), "\x00\x3D"sv},
      {"F4", keys::FunctionKey(4), "\x00\x3E"sv},
      {"F5", keys::FunctionKey(5), "\x00\x3F"sv},
      {"F6", keys::FunctionKey(6), "\x00\x40"sv},
      {"F7", keys::FunctionKey(7), "\x00\x41"sv},
      {"F8", keys::FunctionKey(8), "\x00\x42"sv},
      {"F9", keys::FunctionKey(9), "\x00\x43"sv},
      {"F10", keys::FunctionKey(10), "\x00\x44"sv},
      {"F11", keys::FunctionKey(11), "\x00\x85"sv},
      {"F12", keys::FunctionKey(12), "\x00\x86"sv},
      {"Ctrl+Break", keys::kBreak, "\x00\xFF"sv},
  };
  for (const auto& [name, constant, bytes] : kNamed) {
    SCOPED_TRACE(name);
    const Key key(bytes);
    EXPECT_EQ(key.Text(), bytes);  // the bytes are as written, the zero byte included
    EXPECT_EQ(constant, key);
    std::string item(1, '{');
    item.append(name);
    item += '}';
    // Between two characters, so that a name eating its neighbours shows.
    std::string script(1, 'a');
    script.append(item);
    script += 'b';
    EXPECT_EQ(KeysOf(script), (Keys{"a", key, "b"}));
    // A recorded session names the key again, but for Enter, which ends the line.
    EXPECT_EQ(ReplayText(bytes), name == "Enter" ? "\n" : item);
  }
}

TEST(Replay, CharactersLineEndsAndBraces) {
  const Key kEnter = keys::kEnter;
  const struct {
    std::string_view script;
    Keys keys;
  } kCases[] = {
      {"", {}},
      {"q", {"q"}},
      {"1\n2", {"1", kEnter, "2"}},
      {"1\r\n2", {"1", kEnter, "2"}},
      {"1\r2", {"1", kEnter, "2"}},
      {"\n\n", {kEnter, kEnter}},
      {"\r\n\r", {kEnter, kEnter}},
      {"{{", {"{"}},
      {"{{Enter}", {"{", "E", "n", "t", "e", "r", "}"}},
      {"}", {"}"}},
      {"a}{Esc}}", {"a", "}", keys::kEsc, "}"}},
      {" \t", {" ", "\t"}},
      // Characters outside ASCII type their code page 437 byte.
      {"\xC3\xA9", {"\x82"}},                      // é
      {"\xE2\x96\x91\xCF\x80", {"\xB0", "\xE3"}},  // ░π
      {"\xE2\x98\xBA", {"\x01"}},                  // ☺ is what byte 1 shows
      {"\xEF\xBB\xBFy", {"y"}},                    // a byte order mark is no key
  };
  for (const auto& [script, keys] : kCases) EXPECT_EQ(KeysOf(script), keys) << script;
}

TEST(Replay, ErrorsNameTheirLineAndText) {
  const struct {
    std::string_view script;
    int line;
    std::string_view message_part;
  } kCases[] = {
      {"{Foo}", 1, "unknown key name \"{Foo}\""},
      {"100\n100\r\n4\n{enter}", 4, "\"{enter}\""},  // names are case as written
      {"{}", 1, "\"{}\""},
      {"{ Enter}", 1, "\"{ Enter}\""},
      {"ab\n{Enter", 2, "\"{Enter\" has no closing \"}\""},
      {"{Ent\n}", 1, "has no closing"},  // a name does not reach across a line end
      {"x\n\xFF", 2, "invalid UTF-8 (byte 0xFF)"},
      {"\xC0\xAF", 1, "invalid UTF-8"},          // overlong
      {"\xED\xA0\x80", 1, "invalid UTF-8"},      // surrogate
      {"\xE2\x82", 1, "invalid UTF-8"},          // cut short
      {"\xF4\x90\x80\x80", 1, "invalid UTF-8"},  // above U+10FFFF
      {"1\r2\r\xE2\x82\xAC", 3, "\"\xE2\x82\xAC\" (U+20AC) is not a character of code page 437"},
      {std::string_view("a\0", 2), 1, "U+0000"},
      {"a\n{Clock:}", 2, "bad clock reading \"{Clock:}\""},
      {"{Clock:86400}", 1, "\"{Clock:86400}\""},
      {"{Clock:-1}", 1, "\"{Clock:-1}\""},
      {"{Clock:1e3}", 1, "\"{Clock:1e3}\""},
      {"{Clock:12:30}", 1, "\"{Clock:12:30}\""},
      {"{Clock: 5}", 1, "\"{Clock: 5}\""},
      {"\n\n{Clock:5", 3, "has no closing"},
      {"{clock:5}", 1, "unknown key name \"{clock:5}\""},
  };
  for (const auto& [script, line, message_part] : kCases) {
    auto parsed = ParseReplay(script);
    ASSERT_TRUE(std::holds_alternative<ReplayError>(parsed)) << script;
    const ReplayError& error = std::get<ReplayError>(parsed);
    EXPECT_EQ(error.line, line) << script;
    EXPECT_NE(error.message.find(message_part), std::string::npos)
        << script << " gave: " << error.message;
    EXPECT_EQ(error.message.find('\n'), std::string::npos) << script;
  }
}

// A reading is due once the keys before it are taken, and stays due until the clock is read.
TEST(Replay, ClockReadingsStandBetweenTheKeys) {
  auto parsed = ParseReplay("{Clock:10.5}a{Clock:20}{Clock:0}\n{Clock:86399.999999}");
  ASSERT_TRUE(std::holds_alternative<KeyStream>(parsed)) << std::get<ReplayError>(parsed).message;
  KeyStream stream = std::get<KeyStream>(std::move(parsed));
  EXPECT_EQ(stream.Keys(), (std::vector<std::string>{"a", keys::kEnter.Text()}));
  EXPECT_EQ(stream.TakeClock(), 10.5);
  EXPECT_EQ(stream.TakeClock(), std::nullopt);  // 20 stands after "a"
  EXPECT_EQ(stream.Next(), "a");
  EXPECT_EQ(stream.TakeClock(), 20.0);
  EXPECT_EQ(stream.Next(), keys::kEnter);
  EXPECT_TRUE(stream.AtEnd());  // a reading is no key
  EXPECT_EQ(stream.TakeClock(), 0.0);
  EXPECT_EQ(stream.TakeClock(), 86399.999999);
  EXPECT_EQ(stream.TakeClock(), std::nullopt);
}

// What a recorded session writes for each key must type that key again.
TEST(Replay, EveryKeyTextReadsBackAsItsKey) {
  std::vector<Key> every_key;
  for (int byte = 1; byte < 256; ++byte) {
    const char ch = static_cast<char>(byte);
    every_key.emplace_back(std::string_view(&ch, 1));
  }
  for (const Key named :
       {keys::kUp, keys::kDown, keys::kLeft, keys::kRight, keys::kHome, keys::kEnd, keys::kPgUp,
        keys::kPgDn, keys::kIns, keys::kDel, keys::kBreak}) {
    every_key.push_back(named);
  }
  for (int n = 1; n <= 12; ++n) every_key.push_back(keys::FunctionKey(n));
  for (const Key key : every_key) {
    const std::string text = ReplayText(key.Text());
    ASSERT_FALSE(text.empty()) << key;
    // Between two characters, so that a text that runs into its neighbours shows.
    EXPECT_EQ(KeysOf("x" + text + "x"), (Keys{"x", key, "x"})) << text;
  }
  const struct {
    Key key;
    std::string_view text;
  } kTexts[] = {
      {"a", "a"},
      {keys::kEnter, "\n"},
      {"{", "{{"},
      {"}", "}"},
      {keys::kEsc, "{Esc}"},
      {keys::kBackspace, "{Backspace}"},
      {"\n", "\xE2\x97\x99"},  // byte 10 as its symbol, not a second Enter
      {"\x82", "\xC3\xA9"},    // é
      {keys::kBreak, "{Ctrl+Break}"},
      {keys::FunctionKey(12), "{F12}"},
  };
  for (const auto& [key, text] : kTexts) EXPECT_EQ(ReplayText(key.Text()), text) << text;
  // No script types a lone zero byte or an unknown scan code.
  EXPECT_EQ(ReplayText(std::string(1, '\0')), "");
  EXPECT_EQ(ReplayText(std::string("\0\x01", 2)), "");
}

TEST(Replay, ClockItemsGiveBackTheirReadingExactly) {
  for (const double seconds :
       {0.0, 0.5, 3600.25, 45296.123456789, 86399.99999999999, 1e-7, 12345.678901234567}) {
    const std::string item = ClockItem(seconds);
    EXPECT_EQ(item.rfind("{Clock:", 0), 0u) << item;
    auto parsed = ParseReplay(item);
    ASSERT_TRUE(std::holds_alternative<KeyStream>(parsed)) << item;
    EXPECT_EQ(std::get<KeyStream>(parsed).TakeClock(), seconds) << item;
  }
  EXPECT_EQ(ClockItem(3600.25), "{Clock:3600.250000}");
}

TEST(Replay, LongUnclosedBraceIsCutShortOnACharacter) {
  const std::string script = "{" + std::string(40, 'x') + "\xC3\xA9\xC3\xA9";
  auto parsed = ParseReplay(script);
  ASSERT_TRUE(std::holds_alternative<ReplayError>(parsed));
  const std::string& message = std::get<ReplayError>(parsed).message;
  EXPECT_NE(message.find("...\" has no closing"), std::string::npos) << message;
  EXPECT_LT(message.size(), 80u);
}

// A reader that hands the script over a few bytes at a time, so that every item of it is cut
// somewhere by the end of what has been read.
ReplayReader PiecesOf(std::string script, std::size_t piece) {
  auto at = std::make_shared<std::size_t>(0);
  return [script = std::move(script), piece, at](char* buffer, std::size_t size) {
    const std::size_t n = std::min({piece, size, script.size() - *at});
    std::copy_n(script.data() + *at, n, buffer);
    *at += n;
    return n;
  };
}

// Keys and clock readings in the order the program meets them.
std::vector<std::string> Drained(KeyStream& stream) {
  std::vector<std::string> items;
  for (;;) {
    while (const auto clock = stream.TakeClock())
      items.push_back("clock " + std::to_string(*clock));
    if (stream.AtEnd()) return items;
    items.push_back(stream.Next().Text());
  }
}

TEST(Replay, AStreamedScriptTypesWhatTheWholeScriptTypes) {
  const std::string script =
      "\xEF\xBB\xBF{Clock:5}ab\r\n{{x{Up}\r{F12}\xC3\xA9\xE2\x96\x91{Clock:7.25}\n\n{Ctrl+Break}"
      "\tz{Clock:1}";
  auto whole = ParseReplay(script);
  ASSERT_TRUE(std::holds_alternative<KeyStream>(whole));
  const std::vector<std::string> expected = Drained(std::get<KeyStream>(whole));
  EXPECT_EQ(expected.size(), 18u);
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}}) {
    KeyStream streamed = KeyStream::Streamed(PiecesOf(script, piece), "s");
    EXPECT_EQ(Drained(streamed), expected) << "pieces of " << piece;
    EXPECT_EQ(CheckReplay(PiecesOf(script, piece)), std::nullopt);
  }
}

TEST(Replay, AStreamedScriptFailsWhereTheBadItemIsReached) {
  const std::string script = "ab\n{Up}c\n\n{Nope}d";
  KeyStream streamed = KeyStream::Streamed(PiecesOf(script, 3), "keys.txt");
  Keys typed;
  try {
    for (;;) {
      if (streamed.AtEnd()) break;
      typed.push_back(streamed.Next());
    }
    ADD_FAILURE() << "no failure";
  } catch (const HostFailure& failure) {
    EXPECT_EQ(std::string(failure.what()), "keys.txt:4: unknown key name \"{Nope}\"");
    EXPECT_EQ(failure.ExitStatus(), 2);
  }
  EXPECT_EQ(typed, (Keys{"a", "b", keys::kEnter, keys::kUp, "c", keys::kEnter, keys::kEnter}));
  const auto checked = CheckReplay(PiecesOf(script, 3));
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(checked->line, 4);
  EXPECT_EQ(checked->message, "unknown key name \"{Nope}\"");
}

TEST(Replay, KeysAreValuesThatCompareAsTheirTexts) {
  const Key up = keys::kUp;
  EXPECT_EQ(up.Size(), 2u);
  EXPECT_EQ(up.Text(), keys::kUp);
  EXPECT_EQ(up[0], '\0');
  EXPECT_TRUE(up == keys::kUp);
  EXPECT_FALSE(up == Key("H"));  // the scan code alone is another key
  EXPECT_FALSE(Key("a") == Key("A"));
  EXPECT_TRUE(Key().Empty());
  EXPECT_FALSE(Key(std::string_view("\0", 1)).Empty());  // a zero byte is no "no key"
  EXPECT_EQ(RecordedTexts::Get().Of(keys::kUp), "{Up}");
  EXPECT_EQ(RecordedTexts::Get().Of("{"), "{{");
  EXPECT_EQ(RecordedTexts::Get().Of(keys::kEnter), "\n");
}

}  // namespace
}  // namespace kv
