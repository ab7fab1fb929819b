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

#include "hosts/session/replay.h"

namespace {

// Says which promise an input broke, for whoever reproduces it.
[[noreturn]] void Fail(const char* broken) {
  std::fprintf(stderr, "replay_fuzz: %s\n", broken);
  std::abort();
}

// A script that types the keys, as a recording writes it.
std::string ScriptOf(const std::vector<std::string>& keys) {
  std::string script;
  for (const std::string& key : keys) {
    const std::string text = kv::ReplayText(key);
    if (text.empty()) Fail("a key that no script can type");
    script += text;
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
