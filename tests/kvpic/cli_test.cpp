// kvpic's command line: usage, failures that leave nothing behind, and info on every kind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/memory_image.h"
#include "kvpic/kvpic_support.h"
#include "kvpic/pcx.h"
#include "kvpic/png_codec.h"
#include "kvpic/program_pictures.h"
#include "pictures/picture_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::FileBytes;
using testing::FolderNames;
using testing::Kvpic;
using testing::PutFile;

// Counts newlines, not stretches of text: a message without its final newline counts 0, so
// comparing the result with 1 also catches a message that was not ended.
int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A memory-image file of the given data: the header as the program writes it.
Bytes MemoryImage(const Bytes& data, std::uint16_t segment = 0x1000) {
  // Only the segment and the data vary here; the offset is 0. The file comes out 7 bytes longer
  // than the data: marker, segment, offset and length stand before it, so 28000 bytes of data make
  // a file of 28007.
  return MemoryImageBytes(data, segment, 0);
}

// A partial picture's data: width and height words, then bytes up to the length.
Bytes BlockData(int width, int height, std::size_t length) {
  // The length is independent of the width and height, so a test can declare a size that its data
  // does not match. It must be at least 4, because the four size bytes are stored without a check.
  Bytes data(length, 0);
  data[0] = static_cast<std::uint8_t>(width);
  // Both words are stored low byte first: a width of 640 is 0x280 and becomes 0x80, 0x02. Without
  // the high byte it would read back as 128.
  data[1] = static_cast<std::uint8_t>(width >> 8);
  data[2] = static_cast<std::uint8_t>(height);
  data[3] = static_cast<std::uint8_t>(height >> 8);
  return data;
}

// The tests pass bare file names to PutFile and Kvpic and then list folder(), so they rely on both
// meaning the same folder.
class KvpicCliTest : public testing::ScratchFolderTest {};

// Status 2 marks a command line that cannot be understood, 1 a command that was understood and
// failed. The files a and b do not exist here, so a 2 also shows that the arguments are judged
// before a file is looked for.
TEST_F(KvpicCliTest, WrongUsageExitsTwoWithOneLineAndWhereTheHelpIs) {
  // The cases cover a missing or unknown command, too few or too many files, values out of range
  // or not numbers, options that belong to another command or exclude one another, and options
  // placed before the command. A scale of 1 still clashes with --4x3, though it would change
  // nothing by itself.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frob", "a"},
      {"info"},
      {"info", "a", "b"},
      {"png", "a"},
      {"png", "--scale", "0", "a", "b"},
      {"png", "--scale", "17", "a", "b"},
      {"png", "--scale=x", "a", "b"},
      {"png", "a", "b", "--scale"},
      {"spn", "--aspect", "a", "b"},
      {"spn", "--4x3", "a", "b"},
      {"png", "--4x3", "--aspect", "a", "b"},
      {"png", "--scale=1", "--4x3", "a", "b"},
      {"full", "--scale", "2", "a", "b"},
      {"pcx", "a", "b", "c"},
      {"--scale", "2", "png", "a", "b"},
      {"-x"},
      {"--hel=1"},
      {"png", "--as=1", "a", "b"},
      {"png", "-s", "2", "a", "b"},
      {"thumbnail", "-s"},
  };
  for (const auto& args : cases) {
    const testing::KvpicRun run = Kvpic(args);
    // The first case has no arguments, and args[0] of an empty vector must not be read.
    const std::string shown = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(run.err.rfind("kvpic: ", 0), 0u) << run.err;
    // The first newline of the text has to be the one that begins the hint, which keeps the
    // message before it to one line. If neither were found both sides would be npos and agree; the
    // ends_with check below rules that out.
    EXPECT_EQ(run.err.find('\n'), run.err.find("\nTry 'kvpic --help' for more information.\n"))
        << run.err;
    EXPECT_TRUE(run.err.ends_with("\nTry 'kvpic --help' for more information.\n")) << run.err;
  }
  EXPECT_EQ(FolderNames(folder()), std::vector<std::string>{});
}

TEST_F(KvpicCliTest, HelpAndVersionGoToStandardOutput) {
  // The texts are looked for anywhere in the output. Help wins over an incomplete command: "png -h
  // a" lacks its second file and "spn a --help" has its option last, yet both exit with 0.
  const struct {
    std::vector<std::string> args;
    const char* shows;
  } cases[] = {
      {{"--help"}, "kvpic full IN BASE\n"},
      {{"-h"}, "kvpic full IN BASE\n"},
      {{"--he"}, "kvpic full IN BASE\n"},
      {{"png", "--help"}, "--scale N"},
      {{"png", "-h", "a"}, "--scale N"},
      {{"spn", "a", "--help"}, "Usage: kvpic spn IN OUT.spn\n"},
      {{"--version"}, "kvpic " KAVRUN2_VERSION "\nCopyright (c) 2026 The KAVRUN2 maintainers\n"},
      {{"-V"}, "\nLicense: MIT.\n"},
  };
  for (const auto& c : cases) {
    const testing::KvpicRun run = Kvpic(c.args);
    EXPECT_EQ(run.status, 0) << c.args[0];
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(c.shows), std::string::npos) << run.out;
  }
}

// Abbreviations and "--opt=value" as getopt_long reads them, options after the files included:
// each of these converts.
TEST_F(KvpicCliTest, OptionsAreReadAsGnuReadsThem) {
  // One small picture is turned into the partial picture that each case below converts, so a
  // failure here ends the test at once.
  PutFile("in.png", kvpic::EncodePng(testing::PatternPicture(16, 10, 1), 1, false));
  ASSERT_EQ(Kvpic({"spn", "in.png", "in.spn"}).status, 0);
  // The heights agree with 350 rows stretched to 480, as on a 4:3 screen: 10 rows come to 13.7,
  // kept as 14 with --aspect; doubled they are 27.4, kept as 27 with --4x3; a thumbnail 8 wide has
  // half of 13.7, kept as 7. The lone "--" ends the options, and -s8 carries its value without a
  // space.
  const struct {
    std::vector<std::string> args;
    std::pair<std::uint32_t, std::uint32_t> size;
  } cases[] = {
      {{"png", "--sc=2", "in.spn", "out.png"}, {32, 20}},
      {{"png", "in.spn", "out.png", "--scale", "3"}, {48, 30}},
      {{"png", "--asp", "in.spn", "out.png"}, {16, 14}},
      {{"png", "--4", "--", "in.spn", "out.png"}, {32, 27}},
      {{"thumbnail", "--si=8", "in.spn", "out.png"}, {8, 7}},
      {{"thumbnail", "in.spn", "-s8", "out.png"}, {8, 7}},
  };
  for (const auto& c : cases) {
    const testing::KvpicRun run = Kvpic(c.args);
    // This must stop the test on failure: out.png is not removed between cases, so a failed run
    // would leave the previous case's picture to be measured.
    ASSERT_EQ(run.status, 0) << c.args[1] << ": " << run.err;
    const Bytes png = FileBytes("out.png");
    // A PNG starts with an 8-byte signature, then the header chunk's length and type at 8 and 12,
    // its width at 16 and its height at 20. The two sizes therefore end at byte 24.
    ASSERT_GE(png.size(), 24u);
    // PNG numbers have their high byte first, the reverse of the words in a partial picture: 0, 0,
    // 0, 32 reads as 32.
    const auto word = [&png](std::size_t at) {
      return static_cast<std::uint32_t>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 |
                                        png[at + 3]);
    };
    EXPECT_EQ(std::make_pair(word(16), word(20)), c.size) << c.args[1];
  }
}

// Every line of the help fits a terminal of 80 columns.
TEST_F(KvpicCliTest, HelpFitsSeventyNineColumns) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"info", "--help"},
                                             {"png", "--help"},
                                             {"spn", "--help"},
                                             {"full", "--help"},
                                             {"pcx", "--help"},
                                             {"thumbnail", "--help"}}) {
    const std::string help = Kvpic(args).out;
    ASSERT_FALSE(help.empty()) << args[0];
    // A tab is one byte but can fill up to eight columns, so the byte count below would not tell
    // the width of a line that holds one.
    EXPECT_EQ(help.find('\t'), std::string::npos);
    for (std::size_t start = 0, end = 0; start < help.size(); start = end + 1) {
      end = help.find('\n', start);
      // The last line must end in a newline too. Going on without one would also never finish:
      // npos + 1 wraps to 0, and the loop would start again at the first line.
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    }
  }
}

TEST_F(KvpicCliTest, FailuresSayWhyInOneLineAndWriteNothing) {
  const Bytes png_16x10 = kvpic::EncodePng(testing::PatternPicture(16, 10, 1), 1, false);
  PutFile("small.png", png_16x10);
  PutFile("row.png", kvpic::EncodePng(testing::PatternPicture(40, 1, 1), 1, false));
  PutFile("wide.png", kvpic::EncodePng(testing::PatternPicture(639, 20, 1), 1, false));
  PutFile("big.png", kvpic::EncodePng(testing::PatternPicture(320, 189, 1), 1, false));
  // The last 30 bytes hold the whole 12-byte end chunk and a piece of what stands before it.
  PutFile("cut.png", Bytes(png_16x10.begin(), png_16x10.end() - 30));
  Bytes bad_crc = png_16x10;
  // The header chunk's 13 bytes of data end at offset 28 and its checksum fills 29 to 32, so this
  // spoils the checksum and leaves the size and the pixels as they were.
  bad_crc[30] ^= 1;
  PutFile("crc.png", bad_crc);
  Bytes pcx = kvpic::EncodePcx(testing::PatternPicture(16, 10, 2));
  // A PCX header is 128 bytes, so 12 bytes of packed lines remain, where the picture needs 10 rows
  // of 4 planes of 2 bytes, 80 bytes unpacked.
  PutFile("cut.pcx", Bytes(pcx.begin(), pcx.begin() + 140));
  // Byte 65 is the number of planes and byte 3 the bits per pixel, which gives the "2 planes of 8
  // bits" of the message. The cut file is already written and keeps the true values.
  pcx[65] = 2;
  pcx[3] = 8;
  PutFile("odd.pcx", pcx);
  // A fixed seed gives the same noise in every run, so a failure can be repeated.
  std::mt19937 generator(9);
  Bytes noise(3000);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(generator());
  PutFile("noise", noise);
  // The length word 0x92, 0x00 declares 146 bytes, and 3 follow the header.
  PutFile("short.spn", Bytes{0xFD, 0x00, 0x10, 0x00, 0x00, 0x92, 0x00, 16, 0, 10});
  // All 146 declared bytes are there, so the width of 0 is what the load has to object to.
  PutFile("zero.spn", MemoryImage(BlockData(0, 10, 146)));
  // Two of the sixteen numbers. The palette written next is complete, so its set gets past the
  // palette and fails at the first plane file.
  PutFile("half.plt", std::string("0\r\n0\r\n"));
  std::string palette;
  for (int n = 0; n < 16; ++n) palette += "0\r\n";
  PutFile("set.plt", palette);
  // A folder with a picture's name serves both as input and as output.
  fs::create_directory("folder.png");
  // Taken after the last input is made, so that a later difference can come only from a run of
  // kvpic.
  const std::vector<std::string> before = FolderNames(folder());

  // Some cases stand just past a limit: 639 pixels on a canvas of 638, one row where a single row
  // is refused. In the last, both the input and the output are bad, and the complaint is about the
  // input.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"png", "missing.spn", "out.png"}, "missing.spn: No such file or directory"},
      {{"png", "short.spn", "out.png"},
       "short.spn: would not load as a partial picture: shorter than declared: 3 of 146"},
      {{"png", "zero.spn", "out.png"}, "width or height 0 (0 x 10)"},
      {{"png", "noise", "out.png"}, "noise: would not load as a partial picture"},
      {{"png", "small.png", "out.png"}, "small.png: a PNG, not a partial picture"},
      {{"pcx", "half", "out.pcx"},
       "half.plt: ends before its 16th number, so the set does not load"},
      {{"pcx", "set", "out.pcx"}, "set.0: No such file or directory, so the set does not load"},
      {{"spn", "noise", "out.spn"}, "noise: not a PNG or PCX file"},
      {{"spn", "row.png", "out.spn"}, "a single row cannot be saved"},
      {{"spn", "wide.png", "out.spn"},
       "639 x 20 pixels is wider or higher than the canvas (638 x 348)"},
      {{"spn", "big.png", "out.spn"},
       "320 x 189 pixels is too big for a partial picture (a buffer of 30081 words"},
      {{"spn", "cut.png", "out.spn"}, "cut.png: not a valid PNG: "},
      {{"spn", "crc.png", "out.spn"}, "crc.png: not a valid PNG: "},
      {{"spn", "cut.pcx", "out.spn"}, "cut.pcx: not a valid PCX: its data ends too soon"},
      {{"spn", "odd.pcx", "out.spn"}, "odd.pcx: unsupported PCX: 2 planes of 8 bits"},
      {{"full", "small.png", "out"}, "16 x 10 pixels; a full-screen set is 640 x 350"},
      {{"spn", "folder.png", "out.spn"}, "folder.png: is a folder"},
      {{"spn", "small.png", "no/such/out.spn"}, "no/such/out.spn: no such folder"},
      {{"png", "zero.spn", "folder.png"}, "width or height 0"},
  };
  for (const auto& c : cases) {
    const testing::KvpicRun run = Kvpic(c.args);
    EXPECT_EQ(run.status, 1) << c.args[1];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind("kvpic: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The list of names shows a new output and also a temporary left under another name.
    EXPECT_EQ(FolderNames(folder()), before) << c.args[1];
  }
}

TEST_F(KvpicCliTest, FullSetIsWrittenWholeOrNotAtAll) {
  PutFile("screen.png", kvpic::EncodePng(testing::PatternPicture(640, 350, 3), 1, false));
  // An old set whose palette file cannot be replaced: nothing of it changes, no temporary stays.
  for (const char* name : {"old.0", "old.1", "old.2", "old.3"}) PutFile(name, std::string("old"));
  // A folder cannot be replaced by a file, so the set fails at its palette whatever becomes of the
  // planes.
  fs::create_directory("old.plt");
  const std::vector<std::string> before = FolderNames(folder());
  const testing::KvpicRun run = Kvpic({"full", "screen.png", "old"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("old.plt: is a folder"), std::string::npos) << run.err;
  EXPECT_EQ(FolderNames(folder()), before);
  // The list of names cannot show a plane overwritten in place, so the bytes of one are looked at
  // as well.
  EXPECT_EQ(FileBytes("old.2"), (Bytes{'o', 'l', 'd'}));

  // Replacing a set leaves exactly the five files.
  fs::remove("old.plt");
  EXPECT_EQ(Kvpic({"full", "screen.png", "old"}).status, 0);
  EXPECT_EQ(FolderNames(folder()), (std::vector<std::string>{"old.0", "old.1", "old.2", "old.3",
                                                             "old.plt", "screen.png"}));
  // One bit for each of 640 x 350 pixels is 28000 bytes, and the header adds 7.
  EXPECT_EQ(FileBytes("old.2").size(), 28007u);
}

TEST_F(KvpicCliTest, InfoDescribesEveryKindAndWhyItWouldNotLoad) {
  testing::ProgramPC pc;
  // Both corners belong to the region: 10 to 25 is 16 pixels and 20 to 29 is 10 rows. The block is
  // 4 bytes of size and 10 rows of 4 planes of 2 bytes, 84; with 62 of padding it makes the
  // declared 146.
  pc.RegionSave(10, 20, 25, 29, "pic");
  // 13 pixels still take 2 bytes a plane, so two rows need 4 + 2 x 4 x 2 = 20 bytes. The saved
  // data stops 2 short of that, and the picture loads all the same.
  pc.RegionSave(0, 0, 12, 1, "tworow");
  pc.FullSave("set");
  PutFile("marker.spn", [] {
    Bytes file = FileBytes("pic.spn");
    file[0] = 0x12;
    // The length word is left alone, so these 3 bytes lie beyond the data it declares.
    file.insert(file.end(), {1, 2, 3});
    return file;
  }());
  PutFile("tiny.spn", Bytes{0xFD, 0, 0x10, 0, 0});
  PutFile("long.spn", MemoryImage(BlockData(16, 10, 60004)));
  PutFile("short.spn", Bytes{0xFD, 0x00, 0x10, 0x00, 0x00, 0x92, 0x00, 16, 0, 10});
  PutFile("zero.spn", MemoryImage(BlockData(16, 0, 146)));
  // The declared length of 60002 just fits the buffer, but 400 x 300 needs 4 + 50 x 4 x 300 =
  // 60004 bytes. The block's size is refused here, while long.spn is refused for its declared
  // length.
  PutFile("block.spn", MemoryImage(BlockData(400, 300, 60002)));
  // The data is complete, 4 + 80 x 4 x 10 = 3204 bytes, so the width, 2 pixels over the canvas, is
  // the one thing wrong.
  PutFile("canvas.spn", MemoryImage(BlockData(640, 10, 3204)));
  PutFile("plane.1", MemoryImage(Bytes(100, 0), 0xA000));
  PutFile("big.3", MemoryImage(Bytes(28001, 0), 0xA000));
  // The set is copied without its .2 file, so the palette and the other planes can still be
  // described while the set as a whole does not load.
  for (const char* extension : {".plt", ".0", ".1", ".3"}) {
    PutFile(std::string("gap") + extension, FileBytes(std::string("set") + extension));
  }
  PutFile("screen.png", kvpic::EncodePng(testing::PatternPicture(640, 350, 3), 1, false));
  PutFile("pic.pcx", kvpic::EncodePcx(testing::PatternPicture(16, 10, 2)));
  PutFile("broken.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});

  // A name without an extension stands for the whole set, while set.0 and set.plt describe that
  // one file. Fragments are looked for one by one, so their order in the output is not checked.
  const struct {
    const char* file;
    std::vector<std::string> shows;
  } cases[] = {
      {"pic.spn",
       {"pic.spn: partial picture, 153 bytes\n",
        "  header: marker 0xFD, segment 0x1000, offset 0x0000, length 146\n",
        "  picture: 16 x 10 pixels, block of 84 bytes, 62 bytes of padding\n", "  loads: yes\n"}},
      {"tworow.spn",
       {"picture: 13 x 2 pixels, block of 20 bytes, the last 2 not in the file", "loads: yes\n"}},
      {"marker.spn",
       {"marker 0x12", "loads: yes\n", "the marker is not 0xFD",
        "3 bytes after the data, which the program does not read"}},
      {"set.0",
       {"set.0: plane file (plane 0 of a full-screen set), 28007 bytes\n",
        "header: marker 0xFD, segment 0xA000, offset 0x0000, length 28000\n", "loads: yes\n"}},
      {"plane.1", {"(plane 1 of", "loads: yes, into the first 100 of the plane's 28000 bytes\n"}},
      {"set",
       {"set: full-screen set\n",
        "  set.plt: palette file, 48 bytes, numbers 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",
        // One line of the output, cut where the column ends.
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        "  set.3: plane file, 28007 bytes, marker 0xFD, segment 0xA000, offset 0x0000, length "
        "28000\n",
        "  picture: 640 x 350 pixels\n", "  loads: yes\n"}},
      {"set.plt",
       {"set.plt: palette file, 48 bytes\n", "  numbers: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",
        "  loads: yes\n", "  set set: loads yes\n"}},
      {"gap",
       {"  gap.2: No such file or directory\n", "  loads: no, gap.2: No such file or directory\n"}},
      {"screen.png",
       {"screen.png: PNG picture", "640 x 350 pixels\n", "kvpic spn: no, 640 x 350 pixels is wider",
        "kvpic full: yes\n"}},
      {"pic.pcx",
       {"pic.pcx: PCX picture", "16 x 10 pixels\n",
        "version 5, encoding 1, 4 planes of 1 bit, 2 bytes a line", "kvpic spn: yes\n",
        "kvpic full: no"}},
  };
  for (const auto& c : cases) {
    const testing::KvpicRun run = Kvpic({"info", c.file});
    // Describing is what succeeds here, not loading: the gap set exits with 0 although its report
    // says that it does not load.
    EXPECT_EQ(run.status, 0) << c.file << ": " << run.err;
    for (const std::string& text : c.shows) {
      EXPECT_NE(run.out.find(text), std::string::npos) << c.file << " lacks " << text << " in\n"
                                                       << run.out;
    }
  }
  // A file that no load of the program takes is no picture: one line, and exit status 1.
  PutFile("text.spn", std::string("hello, this is no picture at all\n"));
  // The plane number comes from the extension, so big.3 is judged as plane 3 and its 28001 bytes
  // are one too many. A file with a PNG's signature is judged as a PNG, however little follows.
  const struct {
    const char* file;
    const char* says;
  } refused[] = {
      {"text.spn", "text.spn: no picture the program loads (as a partial picture: shorter than"},
      {"tiny.spn", "(as a partial picture: shorter than the 7-byte header)"},
      {"long.spn", "declared length 60004 is above the load buffer's 60002 bytes"},
      {"short.spn", "shorter than declared: 3 of 146 data bytes"},
      {"zero.spn", "width or height 0 (16 x 0)"},
      {"block.spn", "block of 60004 bytes is larger than the load buffer's 60002"},
      {"canvas.spn", "640 x 10 is too large to place on the 638 x 348 canvas"},
      {"big.3", "big.3: no picture the program loads (as plane 3: declared length 28001 is above"},
      {"broken.png", "broken.png: a PNG file that cannot be read: "},
  };
  for (const auto& c : refused) {
    const testing::KvpicRun run = Kvpic({"info", c.file});
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_EQ(run.out, "") << c.file;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind("kvpic: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  const testing::KvpicRun missing = Kvpic({"info", "nothing"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kvpic: nothing: No such file or directory\n");
}

TEST_F(KvpicCliTest, MangledFilesNeverCrashOrLeaveAFileBehind) {
  // A width of 21 is no multiple of 8, so the last byte of each row in a plane is partly unused.
  const kvpic::Picture picture = testing::PatternPicture(21, 9, 7);
  const std::pair<std::string, Bytes> originals[] = {
      {"in.spn", kvpic::PartialPictureFile(picture)},
      {"in.png", kvpic::EncodePng(picture, 1, false)},
      {"in.pcx", kvpic::EncodePcx(picture)},
  };
  std::mt19937 generator(12);
  for (const auto& [name, original] : originals) {
    for (int mutation = 0; mutation < 40; ++mutation) {
      Bytes file = original;
      if (mutation % 2 == 0) {
        // The remainder is below the file's size, so at least one byte goes, and the file may
        // become empty.
        file.resize(generator() % file.size());
      } else {
        // Odd mutations come here, so the count is 2 or 4: mutation 1 gives 1 + 1, mutation 3
        // gives 1 + 3. A new byte may equal the old one or strike where it does no harm, which is
        // why a run may also succeed.
        for (int flips = 1 + mutation % 4; flips > 0; --flips) {
          file[generator() % file.size()] = static_cast<std::uint8_t>(generator());
        }
      }
      PutFile(name, file);
      for (const char* command : {"info", "png", "pcx", "spn"}) {
        // The command is made a string first because comparing two char pointers would compare
        // addresses. info takes one file; the other commands need an output too.
        const std::vector<std::string> args = std::string(command) == "info"
                                                  ? std::vector<std::string>{command, name}
                                                  : std::vector<std::string>{command, name, "out"};
        const testing::KvpicRun run = Kvpic(args);
        const std::string at = name + " mutation " + std::to_string(mutation) + " " + command;
        ASSERT_TRUE(run.status == 0 || run.status == 1) << at;
        if (run.status == 1) {
          EXPECT_EQ(Lines(run.err), 1) << at << ": " << run.err;
          EXPECT_EQ(run.err.rfind("kvpic: ", 0), 0u) << at << ": " << run.err;
          // This holds only because out is removed after every command and the input after every
          // mutation; a leftover of an earlier run would be blamed on this one.
          EXPECT_EQ(FolderNames(folder()), std::vector<std::string>{name}) << at;
        }
        fs::remove("out");
      }
      fs::remove(name);
    }
  }
}

// The executable itself, as a shell runs it.
TEST_F(KvpicCliTest, TheBinaryExitsWithItsStatus) {
  PutFile("pic.spn", kvpic::PartialPictureFile(testing::PatternPicture(9, 4, 1)));
  // The order matters: the third case reads the pic.png that the second one writes.
  const struct {
    const char* args;
    int status;
    const char* err;
  } cases[] = {
      {"--version", 0, ""},
      {"png --scale 2 pic.spn pic.png", 0, ""},
      {"info pic.png", 0, ""},
      {"png", 2, "kvpic: png takes two files, not 0\nTry 'kvpic --help' for more information.\n"},
      {"--hel=x", 2, "kvpic: option '--help' doesn't allow an argument\nTry 'kvpic --help' "},
      {"spn missing.png out.spn", 1, "kvpic: missing.png: No such file or directory\n"},
  };
  // The error output goes beside the scratch folder, not into it, so that the final listing shows
  // only what kvpic and the test put there.
  const fs::path err_file = folder().parent_path() / (folder().filename().string() + ".err");
  for (const auto& c : cases) {
    const std::string command = "cd '" + folder().string() + "' && '" KVPIC_BINARY "' " + c.args +
                                " >/dev/null 2>'" + err_file.string() + "'";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, and WEXITSTATUS has a meaning only if
    // the program exited by itself rather than by a signal.
    EXPECT_TRUE(WIFEXITED(raw)) << c.args;
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.args;
    // The text is compared as a prefix, which lets a case give just the start of the hint line.
    const Bytes err = FileBytes(err_file);
    EXPECT_EQ(std::string(err.begin(), err.end()).rfind(c.err, 0), 0u) << c.args;
  }
  fs::remove(err_file);
  EXPECT_EQ(FolderNames(folder()), (std::vector<std::string>{"pic.png", "pic.spn"}));
}

// kvpic signs a set it writes with the user's disk key, as the program does; a read, and a write
// of one file, which needs no journal, never make the key file nor say anything of one that
// cannot be trusted.
TEST_F(KvpicCliTest, OnlySetsTakeTheDiskKey) {
  PutFile("pic.spn", kvpic::PartialPictureFile(testing::PatternPicture(9, 4, 1)));
  PutFile("screen.png", kvpic::EncodePng(testing::PatternPicture(640, 350, 2), 1, false));
  const fs::path fresh = folder().parent_path() / (folder().filename().string() + ".fresh");
  const fs::path unsafe = folder().parent_path() / (folder().filename().string() + ".unsafe");
  const fs::path unsafe_key = unsafe / "kavrun2" / "disk-key";
  fs::create_directories(unsafe_key.parent_path());
  PutFile(unsafe_key, std::string(32, 'k'));
  // These permissions replace the old ones. Reading by the group is what makes the key not private
  // to its user.
  fs::permissions(unsafe_key,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string unsafe_line =
      "kvpic: " + unsafe_key.string() +
      ": not private to this user; saves cut short will not be recovered by a later run\n";
  const fs::path err_file = folder().parent_path() / (folder().filename().string() + ".err");
  // The fresh folder does not exist until kvpic makes a key in it, and from then on the key stays.
  // The case that makes it must therefore be the last, or the cases after it would find a key they
  // did not make.
  const struct {
    const fs::path& state;
    const char* args;
    std::string err;
    bool key_made;  // in the fresh folder, once the command has run
  } cases[] = {
      {fresh, "info pic.spn", "", false},
      {unsafe, "info pic.spn", "", false},
      {fresh, "png pic.spn pic.png", "", false},
      {unsafe, "pcx pic.spn pic.pcx", "", false},
      {fresh, "thumbnail -s 16 pic.spn pic-thumbnail.png", "", false},
      {unsafe, "full screen.png unsafe", unsafe_line, false},
      {fresh, "full screen.png fresh", "", true},
  };
  for (const auto& c : cases) {
    const std::string command = "cd '" + folder().string() + "' && XDG_STATE_HOME='" +
                                c.state.string() + "' '" KVPIC_BINARY "' " + c.args +
                                " >/dev/null 2>'" + err_file.string() + "'";
    const int raw = std::system(command.c_str());
    // The key that is not private costs a warning and no more: the set is still written and the
    // status is 0.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << c.args;
    const Bytes err = FileBytes(err_file);
    // The whole text is compared here, so an empty err demands silence.
    EXPECT_EQ(std::string(err.begin(), err.end()), c.err) << c.args;
    EXPECT_EQ(fs::exists(fresh / "kavrun2" / "disk-key"), c.key_made) << c.args;
  }
  // The refused key is neither replaced nor mended.
  EXPECT_EQ(FileBytes(unsafe_key), Bytes(32, 'k'));
  // The names are in byte order, where '-' comes before '.', so pic-thumbnail.png precedes
  // pic.pcx.
  const std::vector<std::string> written = {
      "fresh.0",           "fresh.1",  "fresh.2",  "fresh.3",  "fresh.plt",
      "pic-thumbnail.png", "pic.pcx",  "pic.png",  "pic.spn",  "screen.png",
      "unsafe.0",          "unsafe.1", "unsafe.2", "unsafe.3", "unsafe.plt"};
  EXPECT_EQ(FolderNames(folder()), written);
  // These stand beside the scratch folder, so the test has to remove them itself; remove_all takes
  // the file and the folders alike.
  for (const fs::path& made : {err_file, fresh, unsafe}) fs::remove_all(made);
}

// "-" is standard input and output; a device or FIFO is written straight and never replaced, and
// never read.
TEST_F(KvpicCliTest, StandardStreamsAndSpecialFiles) {
  PutFile("pic.spn", kvpic::PartialPictureFile(testing::PatternPicture(9, 4, 1)));
  ASSERT_EQ(Kvpic({"png", "pic.spn", "pic.png"}).status, 0);
  const Bytes png = FileBytes("pic.png");
  const testing::KvpicRun to_stdout = Kvpic({"png", "pic.spn", "-"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(Bytes(to_stdout.out.begin(), to_stdout.out.end()), png);
  // A picture from standard input has no name to tell its kind, so both commands must go by the
  // bytes. The second turns the PNG back into a partial picture, which has to match the first byte
  // for byte.
  const std::string piped = "cd '" + folder().string() +
                            "' && cat pic.spn | '" KVPIC_BINARY
                            "' png - - > piped.png && '" KVPIC_BINARY "' spn - back.spn < pic.png";
  EXPECT_EQ(std::system(piped.c_str()), 0);
  EXPECT_EQ(FileBytes("piped.png"), png);
  EXPECT_EQ(FileBytes("back.spn"), FileBytes("pic.spn"));

  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a command
  // that did not refuse it first could hang the test.
  ASSERT_EQ(::mkfifo("fifo.png", 0600), 0);
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"full", "pic.png", "-"},
       "kvpic: -: a full-screen set is five files and needs a base name\n"},
      {{"info", "fifo.png"}, "kvpic: fifo.png: is a device, FIFO or socket, not a file\n"},
      {{"spn", "fifo.png", "out.spn"},
       "kvpic: fifo.png: is a device, FIFO or socket, not a file\n"},
      {{"png", "pic.spn", "/dev/full"}, "kvpic: /dev/full: No space left on device\n"},
  };
  for (const auto& c : cases) {
    const testing::KvpicRun run = Kvpic(c.args);
    EXPECT_EQ(run.status, 1) << c.args[1];
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(Kvpic({"png", "pic.spn", "/dev/null"}).status, 0);
  // Output put in place by renaming a finished file over the name would leave a regular file here;
  // the devices must still be devices after the writes.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_TRUE(fs::is_fifo("fifo.png"));
}

}  // namespace
}  // namespace kv
