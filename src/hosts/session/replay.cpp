#include "hosts/session/replay.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "ega/cp437.h"
#include "hosts/common/host_failure.h"
#include "hosts/common/host_options.h"
#include "pc/key.h"

namespace kv {

namespace {

struct NamedKey {
  std::string_view name;
  Key key;
};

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

const Key* FindNamedKey(std::string_view name) {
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

std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

enum class Item { kKey, kClock, kMore, kEnd, kError };

// One item of a script at text[at], with at moved past it. kMore when the item may go on past
// the text and more of the script follows.
Item ParseItem(std::string_view text, std::size_t& at, bool more_follows, int& line, Key& key,
               double& seconds, std::string& error) {
  if (at >= text.size()) return more_follows ? Item::kMore : Item::kEnd;
  const char ch = text[at];
  const bool last_byte = at + 1 == text.size();
  if (ch == '\n' || ch == '\r') {
    if (ch == '\r' && last_byte && more_follows) return Item::kMore;
    key = keys::kEnter;
    at += (ch == '\r' && !last_byte && text[at + 1] == '\n') ? 2 : 1;
    ++line;
    return Item::kKey;
  }
  if (ch == '{') {
    if (last_byte && more_follows) return Item::kMore;
    if (!last_byte && text[at + 1] == '{') {
      key = "{";
      at += 2;
      return Item::kKey;
    }
    std::size_t close = at + 1;
    while (close < text.size() && text[close] != '}' && !IsLineEnd(text[close])) ++close;
    if (close == text.size() && more_follows) return Item::kMore;
    if (close == text.size() || text[close] != '}') {
      error = Quoted(Excerpt(text.substr(at))) + " has no closing \"}\"";
      return Item::kError;
    }
    const std::string_view name = text.substr(at + 1, close - at - 1);
    if (name.substr(0, kClockPrefix.size()) == kClockPrefix) {
      const auto reading = ParseTimeOfDay(name.substr(kClockPrefix.size()));
      if (!reading) {
        error = "bad clock reading " + Quoted(text.substr(at, close + 1 - at)) +
                ": seconds since midnight, at least 0 and below 86400";
        return Item::kError;
      }
      seconds = *reading;
      at = close + 1;
      return Item::kClock;
    }
    const Key* named = FindNamedKey(name);
    if (named == nullptr) {
      error = std::string("unknown key name ") + Quoted(text.substr(at, close + 1 - at));
      return Item::kError;
    }
    key = *named;
    at = close + 1;
    return Item::kKey;
  }
  const Utf8Char decoded = DecodeUtf8(text, at);
  if (decoded.length == 0) {
    // A sequence cut by the end of what has been read so far.
    if (more_follows && text.size() - at < 4) return Item::kMore;
    error = std::string("invalid UTF-8 (byte 0x") + Hex(static_cast<unsigned char>(ch), 2) + ")";
    return Item::kError;
  }
  // A lone zero byte would read as the first half of a key without a character code.
  if (decoded.ch == 0) {
    error = "a zero byte (U+0000) is no key";
    return Item::kError;
  }
  const std::optional<std::uint8_t> code = UnicodeToCp437(decoded.ch);
  if (!code) {
    error = Quoted(text.substr(at, decoded.length)) + " (U+" + Hex(decoded.ch, 4) +
            ") is not a character of code page 437";
    return Item::kError;
  }
  const char byte = static_cast<char>(*code);
  key = std::string_view(&byte, 1);
  at += decoded.length;
  return Item::kKey;
}

}  // namespace

// A script read a piece at a time: what has been read and not parsed yet, and where it stands.
class ReplaySource {
 public:
  ReplaySource(ReplayReader reader, std::string name)
      : reader_(std::move(reader)), name_(std::move(name)) {}
  // A script held whole in memory.
  explicit ReplaySource(std::string_view text) : text_(text), done_(true) {}

  // The next item: kKey, kClock, kEnd or kError (with error set).
  Item NextItem(Key& key, double& seconds, ReplayError& error) {
    if (!started_) Start();
    if (at_ < text_.size()) {
      // Most of a script is printable ASCII, which code page 437 shares: one byte, one key.
      const char ch = text_[at_];
      if (IsPlain(ch)) {
        key = std::string_view(&text_[at_], 1);
        ++at_;
        return Item::kKey;
      }
    }
    for (;;) {
      std::string message;
      const Item item = ParseItem(text_, at_, !done_, line_, key, seconds, message);
      if (item == Item::kMore) {
        ReadMore();
        continue;
      }
      if (item == Item::kError) error = {line_, std::move(message)};
      return item;
    }
  }
  // Takes keys while the script goes on with plain characters, at most room of them.
  std::size_t TakePlain(std::vector<Key>& keys, std::size_t limit) {
    if (!started_) return 0;
    const std::size_t had = keys.size();
    const std::size_t end = text_.size();
    while (keys.size() < limit && at_ < end && IsPlain(text_[at_])) {
      keys.emplace_back(std::string_view(&text_[at_], 1));
      ++at_;
    }
    return keys.size() - had;
  }
  // Passes over plain characters, for a check that keeps nothing; returns how many.
  std::size_t SkipPlain() {
    if (!started_) return 0;
    const std::size_t from = at_;
    const std::size_t end = text_.size();
    while (at_ < end && IsPlain(text_[at_])) ++at_;
    return at_ - from;
  }
  const std::string& Name() const { return name_; }

  // Most of a script is printable ASCII, which code page 437 shares: one byte, one key.
  static bool IsPlain(char ch) { return ch >= 0x20 && ch < 0x7F && ch != '{'; }

 private:
  static constexpr std::size_t kChunk = 1 << 16;

  void Start() {
    started_ = true;
    while (!done_ && text_.size() < 3) ReadMore();
    // Editors on some systems begin UTF-8 files with a byte order mark; it is no key.
    if (std::string_view(text_).substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
  }

  void ReadMore() {
    text_.erase(0, at_);
    at_ = 0;
    const std::size_t old = text_.size();
    text_.resize(old + kChunk);
    const std::size_t got = reader_(text_.data() + old, kChunk);
    text_.resize(old + got);
    if (got == 0) done_ = true;
  }

  ReplayReader reader_;
  std::string name_;
  std::string text_;
  std::size_t at_ = 0;
  int line_ = 1;
  bool started_ = false;
  bool done_ = false;
};

KeyStream KeyStream::Streamed(ReplayReader reader, std::string name,
                              std::optional<std::uint64_t> keys) {
  KeyStream stream;
  stream.source_ = std::make_shared<ReplaySource>(std::move(reader), std::move(name));
  stream.counted_ = keys;
  return stream;
}

bool KeyStream::ReadAhead() {
  // The keys before a bad item are typed first; the failure comes when they are taken.
  if (failure_) throw HostFailure(*failure_);
  if (source_ == nullptr) return false;
  keys_.clear();
  next_ = 0;
  // A batch of keys at a time, so that the vector stays small and is reused.
  constexpr std::size_t kBatch = 4096;
  while (keys_.size() < kBatch) {
    // Runs of plain characters without a call a key.
    parsed_ += source_->TakePlain(keys_, kBatch);
    if (keys_.size() >= kBatch) break;
    Key key;
    double seconds = 0.0;
    ReplayError error;
    const Item item = source_->NextItem(key, seconds, error);
    if (item == Item::kKey) {
      Push(key);
    } else if (item == Item::kClock) {
      AppendClock(seconds);
    } else if (item == Item::kError) {
      failure_ = source_->Name() + ":" + std::to_string(error.line) + ": " + error.message;
      source_.reset();
      if (keys_.empty()) throw HostFailure(*failure_);
      break;
    } else {
      source_.reset();
      break;
    }
  }
  return !keys_.empty();
}

std::optional<double> KeyStream::TakeClock() {
  // Every reading before the next key is known once that key is parsed.
  if (next_ == keys_.size()) ReadAhead();
  if (clocks_.empty() || clocks_.front().at > taken_) return std::nullopt;
  const double seconds = clocks_.front().seconds;
  clocks_.pop_front();
  return seconds;
}

std::vector<std::string> KeyStream::Keys() const {
  std::vector<std::string> keys;
  for (std::size_t at = next_; at < keys_.size(); ++at) keys.push_back(keys_[at].Text());
  return keys;
}

std::variant<KeyStream, ReplayError> ParseReplay(std::string_view utf8_script) {
  KeyStream keys;
  ReplaySource source(utf8_script);
  for (;;) {
    Key key;
    double seconds = 0.0;
    ReplayError error;
    switch (source.NextItem(key, seconds, error)) {
      case Item::kKey: keys.Push(key); break;
      case Item::kClock: keys.AppendClock(seconds); break;
      case Item::kError: return error;
      default: return keys;
    }
  }
}

std::optional<ReplayError> CheckReplay(const ReplayReader& reader, std::uint64_t* keys) {
  ReplaySource source(reader, {});
  std::uint64_t counted = 0;
  for (;;) {
    counted += source.SkipPlain();
    Key key;
    double seconds = 0.0;
    ReplayError error;
    const Item item = source.NextItem(key, seconds, error);
    if (item == Item::kKey) ++counted;
    if (item == Item::kError) return error;
    if (item == Item::kEnd) {
      if (keys != nullptr) *keys = counted;
      return std::nullopt;
    }
  }
}

std::string ReplayText(std::string_view key) {
  if (key.size() > 2) return {};
  // Enter ends the line, so that a recorded session reads line by line like the dialogue.
  if (Key(key) == keys::kEnter) return "\n";
  if (key == "{") return "{{";
  for (const NamedKey& named : NamedKeys()) {
    if (named.key == Key(key)) return Braced(named.name);
  }
  if (key.size() != 1 || key[0] == '\0') return {};
  // Other control bytes as the symbols the display shows for them: a raw LF would read as Enter.
  return Cp437GlyphUtf8(static_cast<std::uint8_t>(key[0]));
}

RecordedTexts::RecordedTexts() : texts_(513) {
  for (int byte = 0; byte < 256; ++byte) {
    const char ch = static_cast<char>(byte);
    texts_[static_cast<std::size_t>(byte)] = ReplayText(std::string_view(&ch, 1));
    const char pair[2] = {'\0', ch};
    texts_[256 + static_cast<std::size_t>(byte)] = ReplayText(std::string_view(pair, 2));
  }
}

const RecordedTexts& RecordedTexts::Get() {
  static const RecordedTexts kTexts;
  return kTexts;
}

std::string ClockItem(double seconds) {
  // Microseconds usually suffice; a reading of the real clock may need every digit it has.
  constexpr int kFewestDecimals = 6;
  constexpr int kMostDecimals = 40;
  char buffer[64] = "0";
  for (int decimals = kFewestDecimals; decimals <= kMostDecimals; ++decimals) {
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, seconds);
    if (std::strtod(buffer, nullptr) == seconds) break;
  }
  return Braced(std::string(kClockPrefix) + buffer);
}

}  // namespace kv
