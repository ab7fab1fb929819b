#include "kvpic/cli.h"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

#include "kvpic/commands.h"
#include "kvpic/failure.h"
#include "kvpic/info.h"
#include "kvpic/png_codec.h"
#include "kvpic/thumbnail.h"

namespace kv::kvpic {

namespace {

struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view help;
  std::size_t operands;
};

constexpr std::array<Command, 6> kCommands = {{
    {"info", "kvpic info FILE",
     "  Describes a partial picture, a plane file, a full-screen set (by its base name) or a\n"
     "  palette file: its header fields, picture size, and whether the program would load it\n"
     "  and if not why. PNG and PCX files are described too.\n",
     1},
    {"png", "kvpic png [--scale N] [--aspect | --4x3] IN OUT.png",
     "  Converts a partial picture, or a full-screen set named by its base name or its .plt\n"
     "  file, to an 8-bit indexed PNG with the 16 EGA colours as its palette.\n"
     "  --scale N   repeat each pixel N times across and down (1 to 16)\n"
     "  --aspect    stretch the rows by 48 / 35 to show 4 : 3 as the EGA monitor did\n"
     "  --4x3       the web page's 4 : 3 screenshot: each pixel two wide, the rows\n"
     "              stretched as by --aspect (a set becomes 1280 x 960), a pHYs chunk\n"
     "              of 1 : 1; with neither --scale nor --aspect\n",
     2},
    {"spn", "kvpic spn IN OUT.spn",
     "  Converts a PNG or PCX to a partial picture, byte for byte as the program's region save\n"
     "  writes one of that size; each pixel becomes the nearest EGA colour. The program cannot\n"
     "  save a single row, a picture larger than its 638 x 348 canvas, or one whose buffer\n"
     "  would exceed 30000 words, and neither can kvpic.\n",
     2},
    {"full", "kvpic full IN BASE",
     "  Converts a 640 x 350 PNG or PCX to the full-screen set BASE.0 to BASE.3 and BASE.plt,\n"
     "  as the program's full-screen save writes them: all five files or none.\n",
     2},
    {"pcx", "kvpic pcx IN OUT.pcx",
     "  Converts a partial picture or a full-screen set (as for png) to a 16-colour PCX of four\n"
     "  planes with the EGA palette in its header.\n",
     2},
    {"thumbnail", "kvpic thumbnail -s SIZE IN OUT.png",
     "  Draws a partial picture, a plane file or a full-screen set as a file manager's\n"
     "  thumbnail: an RGB PNG at 4 : 3, scaled down to SIZE pixels on its longer side. A plane\n"
     "  file shows the whole set where the set's other files are beside it, else its own plane\n"
     "  in black and white.\n"
     "  -s SIZE     the longest side, 1 to 4096\n",
     2},
}};

constexpr std::string_view kGeneralUsage = "kvpic --help | kvpic COMMAND --help | kvpic --version";

std::string Usage() {
  std::string text;
  for (const Command& command : kCommands) {
    text += (text.empty() ? "usage: " : "       ") + std::string(command.usage) + "\n";
  }
  return text + "       " + std::string(kGeneralUsage) + "\n";
}

std::string Help() {
  std::string text = "kvpic converts the picture files of KAVRUN2 to and from PNG and PCX.\n\n";
  text += Usage() + "\n";
  for (const Command& command : kCommands) {
    text += std::string(command.usage) + "\n" + std::string(command.help) + "\n";
  }
  return text +
         "A file named - is standard input, and standard output for png, spn and pcx.\n"
         "Exit status: 0 success, 1 failure (one line on standard error: kvpic: NAME: reason),\n"
         "2 wrong usage. No command leaves a half-written file behind.\n";
}

// Wrong usage: the fault and the usage, on the error stream.
class UsageError : public std::exception {
 public:
  explicit UsageError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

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
  const std::size_t max_digits = std::to_string(max).size();
  const bool digits =
      !text.empty() && text.size() <= max_digits &&
      std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  const int value = digits ? std::stoi(std::string(text)) : 0;
  if (value < 1 || value > max) {
    throw UsageError(std::string(option) + " takes a whole number from 1 to " +
                     std::to_string(max) + ", not \"" + std::string(text) + "\"");
  }
  return value;
}

int ParseScale(std::string_view text) { return ParseWholeNumber("--scale", text, kMaxScale); }
int ParseSize(std::string_view text) { return ParseWholeNumber("-s", text, kMaxThumbnailSize); }

Arguments Parse(const Command& command, const std::vector<std::string>& args) {
  Arguments parsed;
  bool options_done = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else if (command.name == "png" && arg == "--aspect") {
      parsed.aspect = true;
    } else if (command.name == "png" && arg == "--4x3") {
      parsed.four_by_three = true;
    } else if (command.name == "png" && arg == "--scale") {
      if (i + 1 == args.size()) throw UsageError("--scale needs a number");
      parsed.scale = ParseScale(args[++i]);
      parsed.scale_given = true;
    } else if (command.name == "png" && arg.starts_with("--scale=")) {
      parsed.scale = ParseScale(std::string_view(arg).substr(8));
      parsed.scale_given = true;
    } else if (command.name == "thumbnail" && arg == "-s") {
      if (i + 1 == args.size()) throw UsageError("-s needs a size");
      parsed.size = ParseSize(args[++i]);
    } else {
      throw UsageError("unknown option " + arg + " for " + std::string(command.name));
    }
  }
  // The 4 : 3 picture has a size of its own, the page's.
  if (parsed.four_by_three && (parsed.scale_given || parsed.aspect)) {
    throw UsageError("--4x3 takes neither --scale nor --aspect");
  }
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

void Run(const Command& command, const Arguments& args, std::ostream& out) {
  const std::vector<std::string>& files = args.operands;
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
    throw Failure(files[0], "out of memory");
  }
}

}  // namespace

int RunKvpic(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    if (args.empty()) throw UsageError("no command given");
    if (args[0] == "--help" || args[0] == "-h") {
      out << Help();
      return kExitSuccess;
    }
    if (args[0] == "--version") {
      out << "kvpic " KAVRUN2_VERSION "\n";
      return kExitSuccess;
    }
    const auto command = std::find_if(kCommands.begin(), kCommands.end(),
                                      [&args](const Command& c) { return c.name == args[0]; });
    if (command == kCommands.end()) throw UsageError("unknown command \"" + args[0] + "\"");
    const Arguments parsed = Parse(*command, args);
    if (parsed.help) {
      out << "usage: " << command->usage << "\n" << command->help;
      return kExitSuccess;
    }
    Run(*command, parsed, out);
    out.flush();
    return kExitSuccess;
  } catch (const UsageError& error) {
    err << "kvpic: " << error.what() << "\n" << Usage();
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
