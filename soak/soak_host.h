#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ega/page.h"
#include "hosts/headless/headless_host.h"
#include "soak/generator.h"

namespace kv::soak {

// A check of the session that the program failed. It is no error of the program's own, so that
// nothing in the program catches it: it ends the run.
class SoakFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MemoryUse {
  long peak_rss_kib = 0;       // the most resident memory so far
  std::size_t heap_bytes = 0;  // allocated and not yet freed, now
};
MemoryUse MeasureMemory();
// Whether AddressSanitizer's allocator serves this process: its quarantine keeps freed memory
// resident for a while, so resident memory grows with every free.
bool UnderAddressSanitizer();

// The counts of a run, for the summary.
struct SoakFigures {
  std::size_t keys = 0;
  std::size_t starts = 0;
  std::size_t transcript_checks = 0;
  std::size_t frames_compared = 0;
  std::size_t partial_files_checked = 0;
  std::size_t full_sets_checked = 0;
  std::size_t loads_checked = 0;
  std::size_t folder_checks = 0;
  std::size_t tones = 0;
  // Taken as the program asks for key 100000 and for the last key: at like moments of the run.
  std::optional<MemoryUse> memory_at_100k;
  std::optional<MemoryUse> memory_at_end;
};

// The headless host, holding the program to the session as the keys are taken: each key read the
// way the session expects (key loop or typed line), the transcript showing what the dialogue
// shows, pages that must come back unchanged doing so, every save's files holding the picture it
// saved and loading back to it, the loads showing the saved pictures, and the program always
// coming back for a key.
class SoakHost final : public HeadlessHost {
 public:
  // check_every: every this many keys (0: never) all the files are checked again.
  SoakHost(const HostOptions& options, KeyStream keys, const Session& session,
           std::size_t check_every);

  void Pause(long steps) override;
  void Tone(int hertz, double seconds) override;
  void Transcribe(std::string_view text) override;

  // After RunProgram: the program must have ended at the quit question, after the last key.
  void CheckEnd(int status);

  const SoakFigures& Figures() const { return figures_; }
  std::size_t KeysTaken() const { return keys_taken_; }
  // The end of the transcript, for a failure report.
  const std::string& TranscriptTail() const { return tail_; }

 protected:
  Key NextPolledKey() override;
  Key NextWaitedKey() override;

 private:
  struct SavedPicture {
    std::uint32_t save = 0;  // the record of the save that wrote it
    Pixels page{};
  };

  [[noreturn]] void Fail(const std::string& what) const;
  void BeforeKey(KeyUse use);
  void Run(const Check& check);
  void Step();
  Pixels Shown() const;
  void VerifyRegionSave();
  void VerifyFullSave();
  void VerifyAll();
  void VerifyFolder();
  Pixels ExpectedCanvas(const CanvasRecord& canvas) const;

  const Session& session_;
  std::size_t check_every_ = 0;
  std::size_t keys_taken_ = 0;
  std::size_t next_check_ = 0;
  bool ran_out_ = false;
  mutable bool failed_ = false;
  // Host calls since the program last asked for a key: a loop that asks for none is stuck.
  std::size_t calls_since_key_ = 0;
  std::string tail_;
  // Pages to be shown again at a later key, by that key.
  std::multimap<std::size_t, Pixels> frames_due_;
  // A region save whose pause before the capture is due, and one whose file is to be checked.
  std::optional<std::uint32_t> region_pause_due_;
  std::optional<SavedPicture> region_written_;
  bool folder_check_due_ = false;
  std::optional<SavedPicture> full_written_;
  // The pictures on disk by file name (region saves) and base name (full sets).
  std::map<std::string, SavedPicture> partial_files_;
  std::map<std::string, SavedPicture> full_sets_;
  std::set<std::string> expected_files_;
  SoakFigures figures_;
};

}  // namespace kv::soak
