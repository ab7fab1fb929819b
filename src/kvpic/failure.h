#pragma once

#include <stdexcept>

namespace kv::kvpic {

// A command that cannot be done; its text is the line printed after "kvpic: ".
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kv::kvpic
