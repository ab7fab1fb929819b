#pragma once

#include <ostream>
#include <string>

namespace kv::kvpic {

// Describes a file of any kind kvpic knows: its kind, size, header fields, picture size, and
// whether the program would load it and if not why. Throws Failure when it cannot be read.
void DescribeFile(const std::string& name, std::ostream& out);

}  // namespace kv::kvpic
