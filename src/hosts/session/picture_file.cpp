#include "hosts/session/picture_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "disk/disk.h"
#include "ega/cp437.h"
#include "formats/palette_file.h"
#include "formats/partial_picture.h"
#include "formats/plane_file.h"
#include "pc/screen.h"
#include "pc/text_number.h"

namespace kv {

namespace {

enum class Load { kNone, kPartial, kFull };

// The text in double quotes, built by appending: GCC 12 warns of an overlap that cannot happen
// where a literal begins a chain of operator+.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

// Extensions compare as DOS compares names, whatever their case.
Load LoadOf(std::string_view extension) {
  if (SameIgnoringCase(extension, kPartialPictureExtension)) return Load::kPartial;
  if (SameIgnoringCase(extension, kPaletteExtension)) return Load::kFull;
  for (const std::string_view plane : kPlaneExtensions) {
    if (SameIgnoringCase(extension, plane)) return Load::kFull;
  }
  return Load::kNone;
}

// The bytes a name is typed as, one code page 437 character a key, as a replay script types it;
// nullopt with the reason when a character has no key.
std::optional<std::string> TypedBytes(std::string_view name, std::string& reason) {
  std::string bytes;
  for (std::size_t at = 0; at < name.size();) {
    const Utf8Char decoded = DecodeUtf8(name, at);
    if (decoded.length == 0) {
      reason = "it is not UTF-8 text";
      return std::nullopt;
    }
    if (decoded.ch < 0x20 || decoded.ch == 0x7F) {
      reason = "it holds a control character";
      return std::nullopt;
    }
    const std::optional<std::uint8_t> code = UnicodeToCp437(decoded.ch);
    if (code && (*code < 0x20 || *code == 0x7F)) {
      // The disk takes such a byte for the control character, not for the symbol it shows.
      reason =
          Quoted(name.substr(at, decoded.length)) + " would reach the disk as a control character";
      return std::nullopt;
    }
    if (!code) {
      reason = Quoted(name.substr(at, decoded.length)) + " is no character of code page 437";
      return std::nullopt;
    }
    bytes += static_cast<char>(*code);
    at += decoded.length;
  }
  return bytes;
}

// Why the program would not read the typed name back as the file's name, or "" when it would:
// its line input keeps one item of a line, and a name goes through the PC's rules for paths.
std::string NameRefusal(std::string_view name, Load load) {
  std::string reason;
  const std::optional<std::string> bytes = TypedBytes(name, reason);
  if (!bytes) return reason;
  if (Cp437ToUtf8(*bytes) != name) return "the disk would look for another name";
  if (bytes->size() > kPromptLineLimit) {
    return "it is longer than the " + std::to_string(kPromptLineLimit) +
           " characters a typed line holds";
  }
  if (name.find(',') != std::string_view::npos) return "it holds a comma";
  if (name.starts_with('"')) return "it begins with a double quote";
  if (name.starts_with(' ') || name.ends_with(' ')) return "it begins or ends with a blank";
  if (name.find('{') != std::string_view::npos) return "it holds \"{\"";
  if (name.find('\\') != std::string_view::npos) {
    return "it holds \"\\\", which separates folders in a typed name";
  }
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) {
    return "it begins with a drive, " + Quoted(name.substr(0, 2));
  }
  if (load == Load::kFull && (name == "x" || name == "X")) {
    return Quoted(name) + " at the load's name question gives up loading";
  }
  // Whatever else the line input would read otherwise.
  if (LineItem(*bytes) != *bytes) return "the program's line input would not read it as it stands";
  return {};
}

}  // namespace

std::variant<PictureOpening, std::string> PlanPictureOpening(std::string_view path) {
  const std::filesystem::path whole{std::string(path)};
  const std::string file_name = whole.filename().string();
  const std::size_t dot = file_name.rfind('.');
  const Load load = dot == std::string::npos ? Load::kNone : LoadOf(file_name.substr(dot));
  if (load == Load::kNone) {
    return std::string(path) +
           ": the program loads pictures by names ending in .spn, .plt or .0 to .3";
  }
  // A partial load takes the name as typed, extension and all; a full load the base name.
  const std::string typed = load == Load::kPartial ? file_name : file_name.substr(0, dot);
  if (const std::string reason = NameRefusal(typed, load); !reason.empty()) {
    return std::string(path) + ": the program cannot read the name " + Quoted(typed) +
           " as typed: " + reason;
  }
  PictureOpening opening;
  opening.folder = whole.parent_path().string();
  opening.script = std::string(kSetUpAnswers) + std::string(kLoadAnswer);
  if (load == Load::kPartial) {
    opening.script += "p" + typed + "\n" + std::string(kCornerAnswers);
  } else {
    opening.script += "f" + typed + "\n";
  }
  return opening;
}

std::string PictureUnreadable(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) return "cannot read " + path + ": " + error.message();
  if (std::filesystem::is_directory(status)) return "cannot read " + path + ": it is a folder";
  // A FIFO or a device could keep the start waiting for ever, and no load reads one.
  if (!std::filesystem::is_regular_file(status)) {
    return "cannot read " + path + ": not a regular file";
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (file == nullptr) return "cannot read " + path + ": " + std::strerror(errno);
  return {};
}

}  // namespace kv
