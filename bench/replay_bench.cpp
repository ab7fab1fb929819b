// Whole-process headless runs: keys per second through the real program, with the cost of
// starting up measured by a short replay beside it and subtracted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string WriteScript(const std::string& name, const std::string& setup, const std::string& unit,
                        long keys) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream out(path, std::ios::binary);
  out << setup;
  for (long i = 0; i < keys / static_cast<long>(unit.size()); ++i) out << unit;
  return path.string();
}

double RunSeconds(const std::string& script) {
  const std::string command =
      std::string(KAVRUN2_BINARY) + " --headless --replay " + script + " >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Drawing mode: back and forth along a row; tool mode: the same moves in the Special Menu.
void KeysPerSecond(benchmark::State& state, const std::string& mode_keys) {
  const long keys = state.range(0);
  const std::string setup = "300\n100\n4\n1\n0\nn\n" + mode_keys;
  const std::string unit = "66664444";
  const auto longer = WriteScript("kavrun2-bench-long.txt", setup, unit, keys);
  const auto shorter = WriteScript("kavrun2-bench-short.txt", setup, unit, 8);
  for (auto _ : state) {
    const double whole = RunSeconds(longer);
    const double start_up = RunSeconds(shorter);
    if (whole < 0 || start_up < 0) {
      state.SkipWithError("the program failed");
      break;
    }
    state.SetIterationTime(whole - start_up);
  }
  state.counters["keys/s"] = benchmark::Counter(static_cast<double>(keys * state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_DrawingModeKeys(benchmark::State& state) { KeysPerSecond(state, ""); }
void BM_ToolModeKeys(benchmark::State& state) { KeysPerSecond(state, "s"); }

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

}  // namespace
