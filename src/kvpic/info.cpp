/*
 * Decides from a file's name and first bytes what kind it is, then prints its size, its header
 * fields and whether it would load. DescribeFile is the way in: a name that is not a file may
 * stand for a full-screen set, and anything else is read once and handed to one describer. The
 * describers put the question to the format readers, whose empty failure text means success. A
 * describer that refuses a single file throws before its first line of output, so a refused file
 * leaves no half-written description.
 */
#include "kvpic/info.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

#include "formats/full_set.h"
#include "formats/memory_image.h"
#include "formats/partial_picture.h"
#include "kvpic/commands.h"
#include "kvpic/failure.h"
#include "kvpic/files.h"
#include "kvpic/pcx.h"
#include "kvpic/png_codec.h"
#include "kvpic/program_pictures.h"

namespace kv::kvpic {

namespace {

// The star takes the field width from digits, so a value is padded with zeros: 0xA0 with 4 digits
// gives 0x00A0.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string Size(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// An empty failure is how the readers report success; other text becomes the reason after "no".
std::string Verdict(const std::string& failure) {
  return failure.empty() ? "yes" : "no, " + failure;
}

std::string HeaderFields(const MemoryImageHeader& header) {
  return "marker " + Hex(header.marker, 2) + ", segment " + Hex(header.segment, 4) + ", offset " +
         Hex(header.offset, 4) + ", length " + std::to_string(header.length);
}

// Seven significant digits are kept for each number. The separator depends on text being empty, so
// a space stands between numbers but not before the first.
std::string Numbers(const PaletteNumbers& numbers) {
  std::string text;
  for (const float number : numbers) {
    char field[32];
    std::snprintf(field, sizeof field, "%s%.7G", text.empty() ? "" : " ",
                  static_cast<double>(number));
    text += field;
  }
  return text;
}

// What the memory-image readers do not look at but a reader of the file may want to know.
void DescribeOddities(const FileStart& file, const MemoryImageHeader& header, std::ostream& out) {
  if (header.marker != kMemoryImageMarker) {
    out << "  note: the marker is not 0xFD; the program reads the file all the same\n";
  }
  // The subtraction is unsigned, so callers must come here only with a file at least as long as
  // the header. With 120 bytes past the header and a stated length of 100, the note reports 20.
  const std::uint64_t data = file.size - kMemoryImageHeaderBytes;
  if (data > header.length) {
    out << "  note: " << data - header.length
        << " bytes after the data, which the program does not read\n";
  }
}

// The one line of a file that no load of the program takes.
[[noreturn]] void NoPicture(const std::string& name, const std::string& why) {
  throw Failure(name, "no picture the program loads (" + why + ")");
}

// The header is read here only to be shown; the picture's size and the refusal come from
// ReadPartialPicture. Both work on the bytes in memory, while the sizes printed come from
// file.size, which counts the whole file even when only its start was read.
void DescribePartialPicture(const std::string& name, const FileStart& file, std::ostream& out) {
  const std::optional<MemoryImageHeader> header = ReadMemoryImageHeader(file.bytes);
  const PartialPicture load = ReadPartialPicture(file.bytes);
  if (!load.refusal.empty()) NoPicture(name, "as a partial picture: " + load.refusal);
  out << name << ": partial picture, " << file.size << " bytes\n";
  if (header) out << "  header: " << HeaderFields(*header) << "\n";
  if (load.read) {
    out << "  picture: " << Size(load.width, load.height) << " pixels";
    if (load.block_bytes > 0) {
      out << ", block of " << load.block_bytes << " bytes, ";
      // The stated length may differ from the block either way. For a block of 8 bytes, a length
      // of 10 means 2 bytes of padding and a length of 6 means the last 2 are missing. Testing
      // first keeps the subtraction from going below zero.
      if (header->length >= load.block_bytes) {
        out << header->length - load.block_bytes << " bytes of padding";
      } else {
        out << "the last " << load.block_bytes - header->length
            << " not in the file (the load reads them as 0)";
      }
    }
    out << "\n";
  }
  out << "  loads: " << Verdict(load.refusal) << "\n";
  // The notes are left out when the header claims more data than follows it, since nothing can
  // then lie after the data.
  if (header && header->length <= file.size - kMemoryImageHeaderBytes) {
    DescribeOddities(file, *header, out);
  }
  // The comparison makes sense only for a size that region save accepts; for other sizes there is
  // no saved length to compare with.
  if (load.refusal.empty() && RegionSaveRefusal(load.width, load.height).empty()) {
    // CaptureBufferWords is given the width and height less one, and counts 16-bit words, so its
    // result is doubled to compare with a length in bytes.
    const auto saved = static_cast<long>(2 * CaptureBufferWords(load.width - 1, load.height - 1));
    if (saved != header->length) {
      out << "  note: region save writes " << saved << " data bytes for this size, not "
          << header->length << "\n";
    }
  }
}

// The plane number only labels the output; PlaneRefusal judges the bytes without it. The header is
// used unchecked once the failure is empty, so PlaneRefusal must go on refusing bytes that have no
// readable header.
void DescribePlaneFile(const std::string& name, int plane, const FileStart& file,
                       std::ostream& out) {
  const std::optional<MemoryImageHeader> header = ReadMemoryImageHeader(file.bytes);
  const std::string failure = PlaneRefusal(file.bytes);
  if (!failure.empty()) NoPicture(name, "as plane " + std::to_string(plane) + ": " + failure);
  out << name << ": plane file (plane " << plane << " of a full-screen set), " << file.size
      << " bytes\n";
  if (header) out << "  header: " << HeaderFields(*header) << "\n";
  out << "  loads: " << Verdict(failure);
  // A plane file may be shorter than the plane: the line then says how much of the plane it fills.
  if (failure.empty() && header->length < kPlaneBytes) {
    out << ", into the first " << header->length << " of the plane's " << kPlaneBytes << " bytes";
  }
  out << "\n";
  if (failure.empty()) DescribeOddities(file, *header, out);
}

// One line for each file of a set, read as far as the load reads it.
void DescribeSetFile(const std::string& name, bool palette, std::ostream& out) {
  std::string reason;
  // The limit depends on the kind of file, so bytes past what the load takes cannot change the
  // verdict, though the size printed is still that of the whole file.
  const std::optional<FileStart> file =
      TryReadFileStart(name, palette ? kPaletteReadBytes : kMemoryImageReadBytes, reason);
  out << "  " << name << ": ";
  // A missing or unreadable file gets its reason on its own line and does not throw, so the rest
  // of the set is still listed.
  if (!file) {
    out << reason << "\n";
    return;
  }
  if (palette) {
    const std::optional<PaletteNumbers> numbers = ReadPalette(file->bytes);
    out << "palette file, " << file->size << " bytes, "
        << (numbers ? "numbers " + Numbers(*numbers) : std::string(kPaletteRefusal)) << "\n";
    return;
  }
  out << "plane file, " << file->size << " bytes";
  // The header is shown even when the plane is refused, so that the reason after it can be
  // compared with the fields.
  if (const std::optional<MemoryImageHeader> header = ReadMemoryImageHeader(file->bytes)) {
    out << ", " << HeaderFields(*header);
  }
  const std::string failure = PlaneRefusal(file->bytes);
  if (!failure.empty()) out << " (" << failure << ")";
  out << "\n";
}

void DescribeSet(const SetNames& names, std::ostream& out) {
  out << names.base << ": full-screen set\n";
  DescribeSetFile(names.palette, true, out);
  for (const std::string& plane : names.planes) DescribeSetFile(plane, false, out);
  // The verdict on the set comes from a separate load of all its files, not from the lines above,
  // and the picture's size is known only when that load succeeds.
  const SetLoad load = ReadFullSet(names);
  if (load.failure.empty())
    out << "  picture: " << Size(load.picture.width, load.picture.height) << " pixels\n";
  out << "  loads: " << Verdict(load.failure) << "\n";
}

// The caller may have read far more than the load would, so the bytes are cut to the load's limit
// before parsing. The minimum is needed because asking a span for more bytes than it has is
// undefined.
void DescribePaletteFile(const std::string& name, const FileStart& file, std::ostream& out) {
  // The load reads no further into a palette file than this.
  const std::span<const std::uint8_t> read =
      std::span(file.bytes).first(std::min(file.bytes.size(), kPaletteReadBytes));
  const std::optional<PaletteNumbers> numbers = ReadPalette(read);
  if (!numbers) NoPicture(name, "as a palette file: " + std::string(kPaletteRefusal));
  out << name << ": palette file, " << file.size << " bytes\n";
  out << "  numbers: " << Numbers(*numbers) << "\n";
  out << "  loads: yes\n";
  // The first verdict covers the palette file alone. This one covers the set it belongs to, found
  // from the palette's own name, and may be "no" when a plane is missing or refused.
  const SetNames set = NamesOfSet(BaseOfPaletteName(name), name);
  out << "  set " << set.base << ": loads " << Verdict(ReadFullSet(set).failure) << "\n";
}

// Whether spn and full would take a picture of this size.
void DescribeConversions(int width, int height, std::ostream& out) {
  out << "  kvpic spn: " << Verdict(RegionSaveRefusal(width, height)) << "\n";
  out << "  kvpic full: " << Verdict(FullSetRefusal(width, height)) << "\n";
}

// Only the size is taken from the PNG and no pixel is decoded, so damage in the pixel data does
// not show here.
void DescribePng(const std::string& name, std::span<const std::uint8_t> file, std::ostream& out) {
  std::string reason;
  const auto size = PngSize(file, reason);
  if (!size) throw Failure(name, "a PNG file that cannot be read: " + reason);
  out << name << ": PNG picture, " << file.size() << " bytes, " << Size(size->first, size->second)
      << " pixels\n";
  DescribeConversions(size->first, size->second, out);
}

void DescribePcx(const std::string& name, const PcxHeader& header,
                 std::span<const std::uint8_t> file, std::ostream& out) {
  out << name << ": PCX picture, " << file.size() << " bytes, "
      << Size(header.Width(), header.Height()) << " pixels\n";
  out << "  header: version " << header.version << ", encoding " << header.encoding << ", "
      << header.planes << (header.planes == 1 ? " plane of " : " planes of ")
      << header.bits_per_pixel << (header.bits_per_pixel == 1 ? " bit, " : " bits, ")
      << header.bytes_per_line << " bytes a line, window " << header.x_min << "," << header.y_min
      << " to " << header.x_max << "," << header.y_max << "\n";
  // A window that ends before it starts has no usable size: x_min 10 with x_max 5 gives a width of
  // -4. The conversion checks are skipped for it, and DecodePcx refuses such a file.
  if (header.x_max >= header.x_min && header.y_max >= header.y_min) {
    DescribeConversions(header.Width(), header.Height(), out);
  }
}

// The position of the extension in the list is the plane's number, and -1 means the name is not a
// plane's. A name that is nothing but the extension does not count.
int PlaneOfName(const std::string& name) {
  for (std::size_t k = 0; k < kPlaneExtensions.size(); ++k) {
    const std::string_view extension = kPlaneExtensions[k];
    if (name.size() > extension.size() && name.ends_with(extension)) return static_cast<int>(k);
  }
  return -1;
}

}  // namespace

void DescribeFile(const std::string& name, std::ostream& out) {
  // A set is tried only when the name is not standard input, a palette file's name or an existing
  // file, so a real file wins over a set of the same name. If no set fits either, control falls
  // through to the read below, which reports the failure.
  if (name != kStandardStream && !IsPaletteName(name) && !IsFile(name)) {
    if (const std::optional<SetNames> set = SetNamed(name)) {
      DescribeSet(*set, out);
      return;
    }
  }
  // The program's own files are read by its loads as far as they need, however long the file;
  // only a PNG or PCX is read whole.
  const FileStart file = ReadInputStart(name, kMaxInputBytes);
  if (IsPaletteName(name)) {
    DescribePaletteFile(name, file, out);
    return;
  }
  // The marker is what the program writes; a file without it is still read as a memory image
  // unless it is plainly a picture of another kind.
  if (file.bytes.empty() || file.bytes[0] != kMemoryImageMarker) {
    // PNG is tested first and the PCX header only if that fails, so at most one of the two holds.
    // Both tests cope with an empty file.
    const bool png = IsPng(file.bytes);
    const std::optional<PcxHeader> pcx = png ? std::nullopt : ReadPcxHeader(file.bytes);
    if ((png || pcx) && !file.Whole()) throw Failure(name, TooLongReason());
    if (png) {
      DescribePng(name, file.bytes, out);
      return;
    }
    if (pcx) {
      DescribePcx(name, *pcx, file.bytes, out);
      return;
    }
  }
  // From here the name alone decides: a plane's extension selects the plane reader, and everything
  // else is tried as a partial picture, which throws if it is not one.
  const int plane = PlaneOfName(name);
  if (plane >= 0) {
    DescribePlaneFile(name, plane, file, out);
  } else {
    DescribePartialPicture(name, file, out);
  }
}

}  // namespace kv::kvpic
