/*
 * Maps error numbers to their fixed texts and builds the exception that carries a number, with
 * that text as its what().
 */
#include "disk/errors.h"

#include <string>

namespace kv {

std::string_view ErrorMessage(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::kIllegalFunctionCall: return "Illegal function call";
    case ErrorNumber::kOverflow: return "Overflow";
    case ErrorNumber::kOutOfMemory: return "Out of memory";
    case ErrorNumber::kSubscriptOutOfRange: return "Subscript out of range";
    case ErrorNumber::kFileNotFound: return "File not found";
    case ErrorNumber::kDiskFull: return "Disk full";
    case ErrorNumber::kBadFileName: return "Bad file name";
    case ErrorNumber::kPathFileAccessError: return "Path/File access error";
    case ErrorNumber::kPathNotFound: return "Path not found";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an int.
  return "Unprintable error";
}

// operation is kept as a view, so its characters must outlive the exception.
ProgramError::ProgramError(ErrorNumber number, std::string_view operation)
    : std::runtime_error(std::string(ErrorMessage(number))),
      number_(number),
      operation_(operation) {}

}  // namespace kv
