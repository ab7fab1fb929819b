// The crash test of the full-screen save: the real program, headless, saves one set again and
// again over an older one and is killed (SIGKILL) at a random instant; then the program is started
// once in that folder, as a user would start it. After that start the set must be byte for byte
// the one or the other picture, and the folder must hold nothing else.
//
// With --links the set's names in the folder are symbolic links into a second folder, so the save
// writes its temporaries and second names there, and other programs start in that second folder
// again and again while the save runs, once more after it is killed, and then the program starts
// in the first folder. The set behind the links must then be the one or the other picture, neither
// folder may hold anything else, and every save that was not killed must have succeeded. A quarter
// as many rounds again run to the end with no kill.
//
//   kavrun2_save_crash --binary PATH [--kills N] [--seed S] [--links]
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
#include <atomic>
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
            const std::optional<fs::path>& replay,
            const std::optional<fs::path>& transcript = std::nullopt) {
  std::vector<std::string> args = {binary, "--headless"};
  if (replay) {
    args.push_back("--replay");
    args.push_back(replay->string());
  }
  if (transcript) {
    args.push_back("--transcript");
    args.push_back(transcript->string());
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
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

std::string Text(const fs::path& path) {
  const Bytes bytes = FileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// The saves that a transcript shows ended (the program said something after the name), and what
// it said instead of success for those that failed.
struct SaveOutcomes {
  int ended = 0;
  std::vector<std::string> failures;
};

SaveOutcomes SavesIn(const std::string& transcript) {
  const std::string asked = "Enter the file name with no extension or X to exit? pic\n";
  const std::string saved = "Your picture has been saved!";
  SaveOutcomes outcomes;
  for (std::size_t at = transcript.find(asked); at != std::string::npos;
       at = transcript.find(asked, at + 1)) {
    const std::string after = transcript.substr(at + asked.size());
    // Killed before it could say how the save went.
    if (after.size() < saved.size() && saved.compare(0, after.size(), after) == 0) continue;
    ++outcomes.ended;
    if (!after.starts_with(saved)) outcomes.failures.push_back(after.substr(0, after.find('\n')));
  }
  return outcomes;
}

// The save through links, with starts in the links' target folder: see the top of the file.
int RunThroughLinks(const std::string& binary, int kills, std::uint64_t seed,
                    std::mt19937_64& random, const fs::path& work,
                    const std::array<Bytes, 5>& older, const std::array<Bytes, 5>& newer,
                    const fs::path& script) {
  const fs::path links = work / "pictures";
  const fs::path targets = work / "targets";
  const fs::path transcript = work / "saves.txt";
  const auto link_to = [](const std::string& name) { return fs::path("../targets") / name; };
  const auto reset = [&] {
    fs::remove_all(links);
    fs::remove_all(targets);
    fs::create_directories(links);
    fs::create_directories(targets);
    for (std::size_t i = 0; i < kSetNames.size(); ++i) {
      std::ofstream(targets / kSetNames[i], std::ios::binary)
          .write(reinterpret_cast<const char*>(older[i].data()),
                 static_cast<std::streamsize>(older[i].size()));
      fs::create_symlink(link_to(kSetNames[i]), links / kSetNames[i]);
    }
    fs::remove(transcript);
  };

  reset();
  const Clock::time_point begun = Clock::now();
  Wait(Start(binary, links, script));
  const auto loop_us =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun).count();
  std::uniform_int_distribution<long> instant(0, std::max<long>(1, static_cast<long>(loop_us)));
  // A few starts in the target folder fall into every save.
  const long gap_us = std::max<long>(1, static_cast<long>(loop_us) / (kCycles * 4));
  const std::array<Bytes, 5>& last_saved = (kCycles - 1) % 2 == 0 ? newer : older;
  const std::vector<std::string> set_names(kSetNames.begin(), kSetNames.end());

  const int calm_rounds = std::max(1, kills / 4);
  std::map<std::string, int> outcomes;
  std::atomic<int> starts_in_targets{0};
  int failures = 0;
  int left_unfinished = 0;
  for (int round = 1; round <= kills + calm_rounds; ++round) {
    const bool killed = round <= kills;
    reset();
    std::atomic<bool> stop{false};
    std::thread starts([&, own = std::mt19937_64(random())]() mutable {
      std::uniform_int_distribution<long> gap(0, gap_us);
      while (!stop) {
        std::this_thread::sleep_for(std::chrono::microseconds(gap(own)));
        Wait(Start(binary, targets, std::nullopt));
        ++starts_in_targets;
      }
    });
    const pid_t saver = Start(binary, links, script, transcript);
    if (killed) {
      std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
      ::kill(saver, SIGKILL);
    }
    Wait(saver);
    stop = true;
    starts.join();
    if (Names(links).size() != kSetNames.size() || Names(targets).size() != kSetNames.size()) {
      ++left_unfinished;
    }
    Wait(Start(binary, targets, std::nullopt));
    Wait(Start(binary, links, std::nullopt));

    const std::array<Bytes, 5> set = SetIn(targets);
    const std::string outcome = set == older   ? "older set"
                                : set == newer ? "newer set"
                                               : "mixed set";
    ++outcomes[outcome];
    std::string problems;
    if (outcome == "mixed set") problems += " mixed set;";
    for (const std::string& name : Names(links)) {
      const bool member = std::find(set_names.begin(), set_names.end(), name) != set_names.end();
      std::error_code error;
      if (!member || fs::read_symlink(links / name, error) != link_to(name)) {
        problems += " in the link folder: " + name + ";";
      }
    }
    for (const std::string& name : Names(targets)) {
      if (std::find(set_names.begin(), set_names.end(), name) == set_names.end() ||
          !fs::is_regular_file(fs::symlink_status(targets / name))) {
        problems += " in the target folder: " + name + ";";
      }
    }
    for (const std::string& name : kSetNames) {
      if (!fs::is_symlink(links / name) || !fs::exists(targets / name)) {
        problems += " " + name + " is missing;";
      }
    }
    const SaveOutcomes saves = SavesIn(Text(transcript));
    for (const std::string& failure : saves.failures)
      problems += " a save said \"" + failure + "\";";
    if (!killed && saves.ended != kCycles) {
      problems += ' ';
      problems += std::to_string(saves.ended);
      problems += " of " + std::to_string(kCycles) + " saves ended;";
    }
    if (!killed && set != last_saved) problems += " not the last picture saved;";
    if (!problems.empty()) {
      ++failures;
      std::printf("round %d (%s):%s\n", round, killed ? "killed" : "not killed", problems.c_str());
    }
  }
  fs::remove_all(work);

  std::printf(
      "loop of %d saves through links: %lld us; starts in the target folder: %d; kills that left "
      "a save unfinished: %d of %d; rounds without a kill: %d\n",
      kCycles, static_cast<long long>(loop_us), starts_in_targets.load(), left_unfinished, kills,
      calm_rounds);
  for (const auto& [outcome, count] : outcomes) std::printf("  %s: %d\n", outcome.c_str(), count);
  std::printf("%s: %d of %d rounds left the set broken or a save failed (seed %llu)\n",
              failures == 0 ? "PASS" : "FAIL", failures, kills + calm_rounds,
              static_cast<unsigned long long>(seed));
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary;
  int kills = 200;
  std::uint64_t seed = std::random_device{}();
  bool links = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--links") {
      links = true;
      continue;
    }
    if (i + 1 == argc) break;
    const char* value = argv[++i];
    if (option == "--binary") binary = fs::absolute(value).string();
    if (option == "--kills") kills = std::atoi(value);
    if (option == "--seed") seed = std::strtoull(value, nullptr, 10);
  }
  if (binary.empty()) {
    std::fprintf(stderr,
                 "usage: kavrun2_save_crash --binary PATH [--kills N] [--seed S] [--links]\n");
    return 2;
  }
  std::printf("save crash test%s: %d kills, seed %llu\n", links ? " through links" : "", kills,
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
  if (links) return RunThroughLinks(binary, kills, seed, random, work, older, newer, script);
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
