#pragma once

#include <stdexcept>
#include <string>

namespace kv {

// The one way a host reports that it cannot go on: a one-line message (without the program's
// name) and the exit status the run ends with. main prints it as "kavrun2: MESSAGE".
class HostFailure : public std::runtime_error {
 public:
  // Anything wrong before or outside the program: the options, a replay script, a window that
  // cannot open.
  static constexpr int kBadStart = 2;
  // A file the run was to leave behind (screenshot, transcript, record) that cannot be opened or
  // written: the options were right, the run's result is what is missing.
  static constexpr int kOutputFailed = 1;

  explicit HostFailure(const std::string& message, int exit_status = kBadStart)
      : std::runtime_error(message), exit_status_(exit_status) {}
  int ExitStatus() const { return exit_status_; }

 private:
  int exit_status_;
};

// Prints a failure on standard error in the one shape every host and main use.
void ReportHostFailure(const std::string& message);

}  // namespace kv
