#pragma once

#include <ostream>
#include <string>

namespace kv::kvpic {

// Describes a file of any kind kvpic knows: its kind, size, header fields, picture size, and
// whether the program would load it. Throws Failure when it cannot be read, and when it is no
// picture: a file that no load of the program takes, nor a PNG or PCX.
void DescribeFile(const std::string& name, std::ostream& out);

}  // namespace kv::kvpic
