#pragma once

#include <filesystem>

namespace kv {

// This program's own executable file, as the system names it; empty where the system does not
// say (the web page has no such file).
std::filesystem::path OwnExecutable();

}  // namespace kv
