// The crash test of the full-screen save: the real program, headless, saves one set again and
// again over an older one and is killed (SIGKILL) at a random instant; then the program is started
// once in that folder, as a user would start it. After that start the set must be byte for byte
// the one or the other picture, and the folder must hold nothing else.
//
//   kavrun2_save_crash --binary PATH [--kills N] [--seed S]
//
// Prints the seed, so that a failing run can be repeated. Exit status 0 when every kill was
// recovered, 1 otherwise.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

const std::array<std::string, 5> kSetNames = {"pic.0", "pic.1", "pic.2", "pic.3", "pic.plt"};
// Saves per run of the program: it is killed long before the last.
constexpr int kCycles = 4;

Bytes FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One start of the program: set-up answers with this pen colour, no load, a trail drawn, then the
// full-screen save as "pic", which restarts it.
std::string SaveCycle(int pen_colour) {
  return "100\n100\n" + std::to_string(pen_colour) + "\n1\n0\nn\n" + "666666333333999" + "sf" +
         "pic\n";
}

pid_t Start(const std::string& binary, const fs::path& folder,
            const std::optional<fs::path>& replay) {
  std::vector<std::string> args = {binary, "--headless"};
  if (replay) {
    args.push_back("--replay");
    args.push_back(replay->string());
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::array<Bytes, 5> SetIn(const fs::path& folder) {
  std::array<Bytes, 5> set;
  for (std::size_t i = 0; i < set.size(); ++i) set[i] = FileBytes(folder / kSetNames[i]);
  return set;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The set one save of a cycle writes, in a folder of its own.
std::array<Bytes, 5> SetOfOneSave(const std::string& binary, const fs::path& work, int colour) {
  const fs::path folder = work / ("once-" + std::to_string(colour));
  fs::create_directories(folder);
  const fs::path script = work / ("once-" + std::to_string(colour) + ".txt");
  PutFile(script, SaveCycle(colour));
  Wait(Start(binary, folder, script));
  return SetIn(folder);
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary;
  int kills = 200;
  std::uint64_t seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--binary") binary = fs::absolute(argv[i + 1]).string();
    if (option == "--kills") kills = std::atoi(argv[i + 1]);
    if (option == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
  }
  if (binary.empty()) {
    std::fprintf(stderr, "usage: kavrun2_save_crash --binary PATH [--kills N] [--seed S]\n");
    return 2;
  }
  std::printf("save crash test: %d kills, seed %llu\n", kills,
              static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  std::mt19937_64 random(seed);

  const fs::path work = fs::temp_directory_path() / ("kavrun2-crash-" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  // Every run shares one disk key, as a user's runs do, so that a start can finish the save a
  // kill cut short; it is kept here, never in the user's own home.
  ::setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);
  const std::array<Bytes, 5> older = SetOfOneSave(binary, work, 4);
  const std::array<Bytes, 5> newer = SetOfOneSave(binary, work, 2);
  if (older == newer || older[0].size() != 28007) {
    std::fprintf(stderr, "the two pictures did not come out as two sets\n");
    return 2;
  }
  // The saves alternate, so each one replaces the other picture.
  std::string loop;
  for (int cycle = 0; cycle < kCycles; ++cycle) loop += SaveCycle(cycle % 2 == 0 ? 2 : 4);
  const fs::path script = work / "loop.txt";
  PutFile(script, loop);
  const fs::path folder = work / "pictures";
  const auto reset = [&] {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (std::size_t i = 0; i < kSetNames.size(); ++i) {
      std::ofstream(folder / kSetNames[i], std::ios::binary)
          .write(reinterpret_cast<const char*>(older[i].data()),
                 static_cast<std::streamsize>(older[i].size()));
    }
  };

  // How long the whole loop takes when nothing stops it: the kills fall anywhere in it.
  reset();
  const Clock::time_point begun = Clock::now();
  Wait(Start(binary, folder, script));
  const auto loop_us =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun).count();
  std::uniform_int_distribution<long> instant(0, std::max<long>(1, static_cast<long>(loop_us)));

  std::map<std::string, int> outcomes;
  int failures = 0;
  int left_unfinished = 0;  // kills that left a journal or a temporary for the start to deal with
  for (int kill_number = 1; kill_number <= kills; ++kill_number) {
    reset();
    const pid_t pid = Start(binary, folder, script);
    std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
    ::kill(pid, SIGKILL);
    Wait(pid);
    if (Names(folder).size() != kSetNames.size()) ++left_unfinished;
    Wait(Start(binary, folder, std::nullopt));

    const std::vector<std::string> names = Names(folder);
    const std::array<Bytes, 5> set = SetIn(folder);
    std::string outcome = set == older ? "older set" : set == newer ? "newer set" : "mixed set";
    const bool whole = outcome != "mixed set" &&
                       names == std::vector<std::string>(kSetNames.begin(), kSetNames.end());
    std::string others;
    for (const std::string& name : names) {
      if (std::find(kSetNames.begin(), kSetNames.end(), name) == kSetNames.end()) {
        others += " " + name;
      }
    }
    if (!others.empty()) outcome += " and other files";
    if (!whole) {
      ++failures;
      std::printf("kill %d: %s%s\n", kill_number, outcome.c_str(), others.c_str());
    }
    ++outcomes[outcome];
  }
  fs::remove_all(work);

  std::printf("loop of %d saves: %lld us; kills that left a save unfinished: %d of %d\n", kCycles,
              static_cast<long long>(loop_us), left_unfinished, kills);
  for (const auto& [outcome, count] : outcomes) std::printf("  %s: %d\n", outcome.c_str(), count);
  std::printf("%s: %d of %d kills left the set broken (seed %llu)\n",
              failures == 0 ? "PASS" : "FAIL", failures, kills,
              static_cast<unsigned long long>(seed));
  return failures == 0 ? 0 : 1;
}
