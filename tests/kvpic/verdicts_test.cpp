// What kvpic info says the program would do with a file, against what the program does with it:
// its partial load, its full load or its region save, run in-process on the fake PC. One table of
// files, each named after what it holds; both must give the verdict the table gives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formats/full_set.h"
#include "formats/memory_image.h"
#include "formats/partial_picture.h"
#include "kvpic/commands.h"
#include "kvpic/kvpic_support.h"
#include "kvpic/png_codec.h"
#include "kvpic/program_pictures.h"
#include "pictures/picture_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using kvpic::Picture;
using testing::FileBytes;
using testing::Kvpic;
using testing::ProgramPC;
using testing::PutFile;

// What is asked of the program.
enum class Asked { kPartialLoad, kFullLoad, kRegionSave };

struct VerdictCase {
  const char* name;
  Asked asked;
  // Makes the files in the current folder and returns the name both are given (a partial picture,
  // a set's base name; "region" for a region save, whose rectangle follows); nullopt when the
  // file cannot be made here.
  std::function<std::optional<std::string>(ProgramPC&)> make;
  Rect region;           // canvas corners, for a region save
  bool yes;              // the verdict: loads, or is saved
  const char* why = "";  // a part of kvpic's reason when it is no
};

// A failing case shows by its name.
void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.name; }

constexpr std::uintmax_t kHugeBytes = std::uintmax_t{10} << 30;

Pixels PatternPage() {
  Pixels page{};
  std::mt19937 generator(8);
  for (auto& pixel : page) pixel = static_cast<std::uint8_t>(generator() % 16);
  return page;
}

// A partial picture of the pattern's top-left width × height pixels: the captured block padded
// with zeros (or cut) to length data bytes.
Bytes BlockFile(int width, int height, std::size_t length) {
  Bytes data(CapturedBlockBytes(width, height));
  Capture(PatternPage(), Rect{0, 0, width - 1, height - 1}, data);
  data.resize(length, 0);
  return MemoryImageBytes(data, kCaptureBufferSegment, 0);
}

// The data of a partial picture that declares a size and holds no block.
Bytes SizeOnlyFile(int width, int height, std::size_t length) {
  Bytes data(length, 0x5A);
  data[0] = static_cast<std::uint8_t>(width);
  data[1] = static_cast<std::uint8_t>(width >> 8);
  data[2] = static_cast<std::uint8_t>(height);
  data[3] = static_cast<std::uint8_t>(height >> 8);
  return MemoryImageBytes(data, kCaptureBufferSegment, 0);
}

std::optional<std::string> Put(const std::string& name, const Bytes& bytes) {
  PutFile(name, bytes);
  return name;
}

std::optional<std::string> Huge(const std::string& name, const std::string& answer) {
  std::error_code error;
  fs::resize_file(name, kHugeBytes, error);
  if (error) return std::nullopt;
  return answer;
}

// The set pic as the program saves it, then one of its files replaced.
std::function<std::optional<std::string>(ProgramPC&)> SetWith(const std::string& extension,
                                                              const Bytes& bytes) {
  return [extension, bytes](ProgramPC& pc) -> std::optional<std::string> {
    pc.FullSave("pic");
    PutFile("pic" + extension, bytes);
    return "pic";
  };
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Numbers(int count, const std::string& separator) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(i) + separator;
  return text;
}

Bytes PlaneCutShort() {
  Bytes file = PlaneFileBytes(Bytes(kPlaneBytes, 0x33));
  file.pop_back();
  return file;
}

const VerdictCase kCases[] = {
    // Partial pictures, each loaded at canvas (0, 0).
    {"RegionSaved",
     Asked::kPartialLoad,
     [](ProgramPC& pc) {
       pc.RegionSave(10, 20, 25, 29, "pic");
       return std::optional<std::string>("pic.spn");
     },
     {},
     true},
    {"TwoRowsShortOfTheirBlock",
     Asked::kPartialLoad,
     [](ProgramPC& pc) {
       pc.RegionSave(0, 0, 12, 1, "pic");
       return std::optional<std::string>("pic.spn");
     },
     {},
     true},
    {"RegionSavedAtTheLimit",
     Asked::kPartialLoad,
     [](ProgramPC& pc) {
       pc.RegionSave(300, 100, 619, 287, "pic");
       return std::optional<std::string>("pic.spn");
     },
     {},
     true},
    // 320 x 189 is past what region save writes: padded as it would pad it, the file is longer
    // than the load's buffer; its block alone loads.
    {"PastTheRegionLimitPadded",
     Asked::kPartialLoad,
     [](ProgramPC&) { return Put("pic.spn", BlockFile(320, 189, 2 * 30081)); },
     {},
     false,
     "declared length 60162 is above the load buffer's 60002 bytes"},
    {"PastTheRegionLimitBlockOnly",
     Asked::kPartialLoad,
     [](ProgramPC&) { return Put("pic.spn", BlockFile(320, 189, 30244)); },
     {},
     true},
    {"AsLongAsTheLoadBuffer",
     Asked::kPartialLoad,
     [](ProgramPC&) { return Put("pic.spn", BlockFile(16, 10, kLoadBufferBytes)); },
     {},
     true},
    {"OversizeSpn",
     Asked::kPartialLoad,
     [](ProgramPC&) { return Put("pic.spn", BlockFile(16, 10, kLoadBufferBytes + 2)); },
     {},
     false,
     "declared length 60004 is above the load buffer's 60002 bytes"},
    {"CutShort",
     Asked::kPartialLoad,
     [](ProgramPC&) {
       Bytes file = BlockFile(16, 10, 146);
       file.pop_back();
       return Put("pic.spn", file);
     },
     {},
     false,
     "shorter than declared: 145 of 146 data bytes"},
    {"ShorterThanItsHeader",
     Asked::kPartialLoad,
     [](ProgramPC&) {
       return Put("pic.spn", Bytes{0xFD, 0x00, 0x10, 0x00, 0x00});
     },
     {},
     false,
     "shorter than the 7-byte header"},
    {"OtherMarkerAndBytesAfterTheData",
     Asked::kPartialLoad,
     [](ProgramPC&) {
       Bytes file = BlockFile(16, 10, 146);
       file[0] = 0x12;
       file.insert(file.end(), {1, 2, 3});
       return Put("pic.spn", file);
     },
     {},
     true},
    {"WidthZero",
     Asked::kPartialLoad,
     [](ProgramPC&) { return Put("pic.spn", SizeOnlyFile(0, 10, 146)); },
     {},
     false,
     "width or height 0 (0 x 10)"},
    {"BlockPastTheLoadBuffer",
     Asked::kPartialLoad,
     [](ProgramPC&) { return Put("pic.spn", SizeOnlyFile(600, 201, kLoadBufferBytes)); },
     {},
     false,
     "block of 60304 bytes is larger than the load buffer's 60002"},
    {"TheCanvasWide",
     Asked::kPartialLoad,
     [](ProgramPC&) { return Put("pic.spn", BlockFile(638, 1, 324)); },
     {},
     true},
    {"WiderThanTheCanvas",
     Asked::kPartialLoad,
     [](ProgramPC&) { return Put("pic.spn", BlockFile(639, 1, 324)); },
     {},
     false,
     "639 x 1 is too large to place on the 638 x 348 canvas"},
    {"TheCanvasHigh",
     Asked::kPartialLoad,
     [](ProgramPC&) { return Put("pic.spn", BlockFile(1, 348, 1396)); },
     {},
     true},
    {"HigherThanTheCanvas",
     Asked::kPartialLoad,
     [](ProgramPC&) { return Put("pic.spn", BlockFile(1, 349, 1400)); },
     {},
     false,
     "1 x 349 is too large to place on the 638 x 348 canvas"},
    {"HugeSparseSpn",
     Asked::kPartialLoad,
     [](ProgramPC& pc) {
       pc.RegionSave(10, 20, 25, 29, "pic");
       return Huge("pic.spn", "pic.spn");
     },
     {},
     true},
    {"TextNoPicture",
     Asked::kPartialLoad,
     [](ProgramPC&) { return Put("pic.spn", Text("hello, this is no picture at all\n")); },
     {},
     false,
     "shorter than declared"},

    // Full-screen sets, by their base name.
    {"SetSavedByTheProgram",
     Asked::kFullLoad,
     [](ProgramPC& pc) {
       pc.FullSave("pic");
       return std::optional<std::string>("pic");
     },
     {},
     true},
    {"SetWrittenByKvpic",
     Asked::kFullLoad,
     [](ProgramPC&) -> std::optional<std::string> {
       PutFile("screen.png", kvpic::EncodePng(testing::PatternPicture(640, 350, 4), 1, false));
       if (Kvpic({"full", "screen.png", "pic"}).status != 0) return std::nullopt;
       return "pic";
     },
     {},
     true},
    {"ShortPlane", Asked::kFullLoad, SetWith(".3", PlaneFileBytes(Bytes(80, 0xFF))), {}, true},
    {"PlaneCutShort",
     Asked::kFullLoad,
     SetWith(".2", PlaneCutShort()),
     {},
     false,
     "pic.2: shorter than declared: 27999 of 28000 data bytes"},
    {"PlaneWithAWrongHeader",
     Asked::kFullLoad,
     SetWith(".1", PlaneFileBytes(Bytes(kPlaneBytes + 1, 0))),
     {},
     false,
     "pic.1: declared length 28001 is above a plane's 28000 bytes"},
    {"PlaneWithAnotherMarkerAndSegment",
     Asked::kFullLoad,
     SetWith(".1", MemoryImageBytes(Bytes(kPlaneBytes, 0x0F), 0x1234, 0x0007)),
     {},
     true},
    {"PlaneShorterThanItsHeader",
     Asked::kFullLoad,
     SetWith(".0", Bytes{0xFD, 0x00, 0xA0}),
     {},
     false,
     "pic.0: shorter than the 7-byte header"},
    {"PaletteEndingBeforeItsSixteenthNumber",
     Asked::kFullLoad,
     SetWith(".plt", Text(Numbers(15, "\r\n"))),
     {},
     false,
     "pic.plt: ends before its 16th number"},
    {"PaletteOnOneLine", Asked::kFullLoad, SetWith(".plt", Text(Numbers(16, ","))), {}, true},
    {"PaletteNumberNoSingleHolds",
     Asked::kFullLoad,
     SetWith(".plt", Text("1E999\r\n" + Numbers(15, "\r\n"))),
     {},
     false,
     "pic.plt: ends before its 16th number"},
    {"PaletteNumbersPastTheRead",
     Asked::kFullLoad,
     SetWith(".plt",
             Text(Numbers(3, ",") + std::string(kPaletteReadBytes, ' ') + Numbers(13, "\r\n"))),
     {},
     false,
     "pic.plt: ends before its 16th number"},
    {"MissingPlane",
     Asked::kFullLoad,
     [](ProgramPC& pc) {
       pc.FullSave("pic");
       fs::remove("pic.2");
       return std::optional<std::string>("pic");
     },
     {},
     false,
     "pic.2: No such file or directory"},
    {"PlaneIsAFifo",
     Asked::kFullLoad,
     [](ProgramPC& pc) -> std::optional<std::string> {
       pc.FullSave("pic");
       fs::remove("pic.1");
       if (::mkfifo("pic.1", 0600) != 0) return std::nullopt;
       return "pic";
     },
     {},
     false,
     "pic.1: is a device, FIFO or socket, not a file"},
    {"HugeSparsePlane",
     Asked::kFullLoad,
     [](ProgramPC& pc) {
       pc.FullSave("pic");
       return Huge("pic.3", "pic");
     },
     {},
     true},
    {"HugeSparsePalette",
     Asked::kFullLoad,
     [](ProgramPC& pc) {
       pc.FullSave("pic");
       return Huge("pic.plt", "pic");
     },
     {},
     true},

    // Rectangles of the canvas, which kvpic spn is asked about as a PNG of their size.
    {"RegionAtTheLimit", Asked::kRegionSave, nullptr, {300, 100, 619, 287}, true},
    {"RegionPastTheLimit",
     Asked::kRegionSave,
     nullptr,
     {300, 100, 619, 288},
     false,
     "320 x 189 pixels is too big for a partial picture (a buffer of 30081 words, above region "
     "save's 30000)"},
    {"CanvasWideRegionAtTheLimit", Asked::kRegionSave, nullptr, {0, 0, 637, 93}, true},
    {"CanvasWideRegionPastTheLimit",
     Asked::kRegionSave,
     nullptr,
     {0, 0, 637, 94},
     false,
     "638 x 95 pixels is too big for a partial picture"},
    {"RegionOfTwoRows", Asked::kRegionSave, nullptr, {5, 5, 44, 6}, true},
    {"RegionOfOneRow",
     Asked::kRegionSave,
     nullptr,
     {5, 5, 44, 5},
     false,
     "a single row cannot be saved as a partial picture"},
};

struct Verdict {
  bool yes = false;
  std::string why;
};

// kvpic info's verdict: the rest of the line after label, "yes" or "no, WHY"; a file it finds no
// picture is a no for the reason it gives.
Verdict KvpicVerdict(const std::string& name, const std::string& label) {
  const testing::KvpicRun run = Kvpic({"info", name});
  if (run.status != 0) return {false, run.err};
  const std::size_t at = run.out.find("\n" + label);
  if (at == std::string::npos) {
    ADD_FAILURE() << "kvpic info " << name << " gives no verdict:\n" << run.out;
    return {};
  }
  const std::size_t from = at + 1 + label.size();
  const std::string rest = run.out.substr(from, run.out.find('\n', from) - from);
  return {rest == "yes", rest};
}

class KvpicVerdictTest : public testing::ScratchFolderTest,
                         public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(KvpicVerdictTest, IsWhatTheProgramDoes) {
  const VerdictCase& c = GetParam();
  ProgramPC pc;
  if (c.asked == Asked::kRegionSave) {
    const Rect& r = c.region;
    const Picture shown = pc.RegionSave(r.left, r.top, r.right, r.bottom, "region");
    const bool saved = fs::exists("region.spn");
    PutFile("region.png", kvpic::EncodePng(shown, 1, false));
    const Verdict kvpic = KvpicVerdict("region.png", "  kvpic spn: ");
    EXPECT_EQ(kvpic.yes, saved) << "kvpic spn: " << kvpic.why;
    EXPECT_EQ(saved, c.yes);
    EXPECT_NE(kvpic.why.find(c.why), std::string::npos) << kvpic.why;
    if (saved && kvpic.yes) {
      // What kvpic writes of the picture is what the program wrote of the rectangle.
      ASSERT_EQ(Kvpic({"spn", "region.png", "kvpic.spn"}).status, 0);
      EXPECT_EQ(FileBytes("kvpic.spn"), FileBytes("region.spn"));
    }
    return;
  }

  const std::optional<std::string> name = c.make(pc);
  if (!name) GTEST_SKIP() << "the file cannot be made here";
  const Verdict kvpic = KvpicVerdict(*name, "  loads: ");
  // What kvpic reads of a file it says loads; then the program must show those pixels.
  std::optional<Picture> read;
  if (kvpic.yes) read = kvpic::ReadProgramPicture(*name);
  std::optional<Picture> loaded;
  if (c.asked == Asked::kPartialLoad) {
    loaded = pc.PartialLoad(*name, read ? read->width : 1, read ? read->height : 1);
  } else {
    loaded = pc.FullLoad(*name);
  }
  EXPECT_EQ(kvpic.yes, loaded.has_value()) << "kvpic info: " << kvpic.why;
  EXPECT_EQ(loaded.has_value(), c.yes);
  EXPECT_NE(kvpic.why.find(c.why), std::string::npos) << kvpic.why;
  if (read && loaded) {
    EXPECT_EQ(*loaded, *read);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, KvpicVerdictTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<VerdictCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kv
