#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "kvpic/picture.h"
#include "kvpic/program_pictures.h"

// The converting commands of kvpic. Each throws Failure, having written nothing, when it cannot
// be done.
namespace kv::kvpic {

// The full-screen set a name stands for: its ".plt" file, or its base name where no file of that
// name exists but the palette file does. nullopt when it names no set.
std::optional<SetNames> SetNamed(const std::string& name);

// What png and pcx take: a partial picture, or a full-screen set, as the program would load it.
Picture ReadProgramPicture(const std::string& in);
// What spn and full take: a PNG or a PCX.
Picture ReadImage(const std::string& in, const SizeCheck& check);

// "-" reads standard input and, for one output file, writes standard output. four_by_three
// writes the web page's 4 : 3 screenshot instead of scale and aspect.
void ConvertToPng(const std::string& in, const std::string& out, int scale, bool aspect,
                  bool four_by_three, std::ostream& standard_output);
void ConvertToPartialPicture(const std::string& in, const std::string& out,
                             std::ostream& standard_output);
void ConvertToFullSet(const std::string& in, const std::string& base);
void ConvertToPcx(const std::string& in, const std::string& out, std::ostream& standard_output);

}  // namespace kv::kvpic
