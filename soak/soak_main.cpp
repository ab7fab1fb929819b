// kavrun2_soak: types a long random session into the program, headless and in this process, and
// holds the program to it: no crash, no loop that stops reading keys, no growth of memory, and
// every picture it saves written completely and loading back as it was.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "hosts/session/replay.h"
#include "main/run.h"
#include "soak/generator.h"
#include "soak/soak_host.h"

namespace {

namespace fs = std::filesystem;
using kv::soak::MemoryUse;

// Compared with the number of keys asked for, not the number typed; a run with a smaller --keys
// skips the memory check.
constexpr std::size_t kMemoryCheckKeys = 1'000'000;
constexpr double kMemoryGrowthAllowed = 1.10;

// The defaults stand for options not given, and kUsage repeats them as text, so a change here
// needs one there. An empty keep means a temporary run folder, removed when the run passes.
struct Options {
  std::size_t keys = 100'000;
  std::uint64_t seed = 1;
  std::size_t check_every = 10'000;
  std::optional<fs::path> keep;
};

constexpr const char* kUsage =
    "usage: kavrun2_soak [--keys N] [--seed S] [--check-every K] [--keep DIR]\n"
    "  --keys N         type a session of at least N keys (default 100000)\n"
    "  --seed S         the session's seed; one seed always gives the same session (default 1)\n"
    "  --check-every K  check every saved file again after each K keys; 0: only at the end\n"
    "                   (default 10000)\n"
    "  --keep DIR       keep the session (DIR/session.txt), the transcript and the saved files\n"
    "                   (DIR/files); otherwise they go when the run passes\n"
    "From 1000000 keys on, peak memory at the end must be within 10 % of that after 100000.\n";

std::optional<std::uint64_t> Number(const std::string& text) {
  // Digits alone are let through because stoull would also take leading blanks, a sign or trailing
  // text: "-1" would wrap to a huge number and "12x" would read as 12.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  try {
    return std::stoull(text);
  } catch (const std::exception&) {
    // Reached when the digits exceed 64 bits, as 18446744073709551616 does; the caller then
    // reports it like text that is no number.
    return std::nullopt;
  }
}

// The options, or what is wrong with them (empty for --help).
std::variant<Options, std::string> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Tested before the value is looked for, so that --help works as the last word. Right after
    // another option it is taken as that option's value instead.
    if (arg == "--help") return std::string();
    if (i + 1 >= argc) return arg + " needs a value";
    // Takes the value and steps past it, so the loop's own ++i lands on the next option. A
    // repeated option overwrites the earlier value.
    const std::string value = argv[++i];
    if (arg == "--keep") {
      options.keep = fs::path(value);
      continue;
    }
    const std::optional<std::uint64_t> number = Number(value);
    if (!number) return arg + " needs a whole number, not \"" + value + "\"";
    if (arg == "--keys") {
      options.keys = static_cast<std::size_t>(*number);
    } else if (arg == "--seed") {
      options.seed = *number;
    } else if (arg == "--check-every") {
      options.check_every = static_cast<std::size_t>(*number);
    } else {
      return "unknown option " + arg;
    }
  }
  return options;
}

// The clock every spray is seeded from: fixed, so that the plain program replays a kept session
// exactly.
double ClockFor(std::uint64_t seed) { return 36000.0 + static_cast<double>(seed % 36000); }

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

// Where key `key` begins in the script (the script's length past its last key).
std::size_t ScriptOffset(const std::string& script, std::size_t key) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < key && at < script.size(); ++k) {
    if (script[at] == '{') {
      // "{{" counts as one key of two bytes, and a name in braces as one key up to its "}"; other
      // bytes are a key each. In "a{{{Enter}b" the keys begin at 0, 1, 3 and 10, so key 3 gives
      // 10. A single "{" must have its closing brace.
      at += script.compare(at, 2, "{{") == 0 ? 2 : script.find('}', at) - at + 1;
    } else {
      ++at;
    }
  }
  return at;
}

std::string OneLine(const std::string& text) {
  std::string line;
  // A newline becomes a backslash and an n, so that quoted keys stay on one line of the report.
  for (const char ch : text) line += ch == '\n' ? std::string("\\n") : std::string(1, ch);
  return line;
}

double MiB(double kib) { return kib / 1024.0; }

struct RunResult {
  std::string failure;  // empty when every check passed
  double seconds = 0.0;
  kv::soak::SoakFigures figures;
  // Set after a failed run too: ReportFailure cuts the script at this count.
  std::size_t keys_taken = 0;
  std::string transcript_tail;
};

RunResult Run(const kv::soak::Session& session, kv::KeyStream keys, const Options& options,
              const fs::path& run_folder) {
  kv::HostOptions host_options;
  host_options.headless = true;
  host_options.clock_seconds = ClockFor(options.seed);
  // The transcript goes beside the files folder, not into it, because that folder is the program's
  // current one and holds its saves.
  if (options.keep) host_options.transcript_path = (run_folder / "transcript.txt").string();

  RunResult result;
  kv::soak::SoakHost host(host_options, std::move(keys), session, options.check_every);
  const auto start = std::chrono::steady_clock::now();
  try {
    // The closing checks need the program's result, so they run only when RunProgram returns; an
    // exception from it skips them.
    host.CheckEnd(kv::RunProgram(host));
  } catch (const kv::soak::SoakFailure& failure) {
    // Caught ahead of std::exception so that the message of a failed check is kept as it is, while
    // other exceptions get the count of keys taken put in front.
    result.failure = failure.what();
  } catch (const std::exception& failure) {
    result.failure =
        "key " + std::to_string(host.KeysTaken()) + ": the program threw " + failure.what();
  }
  // Taken before Finish, so the keys per second leave out whatever that call costs.
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Stands outside the try so that it runs after a failure as well, and before the figures and the
  // transcript's tail are read.
  host.Finish();
  result.figures = host.Figures();
  result.keys_taken = host.KeysTaken();
  result.transcript_tail = host.TranscriptTail();
  return result;
}

// Resident memory must not grow; under AddressSanitizer, whose quarantine keeps freed memory
// resident, what is still allocated must not.
std::string MemoryGrowth(const kv::soak::SoakFigures& figures) {
  // Without both readings there is nothing to compare, and the check passes.
  if (!figures.memory_at_100k || !figures.memory_at_end) return {};
  const bool heap = kv::soak::UnderAddressSanitizer();
  // Brings both measures to KiB, the unit of the message: 2097152 bytes of heap become 2048, while
  // the peak is in KiB already.
  const auto measure = [heap](const MemoryUse& use) {
    return heap ? static_cast<double>(use.heap_bytes) / 1024.0
                : static_cast<double>(use.peak_rss_kib);
  };
  const double before = measure(*figures.memory_at_100k);
  const double after = measure(*figures.memory_at_end);
  // From 50000 KiB the limit is 55000: 54000 passes and 56000 is reported. Shrinking passes too.
  if (after <= before * kMemoryGrowthAllowed) return {};
  char text[200];
  std::snprintf(text, sizeof text,
                "the end: %s grew from %.0f KiB at 100000 keys to %.0f KiB, more than 10 %%",
                heap ? "heap in use" : "peak RSS", before, after);
  return text;
}

void PrintSummary(const kv::soak::Session& session, const Options& options, const RunResult& result,
                  double generate_seconds) {
  const kv::soak::SessionStats& stats = session.stats;
  const kv::soak::SoakFigures& figures = result.figures;
  // The two counts differ when a run stops early. The floor of 1e-9 seconds keeps the rate from
  // dividing by zero.
  std::printf(
      "kavrun2_soak: seed %llu, %zu of %zu keys typed in %.2f s, %.0f keys/s "
      "(session made in %.2f s)\n",
      static_cast<unsigned long long>(options.seed), figures.keys, session.uses.size(),
      result.seconds, static_cast<double>(figures.keys) / std::max(result.seconds, 1e-9),
      generate_seconds);
  // The first start is not a restart, hence the subtraction; the counts are unsigned, so it relies
  // on at least one start.
  std::printf(
      "  the session: starts %zu (restarts %zu), mode entries %zu, warnings passed %zu, "
      "circle cancels %zu\n",
      stats.starts, stats.starts - 1, stats.mode_entries, stats.warnings, stats.circle_cancels);
  std::printf(
      "  region saves: %zu written, %zu too big, %zu refused; full-screen saves: %zu written, "
      "%zu refused\n",
      stats.region_written, stats.region_too_big, stats.region_refused, stats.full_written,
      stats.full_refused);
  std::printf("  loads: %zu full, %zu partial, %zu failed attempts (missing or misplaced)\n",
              stats.full_loads, stats.partial_loads, stats.failed_loads);
  std::printf(
      "  checked: %zu starts, %zu partial files, %zu full sets, %zu loads, %zu pages shown again, "
      "%zu transcript endings, %zu folder listings; %zu tones\n",
      figures.starts, figures.partial_files_checked, figures.full_sets_checked,
      figures.loads_checked, figures.frames_compared, figures.transcript_checks,
      figures.folder_checks, figures.tones);
  // A failed run may have no reading from its end, so memory is measured now instead.
  const MemoryUse end = figures.memory_at_end.value_or(kv::soak::MeasureMemory());
  if (figures.memory_at_100k) {
    std::printf(
        "  peak RSS %.1f MiB at 100000 keys, %.1f MiB at the end; heap in use %.1f MiB at "
        "100000 keys, %.1f MiB at the end\n",
        MiB(static_cast<double>(figures.memory_at_100k->peak_rss_kib)),
        MiB(static_cast<double>(end.peak_rss_kib)),
        MiB(static_cast<double>(figures.memory_at_100k->heap_bytes) / 1024.0),
        MiB(static_cast<double>(end.heap_bytes) / 1024.0));
  } else {
    std::printf("  peak RSS %.1f MiB at the end\n", MiB(static_cast<double>(end.peak_rss_kib)));
  }
}

void ReportFailure(const kv::soak::Session& session, const Options& options,
                   const RunResult& result, const fs::path& run_folder) {
  std::printf("FAILED at %s\n", result.failure.c_str());
  const std::string& script = session.script;
  // With --keep this file already stands there with the same text; in a temporary folder it is
  // written here for the first time.
  WriteText(run_folder / "session.txt", script);
  WriteText(run_folder / "transcript-end.txt", result.transcript_tail);
  // The keys before the failing one: a headless run of them ends where the failure came.
  const std::size_t key = result.keys_taken;
  const std::size_t failing = ScriptOffset(script, key);
  const fs::path before_path = run_folder / "session-to-failure.txt";
  WriteText(before_path, script.substr(0, failing));
  // Shows at most 20 keys of lead-in: with 35 keys taken it begins at key 15, with 12 at the start
  // of the script.
  const std::size_t shown = ScriptOffset(script, key > 20 ? key - 20 : 0);
  // The second quote is the single key at the failure. When the script is used up, both its
  // offsets equal the script's length and it is empty.
  std::printf("  the keys before it: \"%s\", then \"%s\"\n",
              OneLine(script.substr(shown, failing - shown)).c_str(),
              OneLine(script.substr(failing, ScriptOffset(script, key + 1) - failing)).c_str());
  std::printf(
      "  the session, its keys up to the failure, the end of the transcript and the saved files "
      "are in %s\n",
      run_folder.string().c_str());
  // The command repeats the run's clock, since sprays are seeded from it: seed 40000 gives 36000 +
  // 4000 = 40000. The empty folder matches the one the run began in, as the program saves into its
  // current folder.
  std::printf(
      "  to see it: mkdir empty && cd empty && kavrun2 --headless --clock %.0f --replay %s "
      "--screenshot failure.png\n",
      ClockFor(options.seed), before_path.string().c_str());
}

}  // namespace

// An exception that escapes is a fault of the soak's own: terminate's report, and its core, tell
// the most about it.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  const auto parsed = ParseOptions(argc, argv);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    // An empty text stands for --help: the usage then goes to stdout with status 0. A wrong option
    // puts the message and usage on stderr with status 2, apart from the 1 of a failed run.
    if (!error->empty()) std::fprintf(stderr, "kavrun2_soak: %s\n", error->c_str());
    std::fputs(kUsage, error->empty() ? stdout : stderr);
    return error->empty() ? 0 : 2;
  }
  const Options& options = std::get<Options>(parsed);

  const auto generating = std::chrono::steady_clock::now();
  const kv::soak::Session session = kv::soak::GenerateSession(options.seed, options.keys);
  const double generate_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - generating).count();
  // A seed is all it takes to have the session again.
  if (kv::soak::GenerateSession(options.seed, options.keys).script != session.script) {
    std::fputs("kavrun2_soak: one seed made two different sessions\n", stderr);
    return 1;
  }
  // Parsed before a folder is made, so that a script that does not parse leaves nothing behind.
  auto keys = kv::ParseReplay(session.script);
  if (const auto* error = std::get_if<kv::ReplayError>(&keys)) {
    std::fprintf(stderr, "kavrun2_soak: the session is no replay script (line %d: %s)\n",
                 error->line, error->message.c_str());
    return 1;
  }

  // The program saves into the current folder: a fresh one of its own.
  std::error_code error;
  const fs::path start_folder = fs::current_path();
  fs::path run_folder;
  if (options.keep) {
    // Made absolute while the current folder is still the user's; a relative path would name
    // another place after the change of folder below.
    run_folder = fs::absolute(*options.keep);
    fs::create_directories(run_folder / "files", error);
    // An existing folder is no error to create_directories, so emptiness is what decides. The
    // error is tested first because is_empty throws for a path it cannot examine.
    if (error || !fs::is_empty(run_folder / "files")) {
      std::fprintf(stderr, "kavrun2_soak: %s must be a new or empty folder\n",
                   (run_folder / "files").string().c_str());
      return 2;
    }
    // Written before the run: the program shares this process, and a crash would end both with the
    // session already on disk.
    WriteText(run_folder / "session.txt", session.script);
  } else {
    std::string pattern = (fs::temp_directory_path() / "kavrun2-soak-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so the pattern must be writable and holds the
    // new folder's name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("kavrun2_soak: mkdtemp");
      return 1;
    }
    run_folder = pattern;
    fs::create_directories(run_folder / "files");
  }
  // The program's disk key is kept beside the session, never in the user's own home.
  ::setenv("XDG_STATE_HOME", (run_folder / "state").c_str(), 1);
  fs::current_path(run_folder / "files");
  RunResult result = Run(session, std::get<kv::KeyStream>(std::move(keys)), options, run_folder);
  // Goes back before the clean-up, so that the folder being removed is not the current one.
  fs::current_path(start_folder);

  // A failure from the run itself is kept; memory is judged only after a run that passed its other
  // checks.
  if (result.failure.empty() && options.keys >= kMemoryCheckKeys) {
    result.failure = MemoryGrowth(result.figures);
  }
  PrintSummary(session, options, result, generate_seconds);
  if (result.failure.empty()) {
    // Takes an error code instead of throwing, so that a folder that will not go does not turn a
    // passed run into a failed one.
    if (!options.keep) fs::remove_all(run_folder, error);
    std::puts("  OK");
    return 0;
  }
  // The run folder is left in place here, even a temporary one, because the report points into it.
  ReportFailure(session, options, result, run_folder);
  return 1;
}
