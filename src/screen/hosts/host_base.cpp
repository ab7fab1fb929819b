/*
 * Keeps what a run needs whatever the host: the attached frame, a copy of its last shown page, the
 * transcript file and the replay keys. Transcript text is converted to UTF-8 and written as it
 * comes, while the first write error is merely remembered. Finish writes the screenshot from the
 * frame or the kept copy, then closes the transcript and reports what failed. AttachFrame has to
 * be called while the old frame's pixels are still valid, since it copies them.
 */
#include "screen/hosts/host_base.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "screen/cp437.h"
#include "screen/hosts/png_writer.h"

namespace kv {

namespace {

constexpr double kSecondsPerDay = 86400.0;

double LocalTimeOfDay() {
  using std::chrono::system_clock;
  const system_clock::time_point now = system_clock::now();
  const std::time_t whole = system_clock::to_time_t(now);
  // 01:02:03.25 gives 3600 + 120 + 3 + 0.25 = 3723.25. The standard lets to_time_t round up; the
  // fraction is then negative, and just before midnight the clamp below keeps the sum from falling
  // under 0.
  const double fraction =
      std::chrono::duration<double>(now - system_clock::from_time_t(whole)).count();
  std::tm local{};
  if (localtime_r(&whole, &local) == nullptr) return 0.0;
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
  // A leap second must not reach the next day.
  return std::clamp(seconds, 0.0, std::nextafter(kSecondsPerDay, 0.0));
}

// errno after a failed call, which some failures leave unset.
int LastError() { return errno != 0 ? errno : EIO; }

}  // namespace

HostBase::HostBase(const HostOptions& options, KeyStream replay_keys)
    : options_(options), replay_keys_(std::move(replay_keys)) {
  if (options_.transcript_path) {
    transcript_ = std::fopen(options_.transcript_path->c_str(), "wb");
    if (transcript_ == nullptr) {
      throw std::runtime_error("cannot write " + *options_.transcript_path + ": " +
                               std::strerror(errno));
    }
  }
}

HostBase::~HostBase() {
  if (transcript_ != nullptr) std::fclose(transcript_);
}

void HostBase::AttachFrame(const Frame* frame) {
  // The screen's pages go with it, so the last picture is kept for the screenshot at the end.
  if (frame_ != nullptr && frame_ != frame) ShownPixels();
  frame_ = frame;
}

// Refreshes the kept copy on each call while a frame with pixels is attached, so the returned
// reference changes with the next call. Before any frame it is a page of zeros.
const Pixels& HostBase::ShownPixels() const {
  if (frame_ != nullptr && frame_->pixels != nullptr) {
    std::copy(frame_->pixels, frame_->pixels + last_shown_.size(), last_shown_.begin());
  }
  return last_shown_;
}

void HostBase::Transcribe(std::string_view text) {
  if (transcript_ == nullptr || text.empty()) return;
  const std::string utf8 = Cp437ToUtf8(text);
  if (std::fwrite(utf8.data(), 1, utf8.size(), transcript_) != utf8.size() &&
      transcript_error_ == 0) {
    transcript_error_ = LastError();
  }
  // Line by line, so that the file follows the run as it goes.
  if (text.find('\n') != std::string_view::npos && std::fflush(transcript_) != 0 &&
      transcript_error_ == 0) {
    transcript_error_ = LastError();
  }
}

double HostBase::Clock() {
  if (!options_.clock_seconds) return LocalTimeOfDay();
  // Wraps at midnight: a start of 86399.5 with 1 second elapsed reads 0.5.
  return std::fmod(*options_.clock_seconds + ElapsedSeconds(), kSecondsPerDay);
}

std::string HostBase::ProgramPath() const {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::optional<std::string> HostBase::NextReplayKey() {
  if (!ReplayLeft()) return std::nullopt;
  return replay_keys_.Next();
}

bool HostBase::Finish() {
  bool ok = true;
  if (options_.screenshot_path) {
    const std::string error = WriteScreenshot(*options_.screenshot_path, ShownPixels());
    if (!error.empty()) {
      std::fprintf(stderr, "kavrun2: %s\n", error.c_str());
      ok = false;
    }
  }
  if (transcript_ != nullptr) {
    if (std::fflush(transcript_) != 0 && transcript_error_ == 0) transcript_error_ = LastError();
    // Closing can still report a failed write, so its result counts too. The pointer is then
    // cleared, which keeps the destructor from closing the file twice.
    if (std::fclose(transcript_) != 0 && transcript_error_ == 0) transcript_error_ = LastError();
    transcript_ = nullptr;
    if (transcript_error_ != 0) {
      std::fprintf(stderr, "kavrun2: cannot write %s: %s\n", options_.transcript_path->c_str(),
                   std::strerror(transcript_error_));
      ok = false;
    }
  }
  return ok;
}

}  // namespace kv
