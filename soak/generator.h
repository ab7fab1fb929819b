#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Long random sessions of KAVRUN2 that a user could have typed: every key of both modes and every
// tool, with good and bad answers, saves and restarts and loads. The generator follows the
// program's dialogue as it goes (mode, cursor, corner state, the files on disk), so that it knows
// how the program reads each key and what the program must show and write; the soak runner holds
// the program to that.
namespace kv::soak {

// How the program takes a key: in a key loop (PollKey) or as part of a typed line (WaitKey).
enum class KeyUse : std::uint8_t { kPoll, kLine };

enum class CheckKind : std::uint8_t {
  // When the key is asked for, the transcript ends with texts[arg].
  kTranscriptEnds,
  // The shown page when this key is asked for must be shown again when key arg is asked for.
  kSameFrameAt,
  // The key is the Enter after a region save's name: the program's next step is the pause
  // before the capture, when the shown page is what the capture reads. arg: saves[arg].
  kRegionSave,
  // The key is a full-screen save's "f": the shown page is the picture it saves. arg: saves[arg].
  kFullSave,
  // The shown page is the picture of full save saves[arg], loaded back at start-up.
  kShowsFullPicture,
  // The shown page is the framed canvas canvases[arg], perhaps with a partial picture on it.
  kShowsCanvas,
  // The key is the first that a new start of the program asks for.
  kProgramStart,
};

struct Check {
  std::uint32_t key = 0;  // index of the key, from 0
  CheckKind kind = CheckKind::kTranscriptEnds;
  std::uint32_t arg = 0;
};

enum class SaveOutcome : std::uint8_t {
  kWritten,         // the file (or the five of a set) now holds the picture
  kTooBig,          // region save's size limit: nothing written, corners kept
  kRefusedCorners,  // the corners make no picture: nothing written, corners given up
  kRefusedName,     // the disk refuses the name: nothing written
};

struct SaveRecord {
  bool full = false;
  std::string typed;  // the answer at the name prompt
  // A region save's file, or a full save's base name, as the disk names them (lower case).
  std::string file;
  // Region save: the corners in canvas coordinates, as recorded by "n" and "m".
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  double words = 0;  // region save's buffer size in 16-bit words
  SaveOutcome outcome = SaveOutcome::kWritten;
  std::string message;  // the line the program shows for the outcome
};

// A canvas as start-up frames it: fill inside, border around, maybe a partial picture placed on
// it and the cursor pixel set.
struct CanvasRecord {
  int fill = 0;  // colour numbers as drawn (16 draws as 15)
  int border = 0;
  bool placed = false;
  std::uint32_t save = 0;  // saves[save] is the region save whose file was loaded
  int x = 0;               // where its top-left corner went, canvas coordinates
  int y = 0;
  bool cursor = false;  // the cursor pixel is set in cursor_colour
  int cursor_x = 0;
  int cursor_y = 0;
  int cursor_colour = 0;
};

struct SessionStats {
  std::size_t starts = 0;
  std::size_t warnings = 0;
  std::size_t mode_entries = 0;
  std::size_t region_written = 0;
  std::size_t region_too_big = 0;
  std::size_t region_refused = 0;  // corners or name
  std::size_t full_written = 0;
  std::size_t full_refused = 0;
  std::size_t full_loads = 0;
  std::size_t partial_loads = 0;
  std::size_t failed_loads = 0;  // attempts that show the hints: missing files, misplaced pictures
  std::size_t circle_cancels = 0;
};

struct Session {
  std::string script;         // a replay script, as kavrun2 --replay reads it
  std::vector<KeyUse> uses;   // one for every key of the script
  std::vector<Check> checks;  // sorted by key
  std::vector<std::string> texts;
  std::vector<SaveRecord> saves;
  std::vector<CanvasRecord> canvases;
  SessionStats stats;
};

// A session of at least `keys` keys, the same for the same seed, that ends with the quit question
// answered "y" and ends the program at no earlier point.
Session GenerateSession(std::uint64_t seed, std::size_t keys);

// The name the disk gives a typed region-save answer: the default extension added to an answer
// without ".", the drive "c:" dropped, in lower case.
std::string RegionSaveFile(const std::string& typed);

}  // namespace kv::soak
