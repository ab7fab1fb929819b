/*
 * Carries out the conversions: each command reads a whole picture, encodes it in memory and only
 * then writes. ReadProgramPicture serves png and pcx, taking the program's own formats; ReadImage
 * serves spn and full, taking PNG or PCX and a size check from the caller. As the write comes
 * last, a failed read or encoding leaves the output untouched.
 */
#include "kvpic/commands.h"

#include <array>
#include <vector>

#include "formats/full_set.h"
#include "formats/partial_picture.h"
#include "kvpic/failure.h"
#include "kvpic/files.h"
#include "kvpic/pcx.h"
#include "kvpic/png_codec.h"

namespace kv::kvpic {

namespace {

// A name that is nothing but the extension does not count. The answer only decides whether an
// error message gets a hint.
bool IsPlaneName(const std::string& name) {
  for (std::string_view extension : kPlaneExtensions) {
    if (name.size() > extension.size() && name.ends_with(extension)) return true;
  }
  return false;
}

}  // namespace

std::optional<SetNames> SetNamed(const std::string& name) {
  if (name == kStandardStream) return std::nullopt;
  // A palette name is taken as a set without looking at the disk, and is kept as given so that its
  // case survives.
  if (IsPaletteName(name)) return NamesOfSet(BaseOfPaletteName(name), name);
  // An existing file wins over a set: with both PIC and PIC.plt present, PIC means the file. A
  // folder called PIC does not hide the set.
  if (IsFile(name)) return std::nullopt;
  // Sets made on DOS disks have upper-case names.
  for (const char* extension : {".plt", ".PLT"}) {
    if (IsFile(name + extension)) return NamesOfSet(name, name + extension);
  }
  return std::nullopt;
}

Picture ReadProgramPicture(const std::string& in) {
  if (const std::optional<SetNames> set = SetNamed(in)) {
    SetLoad load = ReadFullSet(*set);
    if (!load.failure.empty()) throw Failure(load.failure + ", so the set does not load");
    // The move is needed because a member of a local variable would otherwise be copied.
    return std::move(load.picture);
  }
  // The partial load reads no more of a file than a memory image can hold, however long it is.
  const FileStart file = ReadInputStart(in, kMaxInputBytes);
  // Tested before the partial load, so that the user is told the file's real format, not why it
  // fails as a partial picture.
  if (IsPng(file.bytes) || ReadPcxHeader(file.bytes)) {
    throw Failure(in, std::string(IsPng(file.bytes) ? "a PNG" : "a PCX") +
                          ", not a partial picture or a full-screen set");
  }
  const PartialPicture load = ReadPartialPicture(file.bytes);
  if (!load.refusal.empty()) {
    std::string message = "would not load as a partial picture: " + load.refusal;
    if (IsPlaneName(in)) message += " (name a full-screen set by its base name or .plt file)";
    throw Failure(in, message);
  }
  return PlacedPicture(load);
}

Picture ReadImage(const std::string& in, const SizeCheck& check) {
  const std::vector<std::uint8_t> file = ReadInputFile(in);
  const bool png = IsPng(file);
  if (!png && !ReadPcxHeader(file)) throw Failure(in, "not a PNG or PCX file");
  try {
    return png ? ReadPng(file, check) : DecodePcx(file, check);
  } catch (const Failure& failure) {
    // Decoders and size checks throw a bare reason; the file's name is put in front here.
    throw Failure(in, failure.what());
  }
}

void ConvertToPng(const std::string& in, const std::string& out, int scale, bool aspect,
                  bool four_by_three, std::ostream& standard_output) {
  const Picture picture = ReadProgramPicture(in);
  std::vector<std::uint8_t> png;
  try {
    png = four_by_three ? EncodeFourByThreePng(picture) : EncodePng(picture, scale, aspect);
  } catch (const Failure& failure) {
    // The input has been read by now, so the failure is put down to the output file.
    throw Failure(out, failure.what());
  }
  WriteOutput(out, png, standard_output);
}

void ConvertToPartialPicture(const std::string& in, const std::string& out,
                             std::ostream& standard_output) {
  const Picture picture = ReadImage(in, [](int width, int height) {
    const std::string refusal = RegionSaveRefusal(width, height);
    if (!refusal.empty()) throw Failure(refusal);
  });
  WriteOutput(out, PartialPictureFile(picture), standard_output);
}

void ConvertToFullSet(const std::string& in, const std::string& base) {
  // Refused before the input is read.
  if (base == kStandardStream) {
    throw Failure(base, "a full-screen set is five files and needs a base name");
  }
  const Picture picture = ReadImage(in, [](int width, int height) {
    const std::string refusal = FullSetRefusal(width, height);
    if (!refusal.empty()) throw Failure(refusal);
  });
  // The entries of files view these bytes, so contents must live until the write returns.
  const std::array<std::vector<std::uint8_t>, kSetFiles> contents = FullSetFiles(picture);
  const SetNames names = NamesOfSet(base, base + std::string(kPaletteExtension));
  std::array<OutputFile, 5> files;
  // Planes take entries 0 to 3 and the palette entry 4, matching the order of contents.
  for (std::size_t k = 0; k < 4; ++k) files[k] = {names.planes[k], contents[k]};
  files[4] = {names.palette, contents[4]};
  WriteOutputFiles(files, base);
}

void ConvertToPcx(const std::string& in, const std::string& out, std::ostream& standard_output) {
  WriteOutput(out, EncodePcx(ReadProgramPicture(in)), standard_output);
}

}  // namespace kv::kvpic
