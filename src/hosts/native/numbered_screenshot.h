#pragma once

#include <filesystem>
#include <string>

#include "ega/page.h"

namespace kv {

struct NumberedScreenshot {
  std::string name;   // the file's name in its folder, also when it could not be written
  std::string error;  // empty when it was written
};

// Writes the page as a screenshot named kavrun2-NNNN.png in the folder, numbered one past the
// highest such number there, so that the shots sort in the order they were taken. Never
// replaces a file. An empty folder is the current one.
NumberedScreenshot WriteNumberedScreenshot(const std::filesystem::path& folder,
                                           const Pixels& pixels);

}  // namespace kv
