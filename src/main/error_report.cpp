#include "main/error_report.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace kv {

namespace {

constexpr std::string_view kModuleName = "KAVRUN2 ";  // padded to eight characters
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
constexpr std::string_view kBreak = "*Break*";
constexpr long kPauseSteps = 16667;  // about half a second in the window

// A stable address for the failing operation, so that one failure always reads the same.
std::string Address(const ProgramError& error) {
  std::uint32_t hash = 2166136261u;
  for (const char ch : error.Operation()) {
    hash = (hash ^ static_cast<std::uint8_t>(ch)) * 16777619u;
  }
  hash ^= static_cast<std::uint32_t>(error.Number());
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(hash >> 16),
                static_cast<unsigned>(hash & 0xFFFF));
  return text;
}

}  // namespace

int ReportError(Screen& screen, const ProgramError* error) {
  try {
    screen.PrintLine();
    if (error != nullptr) {
      screen.PrintText(std::string(ErrorMessage(error->Number())) + " in " + "line " +
                       "No line number in " + "module " + std::string(kModuleName) +
                       " at address " + Address(*error));
    } else {
      screen.PrintText(kBreak);
    }
    screen.PrintLine();
    screen.PrintLine();
    screen.PrintText(kHitAnyKey);
    screen.Delay(kPauseSteps);
    screen.FlushKeys();
    screen.WaitKey();
  } catch (const HostStop&) {
  } catch (const BreakRequest&) {
  }
  return 1;
}

}  // namespace kv
