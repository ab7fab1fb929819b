/*
 * Writes a failure to standard error behind the program's name.
 */
#include "hosts/common/host_failure.h"

#include <cstdio>

namespace kv {

void ReportHostFailure(const std::string& message) {
  std::fprintf(stderr, "kavrun2: %s\n", message.c_str());
}

}  // namespace kv
