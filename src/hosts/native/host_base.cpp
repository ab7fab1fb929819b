/*
 * Supplies what the native hosts share: the clocks, the text files written during the run, the
 * last shown picture and the closing work. The constructor opens the files and connects them to
 * the session before it types the replay keys. While a frame is attached the picture is read from
 * it; when the frame is replaced or detached a copy is kept, which Finish can still save. Failures
 * at opening throw, while those at the end are reported and turned into a false result.
 */
#include "hosts/native/host_base.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <system_error>
#include <utility>

#include "hosts/common/host_failure.h"
#include "hosts/common/own_executable.h"
#include "hosts/common/posix_files.h"
#include "hosts/native/apng_writer.h"
#include "hosts/native/disk_key_file.h"
#include "hosts/native/png_writer.h"

namespace kv {

namespace {

constexpr double kSecondsPerDay = 86400.0;

}  // namespace

// The steady clock's epoch is arbitrary, so only the difference between two readings means
// anything.
SessionTime SystemTime::Now() const {
  return std::chrono::duration_cast<SessionTime>(
      std::chrono::steady_clock::now().time_since_epoch());
}

// Seconds since local midnight, kept below 86400: 01:02:03.5 gives 3723.5. When the local time
// cannot be had, the result is 0.
double SystemTime::TimeOfDay() const {
  using std::chrono::system_clock;
  const system_clock::time_point now = system_clock::now();
  const std::time_t whole = system_clock::to_time_t(now);
  const double fraction =
      std::chrono::duration<double>(now - system_clock::from_time_t(whole)).count();
  std::tm local{};
  if (localtime_r(&whole, &local) == nullptr) return 0.0;
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
  // A leap second must not reach the next day.
  return std::clamp(seconds, 0.0, std::nextafter(kSecondsPerDay, 0.0));
}

const TimeSource& SystemClocks() {
  static const SystemTime kClocks;
  return kClocks;
}

RunFile::RunFile() : file_(SystemFiles()) {}

void RunFile::Open(const std::string& path) {
  if (const std::error_code error = file_.Open(path)) {
    throw HostFailure("cannot write " + path + ": " + error.message(), HostFailure::kOutputFailed);
  }
  path_ = path;
}

bool RunFile::Close() {
  const std::error_code error = file_.Close();
  if (!error) return true;
  ReportHostFailure("cannot write " + path_ + ": " + error.message());
  return false;
}

HostBase::HostBase(const HostOptions& options, KeyStream replay_keys, const TimeSource& time)
    : SessionHost(time, options.clock_seconds), options_(options) {
  if (options_.transcript_path) transcript_.Open(*options_.transcript_path);
  if (options_.record_path) record_.Open(*options_.record_path);
  if (transcript_.IsOpen()) TranscribeTo(&transcript_);
  if (record_.IsOpen()) RecordTo(&record_);
  if (options_.timelapse_path) {
    // The frame as it is now, without the copy that ShownPixels makes: a frame is compared first.
    const auto shown = [this]() -> const std::uint8_t* {
      return frame_ != nullptr && frame_->pixels != nullptr ? frame_->pixels : ShownPixels().data();
    };
    // The count is read here because Type below moves the keys away.
    lapse_.emplace(shown, options_.timelapse_step, replay_keys.KeyCount());
    TimeLapseTo(&*lapse_);
  }
  Type(std::move(replay_keys));
}

void HostBase::AttachFrame(const Frame* frame) {
  // The screen's pages go with it, so the last picture is kept for the screenshot at the end.
  if (frame_ != nullptr && frame_ != frame) ShownPixels();
  frame_ = frame;
}

// Refreshes the kept copy while a frame has pixels, and otherwise returns it as it was. The
// reference is to that one buffer, so a later call can change what an earlier caller still holds.
const Pixels& HostBase::ShownPixels() const {
  if (frame_ != nullptr && frame_->pixels != nullptr) {
    std::copy(frame_->pixels, frame_->pixels + last_shown_.size(), last_shown_.begin());
  }
  return last_shown_;
}

FileSystem& HostBase::Files() { return SystemFiles(); }

const DiskKey& HostBase::JournalKey() { return UserDiskKey("kavrun2"); }

std::string HostBase::ProgramPath() const { return OwnExecutable().string(); }

bool HostBase::Finish() {
  bool ok = true;
  if (options_.screenshot_path) {
    const std::string error = WriteScreenshot(*options_.screenshot_path, ShownPixels());
    if (!error.empty()) {
      ReportHostFailure(error);
      ok = false;
    }
  }
  if (lapse_) {
    lapse_->End();
    const std::string error = WriteTimeLapse(*options_.timelapse_path, lapse_->Frames());
    if (!error.empty()) {
      ReportHostFailure(error);
      ok = false;
    }
  }
  // Close stands to the left of && so that both files are closed even after an earlier step has
  // failed.
  ok = transcript_.Close() && ok;
  ok = record_.Close() && ok;
  return ok;
}

}  // namespace kv
