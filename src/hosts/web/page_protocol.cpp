/*
 * Gives keys and program modes the numbers by which the web host and its page exchange them, and
 * writes the JavaScript module that tells the page those numbers. KeyCode turns a key into a
 * number and KeyOfCode turns a number back, but the second also takes plain Unicode characters,
 * which the first never produces as such. ProtocolModule builds its text from the same constants,
 * and passes the table of browser names through KeyCode, so that a changed value reaches both
 * sides once the module is written again.
 */
#include "hosts/web/page_protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "disk/disk.h"
#include "disk/errors.h"
#include "ega/cp437.h"
#include "ega/page.h"
#include "ega/palette.h"
#include "formats/palette_file.h"
#include "formats/partial_picture.h"
#include "formats/plane_file.h"
#include "pc/screen.h"

namespace kv::page {

namespace {

// A scan code is one byte, so the range of keys without a character code runs from kScanCode to
// kScanCode + 0xFF, both included.
constexpr int kLastScanCode = 0xFF;

// The digits are a least width, filled with zeros: 0xAA in 6 digits gives 0x0000aa. A longer value
// keeps all its digits.
std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, static_cast<unsigned>(value));
  return text;
}

// A JS string literal; control characters, quotes and backslashes escaped.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char ch : text) {
    // Where char is signed, a byte from 0x80 up is negative and would pass the test for control
    // characters below.
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '\'' || ch == '\\') {
      quoted += '\\';
      quoted += ch;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      quoted += escape;
    } else {
      quoted += ch;
    }
  }
  quoted += '\'';
  return quoted;
}

// A frozen JS array of the texts.
template <typename Texts>
std::string List(const Texts& texts) {
  // The separator is empty before the first text, and no texts at all give Object.freeze([]).
  std::string list = "Object.freeze([";
  const char* separator = "";
  for (const std::string_view text : texts) {
    list += separator;
    list += Quoted(text);
    separator = ", ";
  }
  return list + "])";
}

}  // namespace

// A zero byte followed by 0x48 gives kScanCode + 72; a single byte 0xE9 gives kRawByte + 233, the
// cast keeping it from being subtracted where char is signed.
int KeyCode(Key key) {
  if (key == keys::kBreak) return kBreakCode;
  if (key.Size() == 2 && key[0] == '\0') return kScanCode + static_cast<unsigned char>(key[1]);
  return kRawByte + static_cast<unsigned char>(key[0]);
}

// The numbers below kRawByte are Unicode characters, those from there up to kScanCode are raw
// bytes, and the next 256 are scan codes. Whatever fits none of these, or has no byte in code page
// 437, gives no key.
std::optional<Key> KeyOfCode(int code) {
  if (code == kBreakCode) return keys::kBreak;
  if (code >= kScanCode && code <= kScanCode + kLastScanCode) {
    // The braces make a string of exactly two characters; built from a C string it would end at
    // the leading zero.
    return Key(std::string{'\0', static_cast<char>(code - kScanCode)});
  }
  if (code >= kRawByte && code < kScanCode) {
    return Key(std::string(1, static_cast<char>(code - kRawByte)));
  }
  // The raw bytes and scan codes have returned by now, so the upper test catches what lies beyond
  // the last scan code. A negative number must go too, since the cast below would make it a huge
  // character.
  if (code < 0 || code >= kRawByte) return std::nullopt;
  // A zero byte would read as the first half of a key without a character code.
  const std::optional<std::uint8_t> byte = UnicodeToCp437(static_cast<char32_t>(code));
  if (!byte || *byte == 0) return std::nullopt;
  return Key(std::string(1, static_cast<char>(*byte)));
}

// The page looks these numbers up in PROGRAM_MODES, written from kModeNames, so the cases and that
// list must keep the same order.
int ModeNumber(ProgramMode mode) {
  switch (mode) {
    case ProgramMode::kStarting: return 0;
    case ProgramMode::kDrawing: return 1;
    case ProgramMode::kToolMode: return 2;
  }
  return 0;
}

// Built at the first call and kept until the program ends, so callers may hold on to the
// reference.
const std::vector<BrowserKey>& BrowserKeys() {
  static const std::vector<BrowserKey> kKeys = [] {
    std::vector<BrowserKey> named = {
        {"Enter", keys::kEnter},    {"Backspace", keys::kBackspace}, {"Tab", keys::kTab},
        {"Escape", keys::kEsc},     {"ArrowUp", keys::kUp},          {"ArrowDown", keys::kDown},
        {"ArrowLeft", keys::kLeft}, {"ArrowRight", keys::kRight},    {"Home", keys::kHome},
        {"End", keys::kEnd},        {"PageUp", keys::kPgUp},         {"PageDown", keys::kPgDn},
        {"Insert", keys::kIns},     {"Delete", keys::kDel},
    };
    static constexpr std::string_view kFunctionNames[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                          "F7", "F8", "F9", "F10", "F11", "F12"};
    // Function keys count from 1 and the names from 0: n = 12 pairs the name at index 11 with the
    // twelfth key.
    for (int n = 1; n <= 12; ++n) named.push_back({kFunctionNames[n - 1], keys::FunctionKey(n)});
    return named;
  }();
  return kKeys;
}

std::string ProtocolModule() {
  std::string js =
      "// Written by the build from src/hosts/web/page_protocol.cpp, which the web host uses too:\n"
      "// what the page and the host say to each other, and what the page must know of the\n"
      "// program. Change it there.\n\n";

  js += "// The numbers in which keys reach the host: a Unicode character, or one of these; a\n";
  js += "// key without a character code is scanCode + its scan code.\n";
  js += "export const KEY_CODES = Object.freeze({ noKey: " + std::to_string(kNoKey) +
        ", scriptWaiting: " + std::to_string(kScriptWaiting) +
        ", scanCode: " + Hex(static_cast<std::uint32_t>(kScanCode), 6) +
        ", ctrlBreak: " + Hex(static_cast<std::uint32_t>(kBreakCode), 6) + " });\n";
  js += "// The browser's names (KeyboardEvent.key) of the keys the program reads by name.\n";
  js += "export const BROWSER_KEYS = Object.freeze({\n";
  // The names are written without quotes as property names, so each must be a valid JavaScript
  // identifier.
  for (const BrowserKey& named : BrowserKeys()) {
    js += "  " + std::string(named.name) + ": " +
          Hex(static_cast<std::uint32_t>(KeyCode(named.key)), 6) + ",\n";
  }
  js += "});\n\n";

  js += "// The query parameters the host asks for, by the number it asks with.\n";
  // A name's place in the list is its number, so a new order of kOptionNames changes what every
  // moved number asks for.
  js += "export const OPTION_NAMES = " + List(kOptionNames) + ";\n\n";

  js += "// The program's modes, by the number the host tells the page.\n";
  js += "export const PROGRAM_MODES = " + List(kModeNames) + ";\n\n";

  js += "// The program's errors that the page's storage answers with.\n";
  js += "export const ERRORS = Object.freeze({ diskFull: " +
        std::to_string(static_cast<int>(ErrorNumber::kDiskFull)) + ", pathFileAccessError: " +
        std::to_string(static_cast<int>(ErrorNumber::kPathFileAccessError)) + " });\n\n";

  js += "// The names the program types and adds extensions to, and those its disk keeps for\n";
  js += "// itself (hidden temporaries, second names and journals).\n";
  js += "export const FILE_NAMES = Object.freeze({\n";
  js += "  typedLineLimit: " + std::to_string(kPromptLineLimit) + ",\n";
  js += "  partialPicture: " + Quoted(kPartialPictureExtension) + ",\n";
  js += "  palette: " + Quoted(kPaletteExtension) + ",\n";
  js += "  planes: " + List(kPlaneExtensions) + ",\n";
  js += "  diskPrefix: " + Quoted(kOwnNamePrefix) + ",\n";
  js += "  journalSuffix: " + Quoted(kJournalSuffix) + ",\n";
  js += "});\n\n";

  js += "// The shown page: its size in pixels, and its colours as 0xRRGGBB by colour number.\n";
  js += "export const SCREEN = Object.freeze({ width: " + std::to_string(kScreenWidth) +
        ", height: " + std::to_string(kScreenHeight) + " });\n";
  js += "export const EGA_PALETTE = Object.freeze([";
  // Eight colours go on a line: numbers 0 to 7 on the first, 8 to 15 on the next. JavaScript
  // ignores a comma after the last element, so the last colour needs no case of its own.
  for (std::size_t n = 0; n < kEgaPalette.size(); ++n) {
    js += n % 8 == 0 ? "\n  " : " ";
    js += Hex(kEgaPalette[n], 6) + ",";
  }
  js += "\n]);\n";
  return js;
}

}  // namespace kv::page
