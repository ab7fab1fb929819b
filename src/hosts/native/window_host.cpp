#include "hosts/native/window_host.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "hosts/common/host_failure.h"
#include "hosts/common/own_executable.h"

namespace kv {

namespace {

// Installed it lies in lib/kavrun2/hosts/ beside bin/; in the build tree beside the executable.
constexpr char kModuleName[] = "kavrun2-window.so";
constexpr char kInstalledFolder[] = "../lib/kavrun2/hosts";

HostFailure CannotOpen(const std::string& why) {
  return HostFailure("cannot open a window: " + why + "; use --headless");
}

std::vector<std::filesystem::path> ModuleCandidates() {
  const std::filesystem::path exe = OwnExecutable();
  if (exe.empty()) return {};
  const std::filesystem::path folder = exe.parent_path();
  return {folder / kModuleName, folder / kInstalledFolder / kModuleName};
}

}  // namespace

// The keys are taken by value, as a sink: the module's host moves them in.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
std::unique_ptr<HostBase> MakeWindowHost(const HostOptions& options, KeyStream replay_keys) {
  std::string why = "the window module " + std::string(kModuleName) + " is not installed";
  for (const std::filesystem::path& path : ModuleCandidates()) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) continue;
    // Kept loaded for the rest of the process: the host's code lives in it.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* reason = dlerror();
      why = "cannot load " + path.string() + " (" + (reason != nullptr ? reason : "?") + ")";
      break;
    }
    void* entry = dlsym(module, kWindowModuleEntry);
    if (entry == nullptr) {
      why = path.string() + " is no window module";
      break;
    }
    return std::unique_ptr<HostBase>(
        reinterpret_cast<WindowModuleEntry>(entry)(options, replay_keys));
  }
  throw CannotOpen(why);
}

}  // namespace kv
