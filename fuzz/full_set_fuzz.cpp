// Reads one input as a palette file and as each plane file of a full screen picture, in memory
// and through the program's own full load.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "formats/full_set.h"
#include "formats/memory_image.h"
#include "pc/screen.h"
#include "pictures/loads.h"
#include "program/shared_values.h"
#include "support/fake_host.h"

namespace {

// Says which promise an input broke, for whoever reproduces it.
[[noreturn]] void Fail(const char* broken) {
  std::fprintf(stderr, "full_set_fuzz: %s\n", broken);
  std::abort();
}

void Put(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own holding a good set "good" to mix the input with (its planes hold no data,
// so that loading them costs nothing), named to the load relative to the current directory
// (typed names always are), which the fuzzer itself keeps using for its corpus.
const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path kFolder = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("kavrun2-fuzz-full-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path);
    for (const std::string_view extension : kv::kPlaneExtensions) {
      Put(path / ("good" + std::string(extension)),
          kv::MemoryImageBytes({}, kv::kDisplaySegment, 0));
    }
    const std::string palette = kv::PaletteText(kv::PaletteTable{});
    Put(path / "good.plt",
        std::span(reinterpret_cast<const std::uint8_t*>(palette.data()), palette.size()));
    return path;
  }();
  return kFolder;
}

void CopyGood(const std::string& extension) {
  std::filesystem::copy_file(ScratchFolder() / ("good" + extension),
                             ScratchFolder() / ("mix" + extension),
                             std::filesystem::copy_options::overwrite_existing);
}

// Runs the full load on a set; true when it loaded.
bool LoadSet(const std::string& base) {
  kv::testing::FakeHost host;
  host.Type((std::filesystem::relative(ScratchFolder()) / base).generic_string() + "\nx\n");
  kv::Screen screen(host);
  screen.SelectPages(0, 0);
  kv::SharedValues shared;
  const bool loaded = kv::LoadFullScreenPicture(screen, shared);
  if (!loaded && host.KeysLeft()) Fail("a failed load did not take its answers");
  return loaded;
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
  const std::span<const std::uint8_t> input(data, size);

  const std::optional<kv::PaletteNumbers> palette = kv::ReadPalette(input);
  kv::Pixels page{};
  const bool plane_fits = kv::ReadPlane(input, size == 0 ? 0 : data[0] % 4, page);
  if (plane_fits && (size < kv::kMemoryImageHeaderBytes ||
                     (data[5] | (data[6] << 8)) > static_cast<int>(kv::kPlaneBytes))) {
    Fail("read a plane file that is no memory image of a plane");
  }

  // The input as the palette of a good set, then as one of its planes.
  for (const char* extension : {".plt", ".0", ".1", ".2", ".3"}) CopyGood(extension);
  Put(ScratchFolder() / "mix.plt", input);
  if (LoadSet("mix") != palette.has_value()) {
    Fail("the load and the palette reader disagree");
  }
  CopyGood(".plt");
  Put(ScratchFolder() / ("mix." + std::to_string(size == 0 ? 0 : data[size - 1] % 4)), input);
  if (LoadSet("mix") != plane_fits) Fail("the load and the plane reader disagree");
  return 0;
}
