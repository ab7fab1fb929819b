#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv {

// One option a command line may hold, as getopt_long knows it.
struct CommandOption {
  std::string_view name;  // the long name, without "--"
  int id = 0;             // a short option's letter, or a number from 256 for a long-only one
  bool takes_value = false;
};

struct GivenOption {
  int id = 0;
  std::string value;  // empty for an option that takes none
};

struct CommandLine {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;
};

struct CommandLineError {
  std::string message;  // one line, GNU's wording, without the program's name
};

// Reads args (the program's name left out) as the C library's getopt_long reads them: unique
// abbreviations of the long names, "--name=value", short options clustered, "--" ending the
// options. Options may follow operands unless stop_at_operand, which leaves everything from the
// first operand on as operands (for a command word and its own options). The library's state is
// reset first, so that it may be called any number of times in one process.
std::variant<CommandLine, CommandLineError> ReadCommandLine(const std::vector<std::string>& args,
                                                            std::span<const CommandOption> options,
                                                            bool stop_at_operand = false);

// The line that follows a usage error: "Try 'COMMAND --help' for more information."
std::string TryHelpLine(std::string_view command);

}  // namespace kv
