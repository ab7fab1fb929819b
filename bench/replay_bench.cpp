// Whole-process headless runs: keys per second through the real program, with the cost of
// starting up measured by a short replay beside it and subtracted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// Writes key scripts to the temporary folder, plays them through the real program in child
// processes and reports keys per second, peak memory, export cost and start-up time. The
// throughput benchmarks start the program through the shell in RunSeconds, which yields a time
// alone; the memory, time-lapse and start-up benchmarks use RunProcess, which also reads the
// child's peak memory. Both helpers return negative figures when a run fails, so a caller has to
// test for that before it subtracts or reports them. A benchmark that calls SetIterationTime has
// to be registered with UseManualTime.
extern char** environ;

namespace {

// Counts only the repeated unit in keys, not the set-up, and rounds down to whole units:
// 20,000,000 keys of an 8-key unit make 2,500,000 repeats, while fewer than 8 keys would write the
// set-up alone. The stream closes on return, so the script is complete before a caller starts the
// program.
std::string WriteScript(const std::string& name, const std::string& setup, const std::string& unit,
                        long keys) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream out(path, std::ios::binary);
  out << setup;
  for (long i = 0; i < keys / static_cast<long>(unit.size()); ++i) out << unit;
  return path.string();
}

// The time includes the shell that std::system starts; KeysPerSecond subtracts two such times, so
// that cost largely cancels out. Any non-zero status gives -1.
double RunSeconds(const std::string& script, const std::string& more = {}) {
  const std::string command =
      std::string(KAVRUN2_BINARY) + " --headless --replay " + script + more + " >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Drawing mode: back and forth along a row; tool mode: the same moves in the Special Menu.
// With more options (--record) beside it.
void KeysPerSecond(benchmark::State& state, const std::string& mode_keys,
                   const std::string& more = {}) {
  const long keys = state.range(0);
  const std::string setup = "300\n100\n4\n1\n0\nn\n" + mode_keys;
  // Four moves one way and four back end where they began, so the script can repeat the unit any
  // number of times without drifting along the row.
  const std::string unit = "66664444";
  const auto longer = WriteScript("kavrun2-bench-long.txt", setup, unit, keys);
  // Eight keys are exactly one unit, the shortest script that still draws; its time is nearly all
  // start-up.
  const auto shorter = WriteScript("kavrun2-bench-short.txt", setup, unit, 8);
  for (auto _ : state) {
    const double whole = RunSeconds(longer, more);
    const double start_up = RunSeconds(shorter, more);
    if (whole < 0 || start_up < 0) {
      state.SkipWithError("the program failed");
      break;
    }
    // If the long run takes 4.2 s and the short one 0.2 s, the pass counts as 4.0 s, and
    // 20,000,000 keys come out as 5,000,000 keys/s. The 8 keys of the short run are subtracted
    // too, which is too few to show.
    state.SetIterationTime(whole - start_up);
  }
  state.counters["keys/s"] = benchmark::Counter(static_cast<double>(keys * state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_DrawingModeKeys(benchmark::State& state) { KeysPerSecond(state, ""); }
void BM_ToolModeKeys(benchmark::State& state) { KeysPerSecond(state, "s"); }
// The record of every key, to set beside the plain replay above.
void BM_DrawingModeKeysRecorded(benchmark::State& state) {
  const auto record = std::filesystem::temp_directory_path() / "kavrun2-bench-record.txt";
  // The option text begins with a space because RunSeconds joins it directly to the script's path.
  KeysPerSecond(state, "", " --record " + record.string());
  std::filesystem::remove(record);
}
// The time-lapse's count of every key, and its export at the end.
void BM_DrawingModeKeysTimeLapse(benchmark::State& state) {
  const auto lapse = std::filesystem::temp_directory_path() / "kavrun2-bench-keys-timelapse.png";
  KeysPerSecond(state, "", " --timelapse " + lapse.string());
  std::filesystem::remove(lapse);
}

// The peak memory (ru_maxrss) and wall time of one run of a program, children waited for.
struct ProcessCost {
  // Both fields stay at -1 unless the process started and exited with status 0; RunProcess sets
  // them together, so testing either one is enough.
  long peak_kib = -1;
  double seconds = -1.0;
};
// Takes the arguments by value because posix_spawn wants writable char pointers; argv points into
// these strings, so args must stay unchanged until the spawn. The first argument must be a path,
// as posix_spawn does not search PATH.
ProcessCost RunProcess(std::vector<std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  ProcessCost cost;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage with RUSAGE_CHILDREN would give
    // the largest peak of all children so far and let an earlier big run hide a later small one.
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      cost.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // Linux gives ru_maxrss in KiB, so it needs no conversion.
      cost.peak_kib = usage.ru_maxrss;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return cost;
}

// A replay is streamed: 20 M keys take the memory of 1 k.
void BM_ReplayPeakMemory(benchmark::State& state) {
  const std::string setup = "300\n100\n4\n1\n0\nn\n";
  const auto longer = WriteScript("kavrun2-bench-memory-long.txt", setup, "66664444", 20'000'000);
  const auto shorter = WriteScript("kavrun2-bench-memory-short.txt", setup, "66664444", 1'000);
  ProcessCost big, small;
  for (auto _ : state) {
    big = RunProcess({KAVRUN2_BINARY, "--headless", "--replay", longer});
    small = RunProcess({KAVRUN2_BINARY, "--headless", "--replay", shorter});
    if (big.peak_kib < 0 || small.peak_kib < 0) {
      state.SkipWithError("the program failed");
      break;
    }
  }
  state.counters["peak_KiB_20M_keys"] = static_cast<double>(big.peak_kib);
  state.counters["peak_KiB_1k_keys"] = static_cast<double>(small.peak_kib);
  // A figure near zero shows that memory does not grow with the script, although the long one has
  // 20,000 times as many keys.
  state.counters["more_KiB"] = static_cast<double>(big.peak_kib - small.peak_kib);
}
// One pass is enough because the result is in the counters; the reported time is merely both runs
// together.
BENCHMARK(BM_ReplayPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// A time-lapse of a 20 000-key scribble, the pen wandering over the canvas: the whole run with the
// export beside the same run without it, the file's size and the peak memory of both.
void BM_TimeLapseExport(benchmark::State& state) {
  const long keys = state.range(0);
  // The fixed seed, with plain remainders instead of a library distribution, gives the same
  // scribble on every run, so file sizes and times can be compared.
  std::mt19937 random(3);
  std::string script = "300\n170\n4\n1\n0\nn\n";
  const std::string moves = "12346789";
  char move = '6';
  for (long i = 0; i < keys; ++i) {
    // A new direction is drawn for about 8 keys in 100, so the pen goes straight for some 12 keys
    // on average; the draw may pick the direction it already has.
    if (random() % 100 < 8) move = moves[random() % moves.size()];
    script += move;
  }
  const auto folder = std::filesystem::temp_directory_path();
  const auto path = (folder / "kavrun2-bench-scribble.txt").string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before the first run reads it.
  std::ofstream(path, std::ios::binary) << script;
  const auto lapse = (folder / "kavrun2-bench-timelapse.png").string();
  ProcessCost plain, exported;
  double extra_seconds = 0.0;
  for (auto _ : state) {
    plain = RunProcess({KAVRUN2_BINARY, "--headless", "--replay", path});
    exported = RunProcess({KAVRUN2_BINARY, "--headless", "--replay", path, "--timelapse", lapse});
    if (plain.seconds < 0 || exported.seconds < 0) {
      state.SkipWithError("the program failed");
      break;
    }
    // The extra time is summed here for export_ms, while the time given to the library is the
    // whole run with the export. Five passes with 0.25 s extra in total give an export_ms of 50.
    extra_seconds += exported.seconds - plain.seconds;
    state.SetIterationTime(exported.seconds);
  }
  state.counters["export_ms"] =
      1000.0 * extra_seconds /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(lapse)) / 1024.0;
  state.counters["peak_KiB"] = static_cast<double>(exported.peak_kib);
  state.counters["peak_KiB_without"] = static_cast<double>(plain.peak_kib);
  std::filesystem::remove(lapse);
  std::filesystem::remove(path);
}
BENCHMARK(BM_TimeLapseExport)
    ->Arg(20'000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// kavrun2 --version, from spawn to exit, beside a program that does nothing (/bin/true).
void StartUp(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    // RunProcess receives a fresh copy of the list, made before its clock starts, so copying is
    // not part of the measured time.
    const ProcessCost cost = RunProcess(args);
    if (cost.seconds < 0) {
      state.SkipWithError("the program failed");
      break;
    }
    state.SetIterationTime(cost.seconds);
  }
}
void BM_VersionStartUp(benchmark::State& state) { StartUp(state, {KAVRUN2_BINARY, "--version"}); }
// This is the cost of spawning and waiting for almost any program; what the version run takes
// beyond it belongs to the program itself.
void BM_TrueStartUp(benchmark::State& state) { StartUp(state, {"/bin/true"}); }
BENCHMARK(BM_VersionStartUp)
    ->UseManualTime()
    ->Iterations(50)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrueStartUp)
    ->UseManualTime()
    ->Iterations(50)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The fixed count keeps the library from choosing its own number of passes, each of which replays
// 20,000,000 keys; the three together put 60,000,000 keys into the rate.
BENCHMARK(BM_DrawingModeKeys)
    ->Arg(20'000'000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolModeKeys)
    ->Arg(20'000'000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawingModeKeysRecorded)
    ->Arg(20'000'000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawingModeKeysTimeLapse)
    ->Arg(20'000'000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
