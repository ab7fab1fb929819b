// The entry point: the host's options, the replay script, the host, then the program. In the web
// page the page provides all of that.
#ifdef KAVRUN2_WEB
#include "hosts/web/web_host.h"
#include "main/run.h"

int main() { kv::RunInWebPage(kv::RunProgram); }
#else
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "hosts/common/command_line.h"
#include "hosts/common/host_failure.h"
#include "hosts/common/host_options.h"
#include "hosts/headless/headless_host.h"
#include "hosts/native/host_base.h"
#include "hosts/native/window_host.h"
#include "hosts/session/picture_file.h"
#include "hosts/session/replay.h"
#include "main/run.h"

namespace {

constexpr int kExitFailed = 1;

// A replay file is read twice: once whole, keeping nothing, so that a bad script is reported
// before the run begins; then again as its keys are taken. Standard input can be read once only,
// so a bad item there ends the run when it is reached.
kv::KeyStream ReplayKeys(const kv::HostOptions& options) {
  if (!options.replay_path) return kv::KeyStream{};
  const std::string& path = *options.replay_path;
  const bool from_stdin = path == "-";
  std::FILE* opened = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (opened == nullptr) throw kv::HostFailure("cannot read " + path + ": " + std::strerror(errno));
  const std::shared_ptr<std::FILE> file(opened, [from_stdin](std::FILE* f) {
    if (!from_stdin) std::fclose(f);
  });
  const kv::ReplayReader reader = [file, path](char* buffer, std::size_t size) {
    const std::size_t got = std::fread(buffer, 1, size, file.get());
    if (got == 0 && std::ferror(file.get()) != 0) {
      throw kv::HostFailure("cannot read " + path + ": " + std::strerror(errno));
    }
    return got;
  };
  if (from_stdin) return kv::KeyStream::Streamed(reader, "stdin");
  std::uint64_t keys = 0;
  if (const auto error = kv::CheckReplay(reader, &keys)) {
    throw kv::HostFailure(path + ":" + std::to_string(error->line) + ": " + error->message);
  }
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
    throw kv::HostFailure("cannot read " + path + ": " + std::strerror(errno));
  }
  // The count lets a time-lapse choose its step before the run.
  return kv::KeyStream::Streamed(reader, path, keys);
}

std::unique_ptr<kv::HostBase> MakeHost(const kv::HostOptions& options, kv::KeyStream keys) {
  if (options.headless) return std::make_unique<kv::HeadlessHost>(options, std::move(keys));
  return kv::MakeWindowHost(options, std::move(keys));
}

// A picture given on the command line: the program starts in the picture's folder with the
// answers that load it typed first. The files the run leaves are named from where it was started.
kv::KeyStream OpenPicture(kv::HostOptions& options) {
  const std::string& path = *options.picture_path;
  auto plan = kv::PlanPictureOpening(path);
  if (const auto* refusal = std::get_if<std::string>(&plan)) throw kv::HostFailure(*refusal);
  if (std::string refusal = kv::PictureUnreadable(path); !refusal.empty()) {
    throw kv::HostFailure(refusal);
  }
  const kv::PictureOpening& opening = std::get<kv::PictureOpening>(plan);
  namespace fs = std::filesystem;
  for (std::optional<std::string>* output : {&options.screenshot_path, &options.transcript_path,
                                             &options.record_path, &options.timelapse_path}) {
    if (*output) *output = fs::absolute(**output).string();
  }
  if (!opening.folder.empty()) {
    std::error_code error;
    fs::current_path(opening.folder, error);
    if (error) {
      throw kv::HostFailure("cannot start in " + opening.folder + ", the folder of " + path + ": " +
                            error.message());
    }
  }
  auto keys = kv::ParseReplay(opening.script);
  // The script is made of typed characters alone; a name that could not be typed was refused.
  if (const auto* error = std::get_if<kv::ReplayError>(&keys)) {
    throw kv::HostFailure(path + ": " + error->message);
  }
  return std::get<kv::KeyStream>(std::move(keys));
}

int Run(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = kv::ParseHostOptions(args);
  if (const auto* error = std::get_if<kv::OptionsError>(&parsed)) {
    kv::ReportHostFailure(error->message);
    std::fprintf(stderr, "%s\n", kv::TryHelpLine("kavrun2").c_str());
    return kv::HostFailure::kBadStart;
  }
  kv::HostOptions& options = std::get<kv::HostOptions>(parsed);
  if (options.help) {
    std::fputs(kv::HostUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(kv::HostVersion().c_str(), stdout);
    return 0;
  }

  std::unique_ptr<kv::HostBase> host;
  try {
    kv::KeyStream keys = options.picture_path ? OpenPicture(options) : ReplayKeys(options);
    host = MakeHost(options, std::move(keys));
  } catch (const kv::HostFailure& failure) {
    kv::ReportHostFailure(failure.what());
    return failure.ExitStatus();
  }

  int status = kExitFailed;
  try {
    status = kv::RunProgram(*host);
  } catch (const kv::HostFailure& failure) {
    kv::ReportHostFailure(failure.what());
    status = failure.ExitStatus();
  } catch (const std::exception& error) {
    // Still leave the screenshot and transcript behind: they show where it went wrong.
    kv::ReportHostFailure(std::string("internal error: ") + error.what());
  }
  const bool finished = host->Finish();
  host.reset();
  return finished || status != 0 ? status : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    kv::ReportHostFailure(std::string("internal error: ") + error.what());
    return kExitFailed;
  }
}
#endif
