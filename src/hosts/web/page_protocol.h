#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host.h"
#include "pc/key.h"

// What the page around the web host (web/) and the host say to each other, and what else of the
// program the page must know: defined here alone. The host uses these constants, and the build
// writes them into the page's protocol.js (ProtocolModule), so the page keeps no copy that could
// drift from the program.
namespace kv::page {

// Keys come from the page as numbers: a Unicode character below kRawByte, or one of these.
inline constexpr int kNoKey = -1;           // nothing typed
inline constexpr int kScriptWaiting = -2;   // a typed script is next: the page hands it over
inline constexpr int kRawByte = 0x110000;   // + one byte: Enter, Backspace, Tab, Esc
inline constexpr int kScanCode = 0x110100;  // + the scan code of a key without a character code
inline constexpr int kBreakCode = 0x110200;

// The page's number for a key of the program.
int KeyCode(Key key);
// The key of a number from the page (not kNoKey or kScriptWaiting); nullopt for a character that
// the PC cannot type.
std::optional<Key> KeyOfCode(int code);

// A key of the browser's keyboard (KeyboardEvent.key) that the program reads as a named key.
struct BrowserKey {
  std::string_view name;
  Key key;
};
const std::vector<BrowserKey>& BrowserKeys();

// What the host asks the page for by number: the query parameter of the same name, which means
// what the host option of that name means.
enum class Option : int { kReplay = 0, kClock = 1 };
inline constexpr std::array<std::string_view, 2> kOptionNames = {"replay", "clock"};

// The program's modes (ProgramMode) as the host tells the page of them, by number: the page's
// keys help follows them.
inline constexpr std::array<std::string_view, 3> kModeNames = {"starting", "drawing",
                                                               "specialMenu"};
int ModeNumber(ProgramMode mode);

// The text of the page's protocol.js: an ES module of constants, the above among them.
std::string ProtocolModule();

}  // namespace kv::page
