#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv {

struct ReplayError {
  int line = 0;  // 1-based line of the script
  std::string message;
};

// The keys a replay script types, in order, as the program's key texts (host.h).
std::variant<std::vector<std::string>, ReplayError> ParseReplay(std::string_view utf8_script);

}  // namespace kv
