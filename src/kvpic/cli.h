#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kv::kvpic {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Runs kvpic on its arguments (the program name left out) and returns the exit status: help and
// results go to out, the one-line failure and wrong usage to err.
int RunKvpic(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kv::kvpic
