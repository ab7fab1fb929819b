/*
 * Checks ParseReplay, which turns a UTF-8 script into a stream of keys or into a ReplayError with
 * a line and a message. KeysOf unwraps the good outcome for the tests that compare key lists,
 * while the error tests examine the variant themselves. The tables pair scripts with exact keys or
 * with a part of the expected message.
 */
#include "screen/hosts/replay.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "screen/host.h"

namespace kv {
namespace {

using Keys = std::vector<std::string>;

// A script that does not parse records a failure here, so a case that expects no keys cannot pass
// by way of the empty list returned.
Keys KeysOf(std::string_view script) {
  auto parsed = ParseReplay(script);
  if (const auto* error = std::get_if<ReplayError>(&parsed)) {
    ADD_FAILURE() << "line " << error->line << ": " << error->message;
    return {};
  }
  return std::get<KeyStream>(parsed).Keys();
}

TEST(Replay, EveryNamedKey) {
  std::vector<std::pair<std::string, std::string>> named = {
      {"Enter", keys::kEnter},
      {"Backspace", keys::kBackspace},
      {"Tab", keys::kTab},
      {"Esc", keys::kEsc},
      {"Up", keys::kUp},
      {"Down", keys::kDown},
      {"Left", keys::kLeft},
      {"Right", keys::kRight},
      {"Home", keys::kHome},
      {"End", keys::kEnd},
      {"PgUp", keys::kPgUp},
      {"PgDn", keys::kPgDn},
      {"Ins", keys::kIns},
      {"Del", keys::kDel},
      {"Ctrl+Break", keys::kBreak},
  };
  for (int n = 1; n <= 12; ++n)
    named.emplace_back(std::string("F").append(std::to_string(n)), keys::FunctionKey(n));
  for (const auto& [name, key] : named) {
    // Between two characters, so that a name eating its neighbours shows.
    EXPECT_EQ(KeysOf("a{" + name + "}b"), (Keys{"a", key, "b"})) << name;
  }
  // The loop above compares against FunctionKey itself, so these two lines pin the ends of the
  // range to written-out bytes. The length 2 is needed because a string built from the bare
  // literal would end at its leading zero byte.
  EXPECT_EQ(keys::FunctionKey(1), std::string("\0;", 2));
  EXPECT_EQ(keys::FunctionKey(12), std::string("\0\x86", 2));
}

// A carriage return and line feed together make one Enter, while either alone makes one of its
// own, so "\r\n\r" gives two. A doubled brace is used up as one literal brace, which leaves the
// rest of "{{Enter}" as plain characters.
TEST(Replay, CharactersLineEndsAndBraces) {
  const std::string kEnter = keys::kEnter;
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
  };
  for (const auto& [script, line, message_part] : kCases) {
    auto parsed = ParseReplay(script);
    // Leaves the test at once, since std::get on the other alternative would throw.
    ASSERT_TRUE(std::holds_alternative<ReplayError>(parsed)) << script;
    const ReplayError& error = std::get<ReplayError>(parsed);
    EXPECT_EQ(error.line, line) << script;
    EXPECT_NE(error.message.find(message_part), std::string::npos)
        << script << " gave: " << error.message;
    EXPECT_EQ(error.message.find('\n'), std::string::npos) << script;
  }
}

// The unclosed text is 45 bytes long: a brace, 40 letters and two characters of two bytes each.
// The message has to mark the cut with dots before its closing quote.
TEST(Replay, LongUnclosedBraceIsCutShortOnACharacter) {
  const std::string script = "{" + std::string(40, 'x') + "\xC3\xA9\xC3\xA9";
  auto parsed = ParseReplay(script);
  ASSERT_TRUE(std::holds_alternative<ReplayError>(parsed));
  const std::string& message = std::get<ReplayError>(parsed).message;
  EXPECT_NE(message.find("...\" has no closing"), std::string::npos) << message;
  EXPECT_LT(message.size(), 80u);
}

}  // namespace
}  // namespace kv
