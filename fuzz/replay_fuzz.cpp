// Parses one input as a replay script. Every script gives either keys the program knows, which a
// script written back from them types again, or an error on one of the script's own lines that
// the lines before it do not have and that line alone brings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "screen/cp437.h"
#include "screen/host.h"
#include "screen/hosts/replay.h"

namespace {

// Says which promise an input broke, for whoever reproduces it.
[[noreturn]] void Fail(const char* broken) {
  std::fprintf(stderr, "replay_fuzz: %s\n", broken);
  std::abort();
}

struct Name {
  const char* name;
  std::string key;
};

// Every key without a character code that a script can name.
const std::vector<Name>& Names() {
  static const std::vector<Name> names = [] {
    std::vector<Name> list = {
        {"Up", kv::keys::kUp},       {"Down", kv::keys::kDown},        {"Left", kv::keys::kLeft},
        {"Right", kv::keys::kRight}, {"Home", kv::keys::kHome},        {"End", kv::keys::kEnd},
        {"PgUp", kv::keys::kPgUp},   {"PgDn", kv::keys::kPgDn},        {"Ins", kv::keys::kIns},
        {"Del", kv::keys::kDel},     {"Ctrl+Break", kv::keys::kBreak},
    };
    static const char* const kFunctionNames[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                 "F7", "F8", "F9", "F10", "F11", "F12"};
    for (int n = 1; n <= 12; ++n) list.push_back({kFunctionNames[n - 1], kv::keys::FunctionKey(n)});
    return list;
  }();
  return names;
}

std::string Utf8(char32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return out;
}

// A script that types the keys: control characters as the symbols the display shows for them,
// which a script may hold where a line end could not stand.
std::string ScriptOf(const std::vector<std::string>& keys) {
  std::string script;
  for (const std::string& key : keys) {
    if (key.size() == 2 && key[0] == '\0') {
      const Name* found = nullptr;
      for (const Name& name : Names()) {
        if (name.key == key) found = &name;
      }
      if (found == nullptr) Fail("a two-byte key that no name gives");
      script += std::string("{") + found->name + "}";
    } else if (key.size() != 1 || key[0] == '\0') {
      Fail("neither a key with a character code nor one without");
    } else if (key == kv::keys::kEnter) {
      script += '\n';
    } else if (key == "{") {
      script += "{{";
    } else {
      const auto code = static_cast<std::uint8_t>(key[0]);
      script += code < 0x20 || code == 0x7F ? Utf8(kv::Cp437Glyph(code))
                                            : kv::Cp437ToUtf8(std::string_view(key));
    }
  }
  return script;
}

// Where each line of the script begins, as the parser counts lines: LF, CR or CR LF ends one.
std::vector<std::size_t> LineStarts(std::string_view script) {
  std::vector<std::size_t> starts = {0};
  for (std::size_t at = 0; at < script.size(); ++at) {
    if (script[at] == '\r' && at + 1 < script.size() && script[at + 1] == '\n') ++at;
    if (script[at] == '\n' || script[at] == '\r') starts.push_back(at + 1);
  }
  return starts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const auto parsed = kv::ParseReplay(script);

  if (const auto* error = std::get_if<kv::ReplayError>(&parsed)) {
    const std::vector<std::size_t> starts = LineStarts(script);
    if (error->line < 1 || static_cast<std::size_t>(error->line) > starts.size()) {
      Fail("the error's line is not one of the script's");
    }
    if (error->message.empty()) Fail("an error without a message");
    const std::size_t line = static_cast<std::size_t>(error->line);
    // A BOM is skipped only at the very start, so a prefix keeps it.
    if (!std::holds_alternative<kv::KeyStream>(
            kv::ParseReplay(script.substr(0, starts[line - 1])))) {
      Fail("the lines before the error fail too");
    }
    const std::size_t end = line < starts.size() ? starts[line] : script.size();
    const auto again = kv::ParseReplay(script.substr(0, end));
    const auto* same = std::get_if<kv::ReplayError>(&again);
    if (same == nullptr || same->line != error->line || same->message != error->message) {
      Fail("the error's line alone does not bring it");
    }
    return 0;
  }

  const std::vector<std::string> keys = std::get<kv::KeyStream>(parsed).Keys();
  if (keys.size() > size) Fail("more keys than bytes");
  const auto round_trip = kv::ParseReplay(ScriptOf(keys));
  if (!std::holds_alternative<kv::KeyStream>(round_trip) ||
      std::get<kv::KeyStream>(round_trip).Keys() != keys) {
    Fail("the keys written back as a script type other keys");
  }
  return 0;
}
