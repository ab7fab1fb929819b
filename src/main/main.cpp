// The entry point: the host's options, the replay script, the host, then the program. In the web
// page the page provides all of that.
#ifdef KAVRUN2_WEB
#include "main/program.h"
#include "screen/hosts/web_host.h"

int main() { kv::RunInWebPage(kv::RunProgram); }
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "main/program.h"
#include "screen/hosts/headless_host.h"
#include "screen/hosts/host_base.h"
#include "screen/hosts/host_options.h"
#include "screen/hosts/replay.h"
#ifdef KAVRUN2_WINDOW
#include "screen/hosts/sdl_host.h"
#endif

namespace {

// Anything wrong before the program starts: options, the replay script, a host that cannot start.
constexpr int kExitBadStart = 2;
constexpr int kExitFailed = 1;

void Fail(const std::string& message) { std::fprintf(stderr, "kavrun2: %s\n", message.c_str()); }

// The whole of a file, or of standard input for "-"; nullopt (with a message) when unreadable.
std::optional<std::string> ReadAll(const std::string& path) {
  const bool from_stdin = path == "-";
  std::FILE* file = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    Fail("cannot read " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::string text;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  if (!from_stdin) std::fclose(file);
  if (failed) {
    Fail("cannot read " + path + ": " + std::strerror(error));
    return std::nullopt;
  }
  return text;
}

// The keys of the replay script, or nullopt after reporting why there are none.
std::optional<kv::KeyStream> ReplayKeys(const kv::HostOptions& options) {
  if (!options.replay_path) return kv::KeyStream{};
  const std::string& path = *options.replay_path;
  const std::optional<std::string> script = ReadAll(path);
  if (!script) return std::nullopt;
  auto parsed = kv::ParseReplay(*script);
  if (const auto* error = std::get_if<kv::ReplayError>(&parsed)) {
    const std::string name = path == "-" ? "stdin" : path;
    Fail(name + ":" + std::to_string(error->line) + ": " + error->message);
    return std::nullopt;
  }
  return std::get<kv::KeyStream>(std::move(parsed));
}

std::unique_ptr<kv::HostBase> MakeHost(const kv::HostOptions& options, kv::KeyStream keys) {
  if (options.headless) return std::make_unique<kv::HeadlessHost>(options, std::move(keys));
#ifdef KAVRUN2_WINDOW
  return kv::MakeSdlHost(options, std::move(keys));
#else
  Fail("cannot open a window: this build has none; use --headless");
  return nullptr;
#endif
}

int Run(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = kv::ParseHostOptions(args);
  if (const auto* error = std::get_if<kv::OptionsError>(&parsed)) {
    Fail(error->message);
    std::fputs(kv::HostUsage().c_str(), stderr);
    return kExitBadStart;
  }
  const kv::HostOptions& options = std::get<kv::HostOptions>(parsed);
  if (options.help) {
    std::fputs(kv::HostUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts("kavrun2 " KAVRUN2_VERSION);
    return 0;
  }

  std::optional<kv::KeyStream> keys = ReplayKeys(options);
  if (!keys) return kExitBadStart;

  std::unique_ptr<kv::HostBase> host;
  try {
    host = MakeHost(options, std::move(*keys));
  } catch (const std::exception& error) {
    Fail(error.what());
    return kExitBadStart;
  }
  if (host == nullptr) return kExitBadStart;

  int status = kExitFailed;
  try {
    status = kv::RunProgram(*host);
  } catch (const std::exception& error) {
    // Still leave the screenshot and transcript behind: they show where it went wrong.
    Fail(std::string("internal error: ") + error.what());
  }
  const bool finished = host->Finish();
  host.reset();
  return finished ? status : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    Fail(std::string("internal error: ") + error.what());
    return kExitFailed;
  }
}
#endif
