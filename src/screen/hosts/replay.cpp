/*
 * Translates between a UTF-8 replay script and keys. ParseReplay walks the script once from left
 * to right, each branch stepping past the item it has read, and gives up at the first error with
 * its line number. ReplayText and ClockItem go the other way and write the notation that
 * ParseReplay reads. The table of key names and the clock prefix serve both directions, so a
 * change to the notation must suit both.
 */
#include "screen/hosts/replay.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "screen/cp437.h"
#include "screen/host.h"
#include "screen/hosts/host_options.h"

namespace kv {

namespace {

struct NamedKey {
  std::string_view name;
  std::string key;
};

// Built on the first call and unchanged afterwards, so the pointers FindNamedKey returns stay
// valid.
const std::vector<NamedKey>& NamedKeys() {
  static const std::vector<NamedKey> kNamedKeys = [] {
    std::vector<NamedKey> named = {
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
    static constexpr std::string_view kFunctionNames[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                          "F7", "F8", "F9", "F10", "F11", "F12"};
    for (int n = 1; n <= 12; ++n) named.push_back({kFunctionNames[n - 1], keys::FunctionKey(n)});
    return named;
  }();
  return kNamedKeys;
}

// The match is exact, case included: "enter" is not found.
const std::string* FindNamedKey(std::string_view name) {
  for (const NamedKey& named : NamedKeys()) {
    if (named.name == name) return &named.key;
  }
  return nullptr;
}

constexpr std::string_view kClockPrefix = "Clock:";

bool IsLineEnd(char ch) { return ch == '\n' || ch == '\r'; }

// A piece of the script for a message: up to the line end, cut short on a character boundary.
std::string Excerpt(std::string_view text) {
  constexpr std::size_t kMaxBytes = 32;
  std::size_t end = 0;
  while (end < text.size() && !IsLineEnd(text[end])) ++end;
  if (end <= kMaxBytes) return std::string(text.substr(0, end));
  // The byte at the cut is examined: if a three-byte character starts at byte 31, byte 32 is a
  // continuation byte and the cut moves back to 31.
  end = kMaxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "...";
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted.append(text);
  quoted += '"';
  return quoted;
}

std::string Braced(std::string_view name) {
  std::string item(1, '{');
  item.append(name);
  item += '}';
  return item;
}

// Pads with zeros to the given width but never shortens: 0x41 with 4 digits gives "0041", 0x1F600
// gives "1F600".
std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

}  // namespace

std::variant<KeyStream, ReplayError> ParseReplay(std::string_view utf8_script) {
  KeyStream keys;
  const std::string_view text = utf8_script;
  int line = 1;
  std::size_t at = 0;
  // Editors on some systems begin UTF-8 files with a byte order mark; it is no key.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;

  while (at < text.size()) {
    const char ch = text[at];
    if (ch == '\n' || ch == '\r') {
      keys.Append(keys::kEnter);
      // CR LF is one Enter and one line; a lone CR or LF counts the same.
      at += (ch == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
      ++line;
    } else if (ch == '{' && at + 1 < text.size() && text[at + 1] == '{') {
      // Tested before the single brace, which would otherwise take the second "{" as the start of
      // a name.
      keys.Append("{");
      at += 2;
    } else if (ch == '{') {
      // The search stops at the line end, so a forgotten brace is reported on its own line instead
      // of swallowing the following ones.
      std::size_t close = at + 1;
      while (close < text.size() && text[close] != '}' && !IsLineEnd(text[close])) ++close;
      if (close == text.size() || text[close] != '}') {
        return ReplayError{line, Quoted(Excerpt(text.substr(at))) + " has no closing \"}\""};
      }
      const std::string_view name = text.substr(at + 1, close - at - 1);
      if (name.substr(0, kClockPrefix.size()) == kClockPrefix) {
        const auto seconds = ParseTimeOfDay(name.substr(kClockPrefix.size()));
        if (!seconds) {
          return ReplayError{line, "bad clock reading " + Quoted(text.substr(at, close + 1 - at)) +
                                       ": seconds since midnight, at least 0 and below 86400"};
        }
        keys.AppendClock(*seconds);
        at = close + 1;
        continue;
      }
      const std::string* key = FindNamedKey(name);
      if (key == nullptr) {
        return ReplayError{
            line, std::string("unknown key name ") + Quoted(text.substr(at, close + 1 - at))};
      }
      keys.Append(*key);
      at = close + 1;
    } else {
      // A "}" outside braces also comes here and is an ordinary character. Length 0 marks bytes
      // that cannot be decoded; otherwise it is how far to advance.
      const Utf8Char decoded = DecodeUtf8(text, at);
      if (decoded.length == 0) {
        return ReplayError{line, std::string("invalid UTF-8 (byte 0x") +
                                     Hex(static_cast<unsigned char>(ch), 2) + ")"};
      }
      // A lone zero byte would read as the first half of a key without a character code.
      if (decoded.ch == 0) return ReplayError{line, "a zero byte (U+0000) is no key"};
      const std::optional<std::uint8_t> code = UnicodeToCp437(decoded.ch);
      if (!code) {
        return ReplayError{line, Quoted(text.substr(at, decoded.length)) + " (U+" +
                                     Hex(decoded.ch, 4) + ") is not a character of code page 437"};
      }
      keys.Append(std::string(1, static_cast<char>(*code)));
      at += decoded.length;
    }
  }
  return keys;
}

// Gives an empty string for a key the script cannot express: an empty one, a zero byte, or a
// longer key missing from the table. The table is searched before the length test because keys of
// more than one byte can be named there.
std::string ReplayText(std::string_view key) {
  // Enter ends the line, so that a recorded session reads line by line like the dialogue.
  if (key == keys::kEnter) return "\n";
  if (key == "{") return "{{";
  for (const NamedKey& named : NamedKeys()) {
    if (named.key == key) return Braced(named.name);
  }
  if (key.size() != 1 || key[0] == '\0') return {};
  // Other control bytes as the symbols the display shows for them: a raw LF would read as Enter.
  return Cp437GlyphUtf8(static_cast<std::uint8_t>(key[0]));
}

std::string ClockItem(double seconds) {
  // Microseconds usually suffice; a reading of the real clock may need every digit it has.
  constexpr int kFewestDecimals = 6;
  constexpr int kMostDecimals = 40;
  char buffer[64] = "0";
  for (int decimals = kFewestDecimals; decimals <= kMostDecimals; ++decimals) {
    // Decimals are added until the text reads back as exactly the same double: 0.5 stops at
    // "0.500000", while a third needs more than six. For readings below 86400 the longest text is
    // 5 digits, a point and 40 decimals, which fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, seconds);
    if (std::strtod(buffer, nullptr) == seconds) break;
  }
  return Braced(std::string(kClockPrefix) + buffer);
}

}  // namespace kv
