// Loads and places one partial picture per input, through the program's own partial load.
// Input: two little-endian words choosing the position, then the bytes of the picture file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "pc/screen.h"
#include "pictures/loads.h"
#include "program/shared_values.h"
#include "support/fake_host.h"

namespace {

// Says which promise an input broke, for whoever reproduces it.
[[noreturn]] void Fail(const char* broken) {
  std::fprintf(stderr, "partial_picture_fuzz: %s\n", broken);
  std::abort();
}

// The inputs are written to a folder of their own, named to the load relative to the current
// directory (typed names always are), which the fuzzer itself keeps using for its corpus.
const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path kFolder = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("kavrun2-fuzz-partial-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return kFolder;
}

// A position the load's position test accepts: 0 < x < 648, 0 < y < 348, in tenths.
std::string Coordinate(std::uint16_t word, int limit_tenths) {
  const int tenths = 1 + word % (limit_tenths - 1);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ScratchFolder();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(ScratchFolder(), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const auto x = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  const auto y = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
  const std::uint8_t* file = data + 4;
  const std::size_t file_size = size - 4;
  std::ofstream(ScratchFolder() / "in.spn", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(file_size));
  const std::string name = (std::filesystem::relative(ScratchFolder()) / "in.spn").generic_string();

  kv::testing::FakeHost host;
  // After a failure the position answers are taken as names (of files that do not exist) and
  // the final "x" ends the load.
  host.Type(name + "\n" + Coordinate(x, 6480) + "\n" + Coordinate(y, 3480) + "\nx\n");
  kv::Screen screen(host);
  screen.SelectPages(0, 0);
  kv::SharedValues shared;
  shared.BorderColour = "1";
  shared.FillColour = "2";
  shared.CursorX = 100;
  shared.CursorY = 100;
  const bool placed = kv::LoadPartialPicture(screen, shared);
  if (placed) {
    // Only a block of at least one pixel that fits the canvas is placed. The buffer holds the
    // file's data and zeros after it.
    const std::size_t length = file_size < 7 ? 0 : file[5] | (file[6] << 8);
    const auto word = [&](std::size_t at) {
      const auto byte = [&](std::size_t i) { return i < length ? file[7 + i] : 0; };
      return byte(at) | (byte(at + 1) << 8);
    };
    const int width = word(0);
    const int height = word(2);
    if (width < 1 || height < 1 || width > 638 || height > 348) {
      Fail("placed a block that is empty or larger than the canvas");
    }
  } else if (host.KeysLeft()) {
    Fail("a failed load did not take its answers");
  }
  return 0;
}
