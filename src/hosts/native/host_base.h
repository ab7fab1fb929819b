#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "disk/disk.h"
#include "ega/page.h"
#include "hosts/common/host_options.h"
#include "hosts/session/replay.h"
#include "hosts/session/session_host.h"
#include "hosts/session/timelapse.h"
#include "pc/host.h"

namespace kv {

// A text file written as the run goes and flushed at each line end, so that it is of use even
// when the run does not end well. The first failed write is kept for the end.
class RunFile final : public TextSink {
 public:
  RunFile();
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  // Throws HostFailure (exit status 1) when the file cannot be written.
  void Open(const std::string& path);
  bool IsOpen() const { return file_.IsOpen(); }
  void Write(std::string_view text) override { file_.Write(text); }
  void Flush() override { file_.Flush(); }
  // Returns false, with a message reported, when anything failed to be written.
  bool Close();

 private:
  std::string path_;
  StreamFile file_;
};

// The system's clocks: the steady clock, and the wall clock's local time of day.
class SystemTime : public TimeSource {
 public:
  SessionTime Now() const override;
  double TimeOfDay() const override;
};
// The one the native hosts share: it holds no state.
const TimeSource& SystemClocks();

// What the window and headless hosts share on top of the session: the transcript and the record
// as files, the screenshot at the end, the system's files and the user's disk key.
class HostBase : public SessionHost {
 public:
  // Opens the transcript and the record; throws HostFailure (exit status 1) when one cannot be
  // written. The time source outlives the host.
  HostBase(const HostOptions& options, KeyStream replay_keys, const TimeSource& time);

  void AttachFrame(const Frame* frame) override;
  // This executable, as the system names it.
  std::string ProgramPath() const override;
  FileSystem& Files() override;
  // The user's own key (hosts/native/disk_key_file.h), so that the next run can finish a save
  // that this one is cut short in.
  const DiskKey& JournalKey() override;

  // Ends the run: writes the screenshot and the time-lapse if they were asked for and closes the
  // transcript and the record. Returns false, with a message reported, when a file cannot be
  // written.
  bool Finish();

  // The shown page now, or the last one shown when the screen has gone (at a restart or the end).
  const Pixels& ShownPixels() const;

 protected:
  const Frame* AttachedFrame() const { return frame_; }
  const HostOptions& Options() const { return options_; }

 private:
  HostOptions options_;
  const Frame* frame_ = nullptr;
  // The shown page copied out of the frame, so that it outlives the screen.
  mutable Pixels last_shown_{};
  RunFile transcript_;
  RunFile record_;
  std::optional<TimeLapse> lapse_;
};

}  // namespace kv
