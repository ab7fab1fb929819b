#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "disk/disk.h"
#include "disk/disk_key.h"
#include "disk/errors.h"
#include "disk/hmac_sha256.h"
#include "ega/cp437.h"
#include "ega/page.h"
#include "ega/palette.h"
#include "hosts/common/host_options.h"
#include "hosts/common/posix_files.h"
#include "hosts/common/window_title.h"
#include "hosts/session/replay.h"
#include "hosts/session/session_host.h"
#include "hosts/session/timelapse.h"
#include "hosts/session/timelapse_layout.h"
#include "hosts/web/page_protocol.h"

// The page's side of the host: web/host-bridge.js hands the module an object `page` with these
// calls. Keys come as numbers (hosts/web/page_protocol.h).
// clang-format off
EM_JS(void, KvPageStarted, (), { Module.page.started(); });
EM_JS(char*, KvPageText, (int which), {
  const text = Module.page.option(which);
  if (text === null || text === undefined) return 0;
  const size = lengthBytesUTF8(text) + 1;
  const copy = _malloc(size);
  stringToUTF8(text, copy, size);
  return copy;
});
EM_JS(int, KvPageTakeKey, (), { return Module.page.takeKey(); });
// A script may be long: the browser's own encoder is the quick one.
EM_JS(char*, KvPageTakeScript, (), {
  const bytes = new TextEncoder().encode(Module.page.takeScript());
  const copy = _malloc(bytes.length + 1);
  HEAPU8.set(bytes, copy);
  HEAPU8[copy + bytes.length] = 0;
  return copy;
});
EM_JS(void, KvPageScriptTaken, (const char* error), {
  Module.page.scriptTaken(error ? UTF8ToString(error) : null);
});
EM_ASYNC_JS(void, KvPageAwaitKey, (), { await Module.page.awaitKey(); });
// The browser's turn while typed keys keep the program busy: a message task, since a timer's
// chain is held back at least 4 ms a turn once it nests.
EM_ASYNC_JS(void, KvPageYield, (), {
  await new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
});
EM_JS(void, KvPageFlushKeys, (), { Module.page.flushKeys(); });
EM_JS(void, KvPagePresent, (const std::uint8_t* rgba, const std::uint8_t* colours, int pixels), {
  Module.page.present(HEAPU8.subarray(rgba, rgba + pixels * 4),
                      HEAPU8.subarray(colours, colours + pixels));
});
EM_JS(void, KvPageTone, (int hertz, double seconds), { Module.page.tone(hertz, seconds); });
// Every byte of the piece, a NUL too, as the native hosts write it.
EM_JS(void, KvPageTranscribe, (const char* text, int length), {
  Module.kvUtf8 = Module.kvUtf8 || new TextDecoder();
  Module.page.transcribe(Module.kvUtf8.decode(HEAPU8.subarray(text, text + length)));
});
EM_JS(void, KvPageTitle, (const char* title), { Module.page.title(UTF8ToString(title)); });
EM_JS(void, KvPageMode, (int mode), { Module.page.mode(mode); });
EM_JS(double, KvPageTimeOfDay, (), {
  const now = new Date();
  return now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds() +
         now.getMilliseconds() / 1000;
});
EM_ASYNC_JS(int, KvPageSync, (), { return await Module.page.sync(); });
// The page's disk key, kept in a store of the browser's own that no upload reaches.
EM_JS(void, KvPageDiskKey, (std::uint8_t* out, int size), {
  HEAPU8.set(Module.page.diskKey().subarray(0, size), out);
});
EM_ASYNC_JS(void, KvPageExited, (int status, const char* message), {
  await Module.page.exited(status, message ? UTF8ToString(message) : null);
});
// What the page keeps of the run, so that a reload or a crash can continue it: the record's text
// since the last call with the keys taken so far, the files that loads read and saves wrote, and
// where a record of its own starts (at a run's start and at a restart). Places in the record are
// the page's own: UTF-16 code units from the kept record's start.
EM_JS(void, KvPageKeep, (const char* text, int length, double keys), {
  Module.kvUtf8 = Module.kvUtf8 || new TextDecoder();
  Module.page.keep(Module.kvUtf8.decode(HEAPU8.subarray(text, text + length)), keys);
});
// During a Continue the page answers whether the file is the one the run it continues had: 0
// stops the replay.
EM_JS(int, KvPageFileUsed, (int saved, const char* name, const char* digest, double key,
                            double at), {
  return Module.page.fileUsed({ key, at, op: saved ? 'save' : 'load', name: UTF8ToString(name),
                                digest: UTF8ToString(digest) }) ? 1 : 0;
});
EM_JS(void, KvPageRecordStarts, (), { Module.page.recordStarts(); });
// The kept record that the page's Continue replays, or none.
EM_JS(char*, KvPageContinueScript, (), {
  const script = Module.page.continueScript();
  if (script === null || script === undefined) return 0;
  const bytes = new TextEncoder().encode(script);
  const copy = _malloc(bytes.length + 1);
  HEAPU8.set(bytes, copy);
  HEAPU8[copy + bytes.length] = 0;
  return copy;
});
// The Continue's replay is over, or stopped, with the record this long: the page puts the folder
// back as its storage has it before the keyboard is handed over.
EM_ASYNC_JS(void, KvPageContinued, (double length, double keys), {
  await Module.page.continued(length, keys);
});
// A shared session's record plays at the pace the page sets: the page allows so many of the
// replay's keys from here (told how many it has taken so far), and is awaited where it allows none.
EM_JS(double, KvPagePace, (double taken), { return Module.page.pace(taken); });
EM_ASYNC_JS(void, KvPageAwaitPace, (), { await Module.page.awaitPace(); });
// Whether the program runs a shared session, whose files are its folder's alone.
EM_JS(int, KvPageConfined, (), { return Module.page.confined() ? 1 : 0; });
// clang-format on

namespace kv {

namespace {

// The restart starts the program's own file again; in the page it is always there.
constexpr char kProgramFolder[] = "/program";
constexpr char kProgramPath[] = "/program/kavrun2.exe";

constexpr double kFrameIntervalMs = 16.0;
// While typed keys keep the program busy, the page still gets its turn about once a display
// frame. Reading the clock costs more than a cheap key, so it is read only every so many keys:
// as many as take about a millisecond, learnt as the keys go, since one key moves the cursor a
// pixel and the next may fill the screen.
constexpr double kBusyYieldMs = kFrameIntervalMs;
constexpr double kClockCheckMs = 1.0;
constexpr int kMostKeysPerClockCheck = 1024;
// Text the page has not been handed yet, as much as this at most.
constexpr std::size_t kHeldTranscriptBytes = 64 * 1024;

// The EGA palette as the canvas's RGBA bytes, read as one little-endian word.
constexpr std::array<std::uint32_t, 16> kCanvasColours = [] {
  std::array<std::uint32_t, 16> colours{};
  for (std::size_t n = 0; n < colours.size(); ++n) {
    const std::uint32_t rgb = kEgaPalette[n];
    colours[n] = 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  }
  return colours;
}();

double NowMs() { return emscripten_get_now(); }

// The time-lapse of the run going on, for the page's Time-lapse; none between runs.
const TimeLapse*& RunsTimeLapse() {
  static const TimeLapse* lapse = nullptr;
  return lapse;
}

// The page's clocks: its steady one, counted from the page's opening in milliseconds, and the
// browser's local time of day.
class PageTime final : public TimeSource {
 public:
  SessionTime Now() const override {
    return std::chrono::duration_cast<SessionTime>(
        std::chrono::duration<double, std::milli>(NowMs()));
  }
  double TimeOfDay() const override { return KvPageTimeOfDay(); }
};

const TimeSource& PageClocks() {
  static const PageTime kClocks;
  return kClocks;
}

// The length of UTF-8 text in the page's string units (UTF-16).
std::size_t Utf16Units(std::string_view utf8) {
  std::size_t units = 0;
  for (const char ch : utf8) {
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The record of the run so far, as --record writes it, kept past the run's end for the page,
// with its length in the page's string units too.
class PageRecordText final : public TextSink {
 public:
  void Write(std::string_view utf8) override {
    text_.append(utf8);
    units_ += Utf16Units(utf8);
  }
  const std::string& Text() const { return text_; }
  std::size_t Units() const { return units_; }
  void Clear() {
    text_.clear();
    units_ = 0;
  }

 private:
  std::string text_;
  std::size_t units_ = 0;
};

PageRecordText& PageRecord() {
  static PageRecordText record;
  return record;
}

// The SHA-256 of a whole file in lower-case hex, as the page computes it too; empty when the file
// cannot be read.
std::string FileDigest(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  Sha256 hash;
  std::vector<std::uint8_t> buffer(std::size_t{64} * 1024);
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    hash.Add(std::span(buffer.data(), got));
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return {};
  std::string hex;
  for (const std::uint8_t byte : hash.Finish()) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

// A file of the user's in the program's folder, as the disk names it: not the program's own file
// and none of the disk's hidden temporaries, second names and journals.
bool UsersFile(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  const std::string name = std::filesystem::path(path).filename().string();
  return !name.starts_with(kOwnNamePrefix) && !name.ends_with(kJournalSuffix);
}

// What the run as the page keeps it hears of the files: each file a load has read, and the files
// a save has put in place before it is stored.
class FileWatch {
 public:
  virtual void Loaded(const std::string& path) = 0;
  // Whether the browser's storage is to take the save.
  virtual bool Saved(const std::vector<std::string>& paths) = 0;

 protected:
  ~FileWatch() = default;
};

// What the page keeps of the run so that a reload or a crash can continue it: the record since the
// run's start or its last restart, handed over as it grows, and the files its loads read and its
// saves wrote, each with the keys taken by then and the place in the record of the last of them.
class KeptRun {
 public:
  // A record of its own from here: at a run's start, and at a restart.
  void StartHere() {
    handed_ = PageRecord().Text().size();
    start_units_ = PageRecord().Units();
    keys_ = 0;
    key_at_ = 0;
    KvPageRecordStarts();
  }

  // The run goes on from the page's kept record of this many bytes, replayed first: a Continue.
  void Continue(std::size_t kept_bytes) {
    start_units_ = 0;
    handed_ = kept_bytes;
    continuing_ = true;
  }
  bool Continuing() const { return continuing_; }

  // The Continue's replay is over or stopped: the page keeps the record as it stands from here on.
  void Continued() {
    continuing_ = false;
    const std::string& text = PageRecord().Text();
    handed_ = std::min(handed_, text.size());
    const std::size_t units =
        PageRecord().Units() - start_units_ - Utf16Units(std::string_view(text).substr(handed_));
    KvPageContinued(static_cast<double>(units), static_cast<double>(keys_));
    HandOver();
  }

  // A key is taken; the record writes it next.
  void KeyTaken() {
    key_at_ = PageRecord().Units() - start_units_;
    ++keys_;
  }

  // Hands the page what the record has gained; a Continue's replay gives back what it has.
  void HandOver() {
    if (continuing_) return;
    const std::string& text = PageRecord().Text();
    if (text.size() <= handed_) return;
    KvPageKeep(text.data() + handed_, static_cast<int>(text.size() - handed_),
               static_cast<double>(keys_));
    handed_ = text.size();
  }

  // Tells the page of a file the run used; false when a Continue is to stop here.
  bool FileUsed(bool saved, const std::string& path) {
    const std::string digest = FileDigest(path);
    if (digest.empty()) return true;
    const std::string name = std::filesystem::path(path).lexically_normal().generic_string();
    return KvPageFileUsed(saved ? 1 : 0, name.c_str(), digest.c_str(), static_cast<double>(keys_),
                          static_cast<double>(key_at_)) != 0;
  }

 private:
  // Where the kept record starts in the host's, in the page's units; how much of the host's the
  // page has, in bytes.
  std::size_t start_units_ = 0;
  std::size_t handed_ = 0;
  std::uint64_t keys_ = 0;
  std::size_t key_at_ = 0;  // where the last key taken stands in the kept record
  bool continuing_ = false;
};

// The transcript is the page's to keep. It is handed over in pieces, each call costing the page
// a string of its own: whenever the page gets its turn, and before the program waits for a key.
class PageTranscript final : public TextSink {
 public:
  void Write(std::string_view utf8) override {
    held_.append(utf8);
    if (held_.size() >= kHeldTranscriptBytes) Deliver();
  }

  void Deliver() {
    if (held_.empty()) return;
    KvPageTranscribe(held_.data(), static_cast<int>(held_.size()));
    held_.clear();
  }

 private:
  std::string held_;
};

// Asked of the page once: it stays the same for as long as the page is open.
const DiskKey& PageDiskKey() {
  static const DiskKey kKey = [] {
    DiskKey read{};
    KvPageDiskKey(read.data(), static_cast<int>(read.size()));
    return read;
  }();
  return kKey;
}

std::optional<std::string> PageText(page::Option which) {
  char* text = KvPageText(static_cast<int>(which));
  if (text == nullptr) return std::nullopt;
  std::string copy = text;
  std::free(text);
  return copy;
}

std::string TakeScript() {
  char* text = KvPageTakeScript();
  std::string copy = text;
  std::free(text);
  return copy;
}

// A script of the page's, checked whole and then read as its keys are taken, as a replay file
// is: a long one costs the memory of its text, not four bytes a key more.
std::variant<KeyStream, ReplayError> PageScript(std::string text) {
  const auto script = std::make_shared<const std::string>(std::move(text));
  const auto reader = [script] {
    return ReplayReader([script, at = std::size_t{0}](char* buffer, std::size_t size) mutable {
      const std::size_t count = std::min(size, script->size() - at);
      std::copy_n(script->data() + at, count, buffer);
      at += count;
      return count;
    });
  };
  if (std::optional<ReplayError> error = CheckReplay(reader())) return *std::move(error);
  return KeyStream::Streamed(reader(), "replay");
}

std::string Described(const ReplayError& error) {
  return "replay:" + std::to_string(error.line) + ": " + error.message;
}

// Emscripten's files in memory, kept for good in the browser's storage: a save is done once the
// page has stored it, and a full storage is that save's "Disk full". What loads read and saves put
// in place is told to the watch.
//
// A shared session's record comes from anyone, and a typed name may climb out of the current
// folder ("..\kavrun2\x"): there, where the viewer's own pictures lie beside the link's folder,
// every path outside the current folder is refused, as a "Path/File access error".
class PageFiles final : public PosixFileSystem {
 public:
  explicit PageFiles(FileWatch& watch) : watch_(watch), confined_(KvPageConfined() != 0) {}

  std::error_code Stat(const std::string& path, bool follow_links, FileInfo& info) override {
    if (Refused(path, kReading)) return Refusal();
    return PosixFileSystem::Stat(path, follow_links, info);
  }
  std::error_code ReadLink(const std::string& path, std::string& target) override {
    if (Refused(path, kReading)) return Refusal();
    return PosixFileSystem::ReadLink(path, target);
  }
  std::error_code List(const std::string& folder, std::vector<std::string>& names) override {
    if (Refused(folder)) return Refusal();
    return PosixFileSystem::List(folder, names);
  }
  std::error_code CheckWritable(const std::string& path) override {
    if (Refused(path)) return Refusal();
    return PosixFileSystem::CheckWritable(path);
  }
  std::error_code OpenWrite(const std::string& path, Handle& handle) override {
    if (Refused(path)) return Refusal();
    return PosixFileSystem::OpenWrite(path, handle);
  }
  std::error_code Link(const std::string& existing, const std::string& name) override {
    if (Refused(existing) || Refused(name)) return Refusal();
    return PosixFileSystem::Link(existing, name);
  }
  std::error_code Remove(const std::string& path) override {
    if (Refused(path)) return Refusal();
    return PosixFileSystem::Remove(path);
  }
  std::error_code SyncFolder(const std::string& folder) override {
    if (Refused(folder)) return Refusal();
    return PosixFileSystem::SyncFolder(folder);
  }

  std::error_code OpenRead(const std::string& path, Handle& handle, FileInfo& info) override {
    if (Refused(path, kReading)) return Refusal();
    const std::error_code error = PosixFileSystem::OpenRead(path, handle, info);
    if (!error && UsersFile(path)) reading_.emplace_back(handle, path);
    return error;
  }

  // A file made while another is open for reading: that one is a save's copy of an old file, not
  // a load.
  std::error_code CreateNew(const std::string& path, std::uint32_t permissions,
                            Handle& handle) override {
    if (Refused(path)) return Refusal();
    reading_.clear();
    return PosixFileSystem::CreateNew(path, permissions, handle);
  }

  std::error_code Close(Handle handle) override {
    std::string loaded;
    const auto open = std::find_if(reading_.begin(), reading_.end(), [handle](const auto& reading) {
      return reading.first == handle;
    });
    if (open != reading_.end()) {
      loaded = std::move(open->second);
      reading_.erase(open);
    }
    const std::error_code error = PosixFileSystem::Close(handle);
    if (!loaded.empty()) watch_.Loaded(loaded);
    return error;
  }

  std::error_code Rename(const std::string& from, const std::string& to) override {
    if (Refused(from) || Refused(to)) return Refusal();
    const std::error_code error = PosixFileSystem::Rename(from, to);
    if (!error && UsersFile(to) && std::find(placed_.begin(), placed_.end(), to) == placed_.end()) {
      placed_.push_back(to);
    }
    return error;
  }

  std::error_code Persist() override {
    if (!watch_.Saved(std::exchange(placed_, {}))) return {};
    const int number = KvPageSync();
    if (number == 0) return {};
    return std::make_error_code(static_cast<ErrorNumber>(number) == ErrorNumber::kDiskFull
                                    ? std::errc::no_space_on_device
                                    : std::errc::permission_denied);
  }

 private:
  // Whether a path lies outside the current folder where that is refused. The page's own program
  // may still be read: the full-screen save checks that it can start it again.
  static constexpr bool kReading = true;
  bool Refused(const std::string& path, bool reading = false) const {
    if (!confined_) return false;
    if (reading && std::filesystem::path(path).lexically_normal() == kProgramPath) return false;
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return true;
    const std::filesystem::path inside = (here / path).lexically_normal().lexically_relative(here);
    return inside.empty() || *inside.begin() == "..";
  }
  static std::error_code Refusal() { return std::make_error_code(std::errc::permission_denied); }

  FileWatch& watch_;
  const bool confined_;
  std::vector<std::pair<Handle, std::string>> reading_;
  std::vector<std::string> placed_;
};

class WebHost final : public SessionHost, private FileWatch {
 public:
  // continued_bytes: first_keys are the page's kept record of that many bytes, which the run
  // continues.
  WebHost(std::optional<double> clock_seconds, std::optional<KeyStream> first_keys,
          std::optional<std::size_t> continued_bytes)
      : SessionHost(PageClocks(), clock_seconds) {
    TranscribeTo(&transcript_);
    RecordTo(&PageRecord());
    NewTimeLapse();
    if (first_keys) Type(std::move(*first_keys));
    if (continued_bytes) kept_.Continue(*continued_bytes);
  }
  ~WebHost() override { RunsTimeLapse() = nullptr; }
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // A new screen is the program's start, or its restart after a full-screen save, which starts
  // a record of its own to keep.
  void AttachFrame(const Frame* frame) override {
    if (frame == nullptr) {
      Present();
    } else {
      if (screens_ > 0 || !kept_.Continuing()) {
        EndContinue();
        kept_.StartHere();
      }
      // A screen after the first is the restart after a full-screen save: a new run.
      if (screens_++ > 0) NewTimeLapse();
    }
    frame_ = frame;
    stale_ = true;
  }

  // Keys typed on the page during a Continue wait until it ends: the run it replays took none.
  void FlushKeys() override {
    if (!kept_.Continuing()) KvPageFlushKeys();
  }

  // A Continue replays at full speed, in silence: its pauses and tones were waited out in the run
  // it continues, and leave nothing on the timeline to wait for afterwards.
  void Pause(long steps) override {
    if (!kept_.Continuing()) SessionHost::Pause(steps);
  }
  void Tone(int hertz, double seconds) override {
    if (!kept_.Continuing()) SessionHost::Tone(hertz, seconds);
  }

  void EndContinue() {
    if (kept_.Continuing()) kept_.Continued();
  }

  void ModeEntered(ProgramMode mode) override {
    KvPageTitle(std::string(WindowTitle(mode)).c_str());
    KvPageMode(page::ModeNumber(mode));
  }

  FileSystem& Files() override { return files_; }

  const DiskKey& JournalKey() override { return PageDiskKey(); }

  std::string ProgramPath() const override { return kProgramPath; }

  // Shows what the screen showed last (also for the page after the program has ended), and
  // hands over the text printed since the last time.
  void Present() {
    transcript_.Deliver();
    kept_.HandOver();
    if (frame_ != nullptr && frame_->pixels != nullptr) {
      if (!stale_ && frame_->generation == shown_generation_) return;
      std::copy(frame_->pixels, frame_->pixels + shown_.size(), shown_.begin());
      shown_generation_ = frame_->generation;
    } else if (!stale_) {
      return;
    }
    stale_ = false;
    for (std::size_t i = 0; i < shown_.size(); ++i) rgba_[i] = kCanvasColours[shown_[i] & 0x0F];
    KvPagePresent(reinterpret_cast<const std::uint8_t*>(rgba_.data()), shown_.data(),
                  static_cast<int>(shown_.size()));
    last_present_ms_ = NowMs();
  }

 private:
  Key NextPolledKey() override { return NextKey(); }
  Key NextWaitedKey() override { return NextKey(); }

  void WaitUntil(SessionTime end) override {
    SleepUntil(std::chrono::duration<double, std::milli>(end).count());
  }

  // The page sounds it, or keeps quiet when muted or before the browser lets it.
  void Sound(int hertz, double seconds) override { KvPageTone(hertz, seconds); }

  // The page shown is the frame's, or once the screen has gone the last one presented. Neither
  // the step nor the keys to come are known ahead: the frames are halved as the run grows.
  void NewTimeLapse() {
    lapse_.emplace(
        [this]() -> const std::uint8_t* {
          return frame_ != nullptr && frame_->pixels != nullptr ? frame_->pixels : shown_.data();
        },
        std::nullopt, std::nullopt);
    TimeLapseTo(&*lapse_);
    RunsTimeLapse() = &*lapse_;
  }

  bool Changed() const {
    return stale_ || (frame_ != nullptr && frame_->generation != shown_generation_);
  }

  // Sleeps until a moment, showing the changing picture at most once a display frame.
  void SleepUntil(double end_ms) {
    for (;;) {
      double now = NowMs();
      double wake = end_ms;
      if (Changed()) {
        const double due = last_present_ms_ + kFrameIntervalMs;
        if (now >= due) {
          Present();
          now = NowMs();
        } else {
          wake = std::min(wake, due);
        }
      }
      // Less than a millisecond left is not slept: a pause carries it into the next one.
      if (end_ms - now < 1.0) return;
      transcript_.Deliver();
      kept_.HandOver();
      emscripten_sleep(static_cast<unsigned>(std::max(1.0, std::ceil(wake - now))));
      Yielded();
    }
  }

  void Yielded() {
    last_yield_ms_ = NowMs();
    last_check_ms_ = last_yield_ms_;
    keys_unchecked_ = 0;
  }

  // Gives the page its turn once the keys have kept the program busy for a display frame.
  void CheckClock() {
    const double now = NowMs();
    const double since_check = now - last_check_ms_;
    last_check_ms_ = now;
    keys_unchecked_ = 0;
    if (since_check < kClockCheckMs / 2) {
      keys_per_check_ = std::min(2 * keys_per_check_, kMostKeysPerClockCheck);
    } else if (since_check > 2 * kClockCheckMs) {
      keys_per_check_ =
          std::max(static_cast<int>(keys_per_check_ * kClockCheckMs / since_check), 1);
    }
    if (now - last_yield_ms_ < kBusyYieldMs) return;
    Present();
    KvPageYield();
    Yielded();
  }

  // A key typed by a script or on the page; with none there, the program waits for one (an empty
  // poll too), so that a page waiting for a key costs nothing.
  Key NextKey() {
    for (;;) {
      if (const std::optional<Key> key = TakeKey()) {
        if (++keys_unchecked_ >= keys_per_check_) CheckClock();
        kept_.KeyTaken();
        return *key;
      }
      Present();
      KvPageAwaitKey();
      Yielded();
    }
  }

  std::optional<Key> TakeKey() {
    for (;;) {
      if (ReplayLeft()) {
        Paced();
        return NextReplayKey();
      }
      EndContinue();
      const int code = KvPageTakeKey();
      if (code == page::kNoKey) return std::nullopt;
      if (code == page::kScriptWaiting) {
        auto parsed = PageScript(TakeScript());
        if (const auto* error = std::get_if<ReplayError>(&parsed)) {
          KvPageScriptTaken(Described(*error).c_str());
        } else {
          Type(std::get<KeyStream>(std::move(parsed)));
          KvPageScriptTaken(nullptr);
        }
        continue;
      }
      if (const std::optional<Key> key = page::KeyOfCode(code)) return key;
    }
  }

  // The replay's next key waits until the page's pace allows it; a page that sets none allows
  // every key at once (an infinite number), which costs a replay nothing.
  void Paced() {
    while (paced_keys_left_ < 1.0) {
      paced_keys_left_ = KvPagePace(static_cast<double>(replay_keys_taken_));
      if (paced_keys_left_ >= 1.0) break;
      Present();
      KvPageAwaitPace();
      Yielded();
    }
    paced_keys_left_ -= 1.0;
    ++replay_keys_taken_;
  }

  // A load or a save that is not the one of the run a Continue replays stops the replay there.
  void Loaded(const std::string& path) override {
    if (!kept_.FileUsed(false, path) && kept_.Continuing()) DropTyped();
  }

  // A Continue's saves are the run's that it continues, which the storage has taken already.
  bool Saved(const std::vector<std::string>& paths) override {
    bool same = true;
    for (const std::string& path : paths) same = kept_.FileUsed(true, path) && same;
    if (kept_.Continuing()) {
      if (!same) DropTyped();
      return false;
    }
    kept_.HandOver();
    return true;
  }

  KeptRun kept_;
  PageFiles files_{*this};
  PageTranscript transcript_;
  const Frame* frame_ = nullptr;
  bool stale_ = true;
  std::uint64_t shown_generation_ = 0;
  Pixels shown_{};
  std::vector<std::uint32_t> rgba_ = std::vector<std::uint32_t>(Pixels{}.size());
  double last_present_ms_ = -kFrameIntervalMs;
  double last_yield_ms_ = NowMs();
  double last_check_ms_ = last_yield_ms_;
  int keys_unchecked_ = 0;
  int keys_per_check_ = 1;
  int screens_ = 0;
  double paced_keys_left_ = 0.0;
  std::uint64_t replay_keys_taken_ = 0;
  std::optional<TimeLapse> lapse_;
};

void EnsureProgramFile() {
  std::error_code error;
  std::filesystem::create_directories(kProgramFolder, error);
  if (std::filesystem::exists(kProgramPath, error)) return;
  if (std::FILE* file = std::fopen(kProgramPath, "wb")) {
    std::fputs("KAVRUN2, the program of this page\n", file);
    std::fclose(file);
  }
}

// The page's options, or a message saying what is wrong with them.
struct PageOptions {
  std::optional<double> clock_seconds;
  std::optional<KeyStream> replay;
  std::optional<std::size_t> continued_bytes;  // the replay continues the page's kept record
  std::string error;
};

std::optional<std::string> ContinueScript() {
  char* text = KvPageContinueScript();
  if (text == nullptr) return std::nullopt;
  std::string copy = text;
  std::free(text);
  return copy;
}

PageOptions ReadPageOptions(bool with_replay) {
  PageOptions options;
  if (const std::optional<std::string> clock = PageText(page::Option::kClock)) {
    options.clock_seconds = ParseTimeOfDay(*clock);
    if (!options.clock_seconds) options.error = "clock: not a time of day in seconds: " + *clock;
  }
  if (with_replay) {
    std::optional<std::string> script = ContinueScript();
    if (script) {
      options.continued_bytes = script->size();
    } else {
      script = PageText(page::Option::kReplay);
    }
    if (script) {
      auto parsed = PageScript(std::move(*script));
      if (const auto* error = std::get_if<ReplayError>(&parsed)) {
        options.error = Described(*error);
      } else {
        options.replay = std::get<KeyStream>(std::move(parsed));
      }
    }
  }
  return options;
}

constexpr int kExitFailed = 1;
constexpr int kExitBadStart = 2;

}  // namespace

void RunInWebPage(int (*program)(Host& host)) {
  EnsureProgramFile();
  for (bool first = true;; first = false) {
    PageRecord().Clear();
    PageOptions options = ReadPageOptions(first);
    if (!options.error.empty()) {
      KvPageExited(kExitBadStart, options.error.c_str());
      continue;
    }
    WebHost host(options.clock_seconds, std::move(options.replay), options.continued_bytes);
    KvPageStarted();
    int status = kExitFailed;
    std::string message;
    try {
      status = program(host);
    } catch (const std::exception& error) {
      message = std::string("internal error: ") + error.what();
    }
    host.EndContinue();
    host.Present();
    KvPageExited(status, message.empty() ? nullptr : message.c_str());
  }
}

}  // namespace kv

// The record of the run so far (or of the last run, once it has ended), for the page's record():
// UTF-8, valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* KvRecordText() {
  static std::string copy;
  copy = kv::PageRecord().Text();
  return copy.c_str();
}

namespace {

// The time-lapse that the page is taking out, one frame a call.
struct TimeLapseExport {
  std::vector<kv::TimeLapseFrame> frames;
  std::optional<kv::TimeLapseLayout> layout;
  std::vector<std::uint8_t> frame;
};

TimeLapseExport& PageTimeLapseExport() {
  static TimeLapseExport taken;
  return taken;
}

// Before a frame's rows, in little-endian 32-bit words: left, top, width, height, and the delay's
// numerator and denominator.
constexpr std::size_t kFrameWords = 6;

}  // namespace

// The time-lapse of the run so far, ending on the page shown now, laid out for web/apng.js:
// returns its number of frames (0 for none), which KvTimeLapseFrame then gives one by one.
extern "C" EMSCRIPTEN_KEEPALIVE int KvTimeLapseBegin() {
  TimeLapseExport& taken = PageTimeLapseExport();
  taken = {};
  const kv::TimeLapse* lapse = kv::RunsTimeLapse();
  if (lapse == nullptr) return 0;
  taken.frames = lapse->FramesEndingNow();
  taken.layout.emplace(taken.frames);
  return static_cast<int>(taken.layout->Count());
}

// The next frame: its place and delay (kFrameWords), then the rectangle's rows, each after its
// filter byte; valid until the next call. Null once they have all been given, or for a frame
// that cannot be unpacked.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* KvTimeLapseFrame() {
  TimeLapseExport& taken = PageTimeLapseExport();
  if (!taken.layout || !taken.layout->Next()) {
    taken = {};
    return nullptr;
  }
  const kv::TimeLapseLayout& layout = *taken.layout;
  const kv::FrameBox& box = layout.Box();
  const kv::FrameDelay delay = layout.Delay();
  const std::array<int, kFrameWords> words = {box.left,   box.top,         box.width,
                                              box.height, delay.numerator, delay.denominator};
  const std::vector<std::uint8_t> rows = layout.Rows();
  taken.frame.resize(sizeof words + rows.size());
  std::memcpy(taken.frame.data(), words.data(), sizeof words);
  std::copy(rows.begin(), rows.end(), taken.frame.begin() + sizeof words);
  return taken.frame.data();
}
