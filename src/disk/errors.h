#pragma once

#include <stdexcept>
#include <string_view>

namespace kv {

// The program's numbered errors, with the numbers its error report and its callers know them by.
enum class ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kFileNotFound = 53,
  kDiskFull = 61,
  kBadFileName = 64,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The fixed message of an error, exactly as the report shows it.
std::string_view ErrorMessage(ErrorNumber number);

// A failure of the program: caught only where the program traps failures and at the top.
class ProgramError : public std::runtime_error {
 public:
  // operation names what failed, for the report's address.
  explicit ProgramError(ErrorNumber number, std::string_view operation = {});
  ErrorNumber Number() const { return number_; }
  std::string_view Operation() const { return operation_; }

 private:
  ErrorNumber number_;
  std::string_view operation_;  // always a literal
};

// Ctrl+Break typed while the program reads the keyboard.
class BreakRequest : public std::exception {
 public:
  const char* what() const noexcept override { return "*Break*"; }
};

// The host ends the run: the headless replay ran out, or the window was closed.
class HostStop : public std::exception {
 public:
  const char* what() const noexcept override { return "host stopped the run"; }
};

}  // namespace kv
