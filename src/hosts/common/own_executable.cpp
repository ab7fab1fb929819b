/*
 * Resolves Linux's link to the running executable, turning any failure into an empty path.
 */
#include "hosts/common/own_executable.h"

#include <system_error>

namespace kv {

std::filesystem::path OwnExecutable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

}  // namespace kv
