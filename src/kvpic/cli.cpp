/*
 * Turns an argument list into one picture command and an exit status. RunKvpic reads the general
 * options, looks the command's name up in kCommands, lets Parse check the rest against that entry,
 * and hands the result to Run, which calls the conversion. Problems travel as exceptions and are
 * turned into text and a status only in RunKvpic: a UsageError gives 2, other standard exceptions
 * give 1. Parse has to come before Run, because Run indexes the file names without checking how
 * many there are.
 */
#include "kvpic/cli.h"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "hosts/common/command_line.h"
#include "kvpic/commands.h"
#include "kvpic/failure.h"
#include "kvpic/info.h"
#include "kvpic/png_codec.h"
#include "kvpic/thumbnail.h"

namespace kv::kvpic {

namespace {

// One row of the command table. The name is matched exactly, with no abbreviations, and operands
// is the exact number of file names that Parse accepts and Run relies on.
struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view help;
  std::size_t operands;
};

// The row order is the order of the usage and help texts. A new row also needs a branch in Run, or
// the command would be accepted and exit with 0 having done nothing. It needs a branch in
// OptionsOf too if it takes more than --help.
constexpr std::array<Command, 6> kCommands = {{
    {"info", "kvpic info FILE",
     "  Describes a partial picture, a plane file, a full-screen set (by its base\n"
     "  name) or a palette file: its header fields, picture size, and whether the\n"
     "  program would load it and if not why. PNG and PCX files are described too.\n",
     1},
    {"png", "kvpic png [--scale N] [--aspect | --4x3] IN OUT.png",
     "  Converts a partial picture, or a full-screen set named by its base name or\n"
     "  its .plt file, to an 8-bit indexed PNG with the 16 EGA colours as its\n"
     "  palette.\n"
     "  --scale N   repeat each pixel N times across and down (1 to 16)\n"
     "  --aspect    stretch the rows by 48 / 35 to show 4 : 3 as the EGA monitor did\n"
     "  --4x3       the web page's 4 : 3 screenshot: each pixel two wide, the rows\n"
     "              stretched as by --aspect (a set becomes 1280 x 960), a pHYs chunk\n"
     "              of 1 : 1; with neither --scale nor --aspect\n",
     2},
    {"spn", "kvpic spn IN OUT.spn",
     "  Converts a PNG or PCX to a partial picture, byte for byte as the program's\n"
     "  region save writes one of that size; each pixel becomes the nearest EGA\n"
     "  colour. The program cannot save a single row, a picture larger than its\n"
     "  638 x 348 canvas, or one whose buffer would exceed 30000 words, and neither\n"
     "  can kvpic.\n",
     2},
    {"full", "kvpic full IN BASE",
     "  Converts a 640 x 350 PNG or PCX to the full-screen set BASE.0 to BASE.3 and\n"
     "  BASE.plt, as the program's full-screen save writes them: all five files or\n"
     "  none.\n",
     2},
    {"pcx", "kvpic pcx IN OUT.pcx",
     "  Converts a partial picture or a full-screen set (as for png) to a 16-colour\n"
     "  PCX of four planes with the EGA palette in its header.\n",
     2},
    {"thumbnail", "kvpic thumbnail -s SIZE IN OUT.png",
     "  Draws a partial picture, a plane file or a full-screen set as a file\n"
     "  manager's thumbnail: an RGB PNG at 4 : 3, scaled down to SIZE pixels on its\n"
     "  longer side. A plane file shows the whole set where the set's other files\n"
     "  are beside it, else its own plane in black and white.\n"
     "  -s, --size SIZE   the longest side, 1 to 4096\n",
     2},
}};

constexpr std::string_view kGeneralUsage =
    "kvpic -h | --help | kvpic COMMAND --help | kvpic -V | --version";

std::string Usage() {
  std::string text;
  for (const Command& command : kCommands) {
    // The text is empty only for the first command, so only that line gets the "Usage: " label;
    // the later ones get seven spaces, the label's width, and line up under it.
    text += (text.empty() ? "Usage: " : "       ") + std::string(command.usage) + "\n";
  }
  return text + "       " + std::string(kGeneralUsage) + "\n";
}

std::string Help() {
  std::string text = "kvpic converts the picture files of KAVRUN2 to and from PNG and PCX.\n\n";
  text += Usage() + "\n";
  for (const Command& command : kCommands) {
    // Each help text already ends its last line, so this newline leaves a blank line between
    // commands.
    text += std::string(command.usage) + "\n" + std::string(command.help) + "\n";
  }
  return text +
         "A file named - is standard input, and standard output for png, spn and pcx.\n"
         "Long options may be abbreviated where that is unique; --opt=VALUE is\n"
         "--opt VALUE, and options may follow the files.\n"
         "Exit status: 0 success, 1 failure (one line on standard error:\n"
         "kvpic: NAME: reason), 2 wrong usage. No command leaves a half-written file\n"
         "behind.\n";
}

std::string Version() {
  // The two macros must expand to string literals, since they are joined to their neighbours at
  // compile time.
  return "kvpic " KAVRUN2_VERSION "\n" KAVRUN2_COPYRIGHT "\nLicense: MIT.\n";
}

// Wrong usage: one line saying what is wrong, then where the help is.
class UsageError : public std::exception {
 public:
  explicit UsageError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// The defaults stand for options not given. A size of 0 can mean "missing" because
// ParseWholeNumber returns nothing below 1. The scale has no such spare value, so scale_given
// tells an explicit --scale 1 from the default, and --4x3 refuses even that.
struct Arguments {
  std::vector<std::string> operands;
  int scale = 1;
  bool aspect = false;
  bool scale_given = false;
  bool four_by_three = false;
  int size = 0;
  bool help = false;
};

// The value of an option that takes a whole number from 1 to max, written in decimal digits.
int ParseWholeNumber(std::string_view option, std::string_view text, int max) {
  // No more digits than max itself has are accepted, which also keeps std::stoi within int. With a
  // max of 16, "07" gives 7, but "007" is refused for its length.
  const std::size_t max_digits = std::to_string(max).size();
  const bool digits =
      !text.empty() && text.size() <= max_digits &&
      std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  // Empty, overlong or non-digit text becomes 0, which is below the range, so the one check below
  // reports these cases and numbers out of range alike. A sign counts as a non-digit: "+5" is
  // refused.
  const int value = digits ? std::stoi(std::string(text)) : 0;
  if (value < 1 || value > max) {
    throw UsageError(std::string(option) + " takes a whole number from 1 to " +
                     std::to_string(max) + ", not \"" + std::string(text) + "\"");
  }
  return value;
}

// Options with a one-letter form use that letter as their id. The long-only ones count up from
// 256, above any single-byte character, so the two groups cannot collide.
enum OptionId : int {
  kHelp = 'h',
  kVersion = 'V',
  kSize = 's',
  kScale = 256,
  kAspect,
  kFourByThree,
};

constexpr CommandOption kGeneralOptions[] = {{"help", kHelp}, {"version", kVersion}};
constexpr CommandOption kPlainOptions[] = {{"help", kHelp}};
// The third field marks the options that take a value; Parse reads option.value for those only.
constexpr CommandOption kPngOptions[] = {
    {"help", kHelp}, {"scale", kScale, true}, {"aspect", kAspect}, {"4x3", kFourByThree}};
constexpr CommandOption kThumbnailOptions[] = {{"help", kHelp}, {"size", kSize, true}};

// The returned span refers to arrays with static storage, so it stays valid after the call.
std::span<const CommandOption> OptionsOf(const Command& command) {
  if (command.name == "png") return kPngOptions;
  if (command.name == "thumbnail") return kThumbnailOptions;
  return kPlainOptions;
}

// The command line after the command's name.
Arguments Parse(const Command& command, const std::vector<std::string>& args) {
  // Options are all collected first and their combinations judged afterwards, so their order does
  // not matter: "--4x3 --scale 2" and "--scale 2 --4x3" are both refused. If an option is
  // repeated, the last value stands.
  auto read = ReadCommandLine(args, OptionsOf(command));
  if (const auto* error = std::get_if<CommandLineError>(&read)) throw UsageError(error->message);
  // This refers into read, which must therefore outlive it; the operands are copied into the
  // result.
  const CommandLine& line = std::get<CommandLine>(read);
  Arguments parsed;
  parsed.operands = line.operands;
  for (const GivenOption& option : line.options) {
    switch (option.id) {
      case kHelp: parsed.help = true; break;
      case kAspect: parsed.aspect = true; break;
      case kFourByThree: parsed.four_by_three = true; break;
      case kScale:
        parsed.scale = ParseWholeNumber("--scale", option.value, kMaxScale);
        parsed.scale_given = true;
        break;
      case kSize: parsed.size = ParseWholeNumber("-s", option.value, kMaxThumbnailSize); break;
      default: break;
    }
  }
  // The 4 : 3 picture has a size of its own, the page's.
  if (parsed.four_by_three && (parsed.scale_given || parsed.aspect)) {
    throw UsageError("--4x3 takes neither --scale nor --aspect");
  }
  // With --help the missing size and the file count are excused, so "thumbnail --help" works
  // alone. A malformed value, or --4x3 with --scale, is still an error.
  if (!parsed.help && command.name == "thumbnail" && parsed.size == 0) {
    throw UsageError("thumbnail needs -s SIZE");
  }
  if (!parsed.help && parsed.operands.size() != command.operands) {
    throw UsageError(std::string(command.name) + " takes " +
                     (command.operands == 1 ? "one file" : "two files") + ", not " +
                     std::to_string(parsed.operands.size()));
  }
  return parsed;
}

// The names are distinct, so at most one branch runs. The second file name exists only for
// commands whose table row has two operands, which is why info touches files[0] alone.
void Run(const Command& command, const Arguments& args, std::ostream& out) {
  const std::vector<std::string>& files = args.operands;
  // This stands outside the try, so running out of memory here is reported by RunKvpic without a
  // file name.
  if (command.name == "info") DescribeFile(files[0], out);
  try {
    if (command.name == "png") {
      ConvertToPng(files[0], files[1], args.scale, args.aspect, args.four_by_three, out);
    }
    if (command.name == "spn") ConvertToPartialPicture(files[0], files[1], out);
    if (command.name == "full") ConvertToFullSet(files[0], files[1]);
    if (command.name == "pcx") ConvertToPcx(files[0], files[1], out);
    if (command.name == "thumbnail") WriteThumbnail(files[0], files[1], args.size);
  } catch (const std::bad_alloc&) {
    // The input file is named because its contents decide how much memory is needed; the line
    // printed becomes "kvpic: NAME: out of memory".
    throw Failure(files[0], "out of memory");
  }
}

}  // namespace

int RunKvpic(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    // The general options stand before the command; what follows it is the command's.
    auto read = ReadCommandLine(args, kGeneralOptions, true);
    if (const auto* error = std::get_if<CommandLineError>(&read)) throw UsageError(error->message);
    const CommandLine& line = std::get<CommandLine>(read);
    for (const GivenOption& option : line.options) {
      if (option.id == kHelp) {
        out << Help();
        return kExitSuccess;
      }
    }
    // Help has already returned above, so an option left here can only be the version. Help
    // therefore wins in either order: "-V -h" prints the help.
    if (!line.options.empty()) {
      out << Version();
      return kExitSuccess;
    }
    if (line.operands.empty()) throw UsageError("no command given");
    // The first operand is the command's name; Parse gets the operands after it, options included.
    const std::string& name = line.operands[0];
    const auto command = std::find_if(kCommands.begin(), kCommands.end(),
                                      [&name](const Command& c) { return c.name == name; });
    if (command == kCommands.end()) throw UsageError("unknown command '" + name + "'");
    const Arguments parsed =
        Parse(*command, std::vector<std::string>(line.operands.begin() + 1, line.operands.end()));
    if (parsed.help) {
      out << "Usage: " << command->usage << "\n" << command->help;
      return kExitSuccess;
    }
    Run(*command, parsed, out);
    out.flush();
    return kExitSuccess;
  } catch (const UsageError& error) {
    // UsageError and Failure both derive from std::exception, so their handlers must come before
    // the general one. This handler returns its own status, while the others fall through to the
    // failure status at the end.
    err << "kvpic: " << error.what() << "\n" << TryHelpLine("kvpic") << "\n";
    return kExitUsage;
  } catch (const Failure& failure) {
    err << "kvpic: " << failure.what() << "\n";
  } catch (const std::bad_alloc&) {
    err << "kvpic: out of memory\n";
  } catch (const std::exception& error) {
    err << "kvpic: " << error.what() << "\n";
  }
  return kExitFailure;
}

}  // namespace kv::kvpic
