#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/errors.h"
#include "hosts/common/posix_files.h"
#include "pc/host.h"
#include "pc/key.h"

namespace kv::testing {

// A host for unit tests: typed keys from a list, everything printed kept as one string.
// Like the headless host it ends the run (HostStop) when the program wants a key it does not have.
class FakeHost : public Host {
 public:
  FakeHost() = default;
  explicit FakeHost(std::vector<std::string> keys) : keys_(keys.begin(), keys.end()) {}

  // Queues each character of text as one key ("\n" is Enter).
  void Type(std::string_view text) {
    for (const char ch : text) {
      const char typed = ch == '\n' ? '\r' : ch;
      keys_.emplace_back(std::string_view(&typed, 1));
    }
  }
  void Press(Key key) { keys_.push_back(key); }

  void AttachFrame(const Frame* frame) override { frame_ = frame; }
  Key PollKey() override { return Next(); }
  Key WaitKey() override { return Next(); }
  void FlushKeys() override {}
  void Pause(long steps) override { paused_steps += steps; }
  void Tone(int hertz, double seconds) override { tones.emplace_back(hertz, seconds); }
  double Clock() override { return clock; }
  void Transcribe(std::string_view text) override { transcript += text; }
  // The real disk unless a test gives another.
  FileSystem& Files() override { return files != nullptr ? *files : SystemFiles(); }

  bool KeysLeft() const { return !keys_.empty(); }
  const Frame* frame() const { return frame_; }

  std::string transcript;
  std::vector<std::pair<int, double>> tones;
  long paused_steps = 0;
  double clock = 0.0;
  FileSystem* files = nullptr;

 private:
  Key Next() {
    if (keys_.empty()) throw HostStop();
    const Key key = keys_.front();
    keys_.pop_front();
    return key;
  }

  std::deque<Key> keys_;
  const Frame* frame_ = nullptr;
};

// Runs a piece of the program on the keys typed so far: what it returns, or nullopt when it
// wanted a key after the last one.
template <typename Run>
auto UntilKeysRunOut(Run run) -> std::optional<decltype(run())> {
  try {
    return run();
  } catch (const HostStop&) {
    return std::nullopt;
  }
}

}  // namespace kv::testing
