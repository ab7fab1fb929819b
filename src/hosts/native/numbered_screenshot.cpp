#include "hosts/native/numbered_screenshot.h"

#include <cstdio>
#include <string_view>
#include <system_error>

#include "hosts/common/posix_files.h"
#include "hosts/native/png_writer.h"

namespace kv {

namespace {

constexpr std::string_view kPrefix = "kavrun2-";
constexpr std::string_view kSuffix = ".png";
// Numbers of more digits are no shots of ours; they would also overflow the count.
constexpr std::size_t kMostDigits = 9;
// Another program taking the same names at the same moment gets this many tries.
constexpr int kTries = 100;

// The number of a name kavrun2-NNNN.png, or 0 for any other name.
long ShotNumber(std::string_view name) {
  if (name.size() <= kPrefix.size() + kSuffix.size()) return 0;
  if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
  if (name.substr(name.size() - kSuffix.size()) != kSuffix) return 0;
  const std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (digits.size() > kMostDigits) return 0;
  long number = 0;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return 0;
    number = number * 10 + (ch - '0');
  }
  return number;
}

std::string ShotName(long number) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04ld", number);
  return std::string(kPrefix) + digits + std::string(kSuffix);
}

}  // namespace

NumberedScreenshot WriteNumberedScreenshot(const std::filesystem::path& folder,
                                           const Pixels& pixels) {
  long highest = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end;
       !error && it != end; it.increment(error)) {
    const long number = ShotNumber(it->path().filename().string());
    if (number > highest) highest = number;
  }

  NumberedScreenshot shot;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    shot.name = ShotName(highest + attempt);
    const std::string path = (folder / shot.name).string();
    // Taking the name first, exclusively, is what keeps an existing file safe: the writer
    // itself replaces whatever stands under its name.
    FileSystem& files = SystemFiles();
    FileSystem::Handle claim = -1;
    if (const std::error_code claimed = files.CreateNew(path, 0666, claim)) {
      if (claimed == std::errc::file_exists) continue;
      shot.error = "cannot write " + shot.name + ": " + claimed.message();
      return shot;
    }
    files.Close(claim);
    shot.error = WriteScreenshot(path, pixels);
    if (!shot.error.empty()) files.Remove(path);
    return shot;
  }
  shot.error =
      "cannot write " + shot.name + ": " + std::make_error_code(std::errc::file_exists).message();
  return shot;
}

}  // namespace kv
