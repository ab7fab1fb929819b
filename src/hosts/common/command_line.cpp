#include "hosts/common/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <initializer_list>

namespace kv {

namespace {

constexpr int kFirstLongOnly = 256;

bool IsShort(const CommandOption& option) { return option.id > 0 && option.id < kFirstLongOnly; }

const CommandOption* WithId(std::span<const CommandOption> options, int id) {
  const auto found = std::find_if(options.begin(), options.end(),
                                  [id](const CommandOption& option) { return option.id == id; });
  return found == options.end() ? nullptr : &*found;
}

// The pieces one after the other. (GCC 12 warns of an overlap that cannot happen in a chain of
// operator+ that starts with a literal.)
std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text.append(piece);
  return text;
}

std::string Quoted(std::string_view prefix, std::string_view text) {
  return Joined({"'", prefix, text, "'"});
}

// The library was told to stay silent; its verdict is worded here as it would have put it.
// given is the argument it stopped at, when that was a long option.
std::string LongOptionError(std::span<const CommandOption> options, std::string_view given) {
  std::string_view name = given.substr(2);
  name = name.substr(0, name.find('='));
  std::vector<std::string_view> candidates;
  for (const CommandOption& option : options) {
    if (option.name.starts_with(name)) candidates.push_back(option.name);
  }
  if (candidates.size() < 2) return Joined({"unrecognized option ", Quoted("", given)});
  std::string message = Joined({"option ", Quoted("--", name), " is ambiguous; possibilities:"});
  for (const std::string_view candidate : candidates) {
    message.append(" ").append(Quoted("--", candidate));
  }
  return message;
}

}  // namespace

std::variant<CommandLine, CommandLineError> ReadCommandLine(const std::vector<std::string>& args,
                                                            std::span<const CommandOption> options,
                                                            bool stop_at_operand) {
  std::string short_options = stop_at_operand ? "+:" : ":";
  std::vector<std::string> long_names;
  long_names.reserve(options.size());
  for (const CommandOption& option : options) {
    long_names.emplace_back(option.name);
    if (IsShort(option)) {
      short_options += static_cast<char>(option.id);
      if (option.takes_value) short_options += ':';
    }
  }
  std::vector<option> table;
  table.reserve(options.size() + 1);
  for (std::size_t i = 0; i < options.size(); ++i) {
    table.push_back({long_names[i].c_str(),
                     options[i].takes_value ? required_argument : no_argument, nullptr,
                     options[i].id});
  }
  table.push_back({nullptr, 0, nullptr, 0});

  // getopt_long moves the pointers of argv about (operands after the options), never the text.
  std::vector<std::string> texts;
  texts.reserve(args.size() + 1);
  texts.emplace_back("command");  // the library names it only in messages, and prints none
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(texts.size());

  // 0 starts the library afresh, forgetting where an earlier call stopped.
  optind = 0;
  opterr = 0;
  CommandLine line;
  for (;;) {
    const int got = getopt_long(argc, argv.data(), short_options.c_str(), table.data(), nullptr);
    if (got == -1) break;
    const std::string_view last = argv[static_cast<std::size_t>(optind - 1)];
    const bool long_form = last.starts_with("--");
    if (got == ':') {
      const CommandOption* option = WithId(options, optopt);
      if (option != nullptr && long_form) {
        return CommandLineError{
            Joined({"option ", Quoted("--", option->name), " requires an argument"})};
      }
      const char letter = static_cast<char>(optopt);
      return CommandLineError{
          Joined({"option requires an argument -- ", Quoted("", std::string_view(&letter, 1))})};
    }
    if (got == '?') {
      if (optopt == 0) return CommandLineError{LongOptionError(options, last)};
      // A known option refused: only a long one given a value it does not take.
      if (const CommandOption* option = WithId(options, optopt)) {
        return CommandLineError{
            Joined({"option ", Quoted("--", option->name), " doesn't allow an argument"})};
      }
      const char letter = static_cast<char>(optopt);
      return CommandLineError{
          Joined({"invalid option -- ", Quoted("", std::string_view(&letter, 1))})};
    }
    const CommandOption* option = WithId(options, got);
    line.options.push_back(
        {got, option != nullptr && option->takes_value ? std::string(optarg) : std::string()});
  }
  for (int i = optind; i < argc; ++i) line.operands.emplace_back(argv[static_cast<std::size_t>(i)]);
  return line;
}

std::string TryHelpLine(std::string_view command) {
  return "Try '" + std::string(command) + " --help' for more information.";
}

}  // namespace kv
