#pragma once

#include <stdexcept>
#include <string>

namespace kv::kvpic {

// A command that cannot be done; its text is the line printed after "kvpic: ", which names the
// file and says why: "NAME: reason".
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  Failure(const std::string& name, const std::string& reason)
      : std::runtime_error(name + ": " + reason) {}
};

}  // namespace kv::kvpic
