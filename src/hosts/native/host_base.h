#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "ega/page.h"
#include "hosts/common/host_options.h"
#include "hosts/common/replay.h"
#include "pc/host.h"

namespace kv {

// A text file written as the run goes and flushed at each line end, so that it is of use even
// when the run does not end well. The first failed write is kept for the end.
class RunFile {
 public:
  RunFile();
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  // Throws HostFailure (exit status 1) when the file cannot be written.
  void Open(const std::string& path);
  bool IsOpen() const { return file_.IsOpen(); }
  void Write(std::string_view text) { file_.Write(text); }
  // Returns false, with a message reported, when anything failed to be written.
  bool Close();

 private:
  std::string path_;
  StreamFile file_;
};

// What the window and headless hosts share (the web host stands on Host alone): the replay keys
// and clock readings, the transcript, the record of the session, the screenshot at the end and
// the clock.
class HostBase : public Host {
 public:
  // Opens the transcript and the record; throws HostFailure (exit status 1) when one cannot be
  // written.
  HostBase(const HostOptions& options, KeyStream replay_keys);
  HostBase(const HostBase&) = delete;
  HostBase& operator=(const HostBase&) = delete;

  void AttachFrame(const Frame* frame) override;
  // The keys the program takes, which the record follows.
  Key PollKey() final;
  Key WaitKey() final;
  void Transcribe(std::string_view text) override;
  // A reading the replay holds, else the --clock rule or the real clock.
  double Clock() final;
  // This executable, as the system names it.
  std::string ProgramPath() const override;
  FileSystem& Files() override;
  // The user's own key (hosts/native/disk_key_file.h), so that the next run can finish a save
  // that this one is cut short in.
  const DiskKey& JournalKey() override;

  // Ends the run: writes the screenshot if one was asked for and closes the transcript and the
  // record. Returns false, with a message reported, when a file cannot be written.
  bool Finish();

  // The shown page now, or the last one shown when the screen has gone (at a restart or the end).
  const Pixels& ShownPixels() const;

 protected:
  // What PollKey and WaitKey answer, as the host's own keyboard and the replay provide it.
  virtual Key NextPolledKey() = 0;
  virtual Key NextWaitedKey() = 0;

  // The next key of the replay; the caller checks ReplayLeft first.
  Key NextReplayKey() { return replay_keys_.Next(); }
  bool ReplayLeft() { return !replay_keys_.AtEnd(); }
  const Frame* AttachedFrame() const { return frame_; }
  // Seconds the run has taken, which later clock readings add to --clock (none headless).
  virtual double ElapsedSeconds() const = 0;
  const HostOptions& Options() const { return options_; }

 private:
  Key Taken(Key key) {
    if (record_.IsOpen() && !key.Empty()) record_.Write(recorded_texts_.Of(key));
    return key;
  }

  HostOptions options_;
  KeyStream replay_keys_;
  const Frame* frame_ = nullptr;
  // The shown page copied out of the frame, so that it outlives the screen.
  mutable Pixels last_shown_{};
  RunFile transcript_;
  RunFile record_;
  const RecordedTexts& recorded_texts_ = RecordedTexts::Get();
};

}  // namespace kv
