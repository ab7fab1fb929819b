/*
 * Holds a running program to a recorded session by watching the calls it makes on its host. Both
 * key methods pass through BeforeKey, which first settles what earlier keys left open, then makes
 * the checks recorded for the key at hand, and counts it last. A save is checked in two steps: the
 * page is copied while it is still shown, and the files are compared with that copy once the
 * program has moved on. A broken expectation throws SoakFailure. CheckEnd has to follow the run,
 * as some checks wait for it.
 */
#include "soak/soak_host.h"

#include <sys/resource.h>

#include <algorithm>
#include <utility>

#include "ega/cp437.h"
#include "soak/picture_check.h"

#if defined(__SANITIZE_ADDRESS__)
#define KAVRUN2_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer this way. The #if is nested because a preprocessor without
// __has_feature could not parse the call in the same condition.
#define KAVRUN2_SOAK_ASAN 1
#endif
#endif

#ifdef KAVRUN2_SOAK_ASAN
// The sanitizer runtime's count; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace kv::soak {

namespace {

// Far more host calls than any one key leads to (a long line prints a few dozen texts).
constexpr std::size_t kStuckAfterCalls = 1'000'000;
constexpr long kPauseBeforeCapture = 30000;
constexpr std::size_t kMemorySampleKey = 100'000;
// The tail is cut back to this many bytes, so a text to be matched at its end must not be longer.
constexpr std::size_t kTailKeep = 4096;
constexpr std::array<const char*, 5> kSetExtensions = {".0", ".1", ".2", ".3", ".plt"};

std::string Printable(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    if (ch == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(ch) < 32) {
      out += '?';
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Ending(const std::string& text, std::size_t length) {
  return Printable(text.size() > length ? text.substr(text.size() - length) : text);
}

// The corners may have been set in any order: left 30 and right 10 give screen columns 11 to 31.
Rect ScreenRect(const SaveRecord& save) {
  // Canvas (0, 0) is screen pixel (1, 1).
  return {1 + std::min(save.left, save.right), 1 + std::min(save.top, save.bottom),
          1 + std::max(save.left, save.right), 1 + std::max(save.top, save.bottom)};
}

}  // namespace

MemoryUse MeasureMemory() {
  MemoryUse use;
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) use.peak_rss_kib = usage.ru_maxrss;
#ifdef KAVRUN2_SOAK_ASAN
  use.heap_bytes = __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  // glibc counts blocks mapped on their own in hblkhd and not in uordblks, so both are needed.
  use.heap_bytes = info.uordblks + info.hblkhd;
#endif
  return use;
}

bool UnderAddressSanitizer() {
#ifdef KAVRUN2_SOAK_ASAN
  return true;
#else
  return false;
#endif
}

// The session is held by reference and must outlive the host. The key stream has to match it, as
// keys are paired with uses by position.
SoakHost::SoakHost(const HostOptions& options, KeyStream keys, const Session& session,
                   std::size_t check_every)
    : HeadlessHost(options, std::move(keys)), session_(session), check_every_(check_every) {}

// Const so that ExpectedCanvas can call it, which is why failed_ is mutable. Between two keys the
// number given is that of the next one.
void SoakHost::Fail(const std::string& what) const {
  failed_ = true;
  throw SoakFailure("key " + std::to_string(keys_taken_) + ": " + what);
}

void SoakHost::Step() {
  // Once failed, the run is unwinding: the screen still says goodbye through the host.
  if (failed_) return;
  if (++calls_since_key_ > kStuckAfterCalls) {
    Fail("no key asked for in " + std::to_string(kStuckAfterCalls) +
         " host calls: the program is stuck in a loop that reads no key");
  }
}

void SoakHost::Pause(long steps) {
  Step();
  if (!region_pause_due_) return;
  const SaveRecord& save = session_.saves[*region_pause_due_];
  if (steps != kPauseBeforeCapture) {
    Fail("region save \"" + save.typed + "\": a pause of " + std::to_string(steps) +
         " steps where the pause before the capture was due");
  }
  // Now the shown page is what the capture reads.
  if (save.outcome == SaveOutcome::kWritten)
    region_written_ = SavedPicture{*region_pause_due_, Shown()};
  // Due for refused saves as well: they must leave no file behind.
  folder_check_due_ = true;
  region_pause_due_.reset();
}

void SoakHost::Tone(int hertz, double seconds) {
  Step();
  ++figures_.tones;
  HeadlessHost::Tone(hertz, seconds);
}

void SoakHost::Transcribe(std::string_view text) {
  Step();
  // The session's texts are UTF-8, as a script is.
  tail_.append(Cp437ToUtf8(text));
  if (tail_.size() > 2 * kTailKeep) tail_.erase(0, tail_.size() - kTailKeep);
  HeadlessHost::Transcribe(text);
}

Key SoakHost::NextPolledKey() {
  // The checks come before the key is handed over, while page and transcript still show the
  // program's answer to the keys before.
  BeforeKey(KeyUse::kPoll);
  return HeadlessHost::NextPolledKey();
}

Key SoakHost::NextWaitedKey() {
  BeforeKey(KeyUse::kLine);
  return HeadlessHost::NextWaitedKey();
}

// A copy, since the frame can change after this call. Without an attached frame the page is all
// zeros.
Pixels SoakHost::Shown() const {
  Pixels page{};
  if (AttachedFrame() != nullptr && AttachedFrame()->pixels != nullptr) {
    std::copy(AttachedFrame()->pixels, AttachedFrame()->pixels + page.size(), page.begin());
  }
  return page;
}

void SoakHost::BeforeKey(KeyUse use) {
  const std::size_t key = keys_taken_;
  calls_since_key_ = 0;
  if (region_pause_due_) {
    Fail("region save \"" + session_.saves[*region_pause_due_].typed +
         "\": the program asks for a key where the pause before the capture was due");
  }
  if (!ReplayLeft()) {
    // The headless host ends the run here; CheckEnd reports it.
    ran_out_ = true;
    return;
  }
  if (session_.uses[key] != use) {
    Fail(std::string("the program reads this key ") +
         (use == KeyUse::kPoll ? "in a key loop" : "as part of a typed line") +
         ", the session has it " + (use == KeyUse::kPoll ? "in a typed line" : "in a key loop") +
         "; the transcript ends \"" + Ending(tail_, 200) + "\"");
  }
  // The file should have been written between the pause and this key. VerifyRegionSave goes first
  // because it adds the name to expected_files_; the other way round, the folder check would call
  // a new file unexpected.
  if (region_written_) VerifyRegionSave();
  if (folder_check_due_) VerifyFolder();

  for (auto due = frames_due_.equal_range(key); due.first != due.second;) {
    if (std::string wrong = PageDifference(Shown(), due.first->second); !wrong.empty()) {
      Fail("the page shown should be the one shown before, but " + wrong);
    }
    ++figures_.frames_compared;
    due.first = frames_due_.erase(due.first);
  }
  // This relies on the checks being sorted by key: one whose key has already passed would block
  // those after it, and CheckEnd would find them unmade.
  while (next_check_ < session_.checks.size() && session_.checks[next_check_].key == key) {
    Run(session_.checks[next_check_++]);
  }

  if (key == kMemorySampleKey) figures_.memory_at_100k = MeasureMemory();
  if (key + 1 == session_.uses.size()) figures_.memory_at_end = MeasureMemory();
  if (check_every_ != 0 && key != 0 && key % check_every_ == 0) VerifyAll();
  // Counted last, so a failure above is reported under this key's own number.
  ++keys_taken_;
  figures_.keys = keys_taken_;
}

void SoakHost::Run(const Check& check) {
  switch (check.kind) {
    case CheckKind::kTranscriptEnds: {
      const std::string& text = session_.texts[check.arg];
      if (tail_.size() < text.size() ||
          tail_.compare(tail_.size() - text.size(), text.size(), text) != 0) {
        Fail("the transcript should end \"" + Printable(text) + "\" but ends \"" +
             Ending(tail_, text.size() + 80) + "\"");
      }
      ++figures_.transcript_checks;
      break;
    }
    // The later key must lie beyond this one, as the pages due at this key have been compared
    // already.
    case CheckKind::kSameFrameAt: frames_due_.emplace(check.arg, Shown()); break;
    case CheckKind::kRegionSave: region_pause_due_ = check.arg; break;
    // The page is copied before the program gets the key; the files are checked at the next
    // program start.
    case CheckKind::kFullSave: full_written_ = SavedPicture{check.arg, Shown()}; break;
    case CheckKind::kShowsFullPicture: {
      const SaveRecord& save = session_.saves[check.arg];
      const auto set = full_sets_.find(save.file);
      // A later save under the same name replaces the entry, so the record number must match too,
      // not just the name.
      if (set == full_sets_.end() || set->second.save != check.arg) {
        Fail("the session loads full set " + save.file + " that the run has not saved");
      }
      if (std::string wrong = PageDifference(Shown(), set->second.page); !wrong.empty()) {
        Fail("the loaded full set " + save.file + " should show the picture saved, but " + wrong);
      }
      ++figures_.loads_checked;
      break;
    }
    case CheckKind::kShowsCanvas: {
      const CanvasRecord& canvas = session_.canvases[check.arg];
      if (std::string wrong = PageDifference(Shown(), ExpectedCanvas(canvas)); !wrong.empty()) {
        Fail(std::string(canvas.placed ? "the canvas with the loaded partial picture"
                                       : "the framed canvas") +
             " is wrong: " + wrong);
      }
      if (canvas.placed) ++figures_.loads_checked;
      break;
    }
    case CheckKind::kProgramStart:
      ++figures_.starts;
      // The set's files must be complete by the time the program starts again, and a later load
      // can be checked only once the set is recorded.
      if (full_written_) VerifyFullSave();
      break;
  }
}

Pixels SoakHost::ExpectedCanvas(const CanvasRecord& canvas) const {
  Pixels page{};
  page.fill(static_cast<std::uint8_t>(canvas.border));
  FillRect(page, {1, 1, kScreenWidth - 2, kScreenHeight - 2},
           static_cast<std::uint8_t>(canvas.fill));
  if (canvas.placed) {
    const SaveRecord& save = session_.saves[canvas.save];
    const auto file = partial_files_.find(save.file);
    if (file == partial_files_.end() || file->second.save != canvas.save) {
      Fail("the session loads " + save.file + " that the run has not saved");
    }
    std::vector<std::uint8_t> data = CapturedBlock(file->second.page, ScreenRect(save));
    // Cut or padded to the file's length, as in CheckPartialFile, since the program loads the file
    // and not the full block.
    data.resize(static_cast<std::size_t>(2 * save.words), 0);
    PaintBlock(page, 1 + canvas.x, 1 + canvas.y, data);
  }
  // Set last, as the cursor pixel lies on top of the picture.
  if (canvas.cursor) {
    At(page, 1 + canvas.cursor_x, 1 + canvas.cursor_y) =
        static_cast<std::uint8_t>(canvas.cursor_colour);
  }
  return page;
}

void SoakHost::VerifyRegionSave() {
  SavedPicture written = *region_written_;
  region_written_.reset();
  const SaveRecord& save = session_.saves[written.save];
  if (std::string wrong = CheckPartialFile(save.file, written.page, ScreenRect(save), save.words);
      !wrong.empty()) {
    Fail("region save \"" + save.typed + "\": " + wrong);
  }
  ++figures_.partial_files_checked;
  expected_files_.insert(save.file);
  // A save to a name already used replaces the older record, so VerifyAll checks only the newest
  // picture.
  partial_files_[save.file] = written;
}

void SoakHost::VerifyFullSave() {
  SavedPicture written = *full_written_;
  full_written_.reset();
  const SaveRecord& save = session_.saves[written.save];
  if (std::string wrong = CheckFullSet(save.file, written.page); !wrong.empty()) {
    Fail("full-screen save \"" + save.typed + "\": " + wrong);
  }
  ++figures_.full_sets_checked;
  for (const char* extension : kSetExtensions) expected_files_.insert(save.file + extension);
  full_sets_[save.file] = written;
  VerifyFolder();
}

void SoakHost::VerifyFolder() {
  folder_check_due_ = false;
  if (std::string wrong = CheckFolder(expected_files_); !wrong.empty()) Fail(wrong);
  ++figures_.folder_checks;
}

void SoakHost::VerifyAll() {
  // Files saved earlier must not change by anything done since.
  for (const auto& [file, saved] : partial_files_) {
    const SaveRecord& save = session_.saves[saved.save];
    if (std::string wrong = CheckPartialFile(file, saved.page, ScreenRect(save), save.words);
        !wrong.empty()) {
      Fail("region save \"" + save.typed + "\", checked again: " + wrong);
    }
  }
  for (const auto& [base, saved] : full_sets_) {
    if (std::string wrong = CheckFullSet(base, saved.page); !wrong.empty()) {
      Fail("full-screen save \"" + session_.saves[saved.save].typed +
           "\", checked again: " + wrong);
    }
  }
  VerifyFolder();
}

void SoakHost::CheckEnd(int status) {
  // ran_out_ means that the program wanted a key too many; otherwise a differing count means that
  // it ended early.
  if (ran_out_ || keys_taken_ != session_.uses.size()) {
    Fail("the program should have ended at the quit question after the last key (" +
         std::to_string(session_.uses.size()) + " keys), but " +
         (ran_out_ ? std::string("asked for more")
                   : "ended (status " + std::to_string(status) + ")") +
         "; the transcript ends \"" + Ending(tail_, 300) + "\"");
  }
  if (status != 0) Fail("the program ended with status " + std::to_string(status));
  // A region save after which no further key was asked for is still unchecked here.
  if (region_written_) VerifyRegionSave();
  if (full_written_) Fail("a full-screen save without the restart that follows it");
  // Checks and pages recorded for a key that was not reached show up here.
  if (next_check_ != session_.checks.size() || !frames_due_.empty()) {
    Fail("checks of the session were left unmade");
  }
  VerifyAll();
}

}  // namespace kv::soak
