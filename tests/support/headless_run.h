#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <variant>

#include "ega/page.h"
#include "hosts/headless/headless_host.h"
#include "hosts/session/replay.h"
#include "main/run.h"

namespace kv::testing {

struct HeadlessRun {
  int status = -1;
  std::string transcript;  // UTF-8, as the transcript file holds it
  Pixels shown{};          // the shown page when the run ended

  int Pixel(int x, int y) const { return At(shown, x, y); }
};

// Runs the whole program in this process on the headless host, typing the replay script.
inline HeadlessRun RunHeadless(std::string_view script, double clock = 0.0) {
  auto keys = ParseReplay(script);
  if (std::holds_alternative<ReplayError>(keys)) {
    throw std::runtime_error("bad replay script: " + std::get<ReplayError>(keys).message);
  }
  const auto transcript_path =
      std::filesystem::temp_directory_path() /
      ("kavrun2-transcript-" + std::to_string(std::random_device{}()) + ".txt");
  HostOptions options;
  options.headless = true;
  options.transcript_path = transcript_path.string();
  options.clock_seconds = clock;
  HeadlessRun run;
  {
    HeadlessHost host(options, std::get<KeyStream>(std::move(keys)));
    run.status = RunProgram(host);
    host.Finish();
    run.shown = host.ShownPixels();
  }
  std::ifstream in(transcript_path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  run.transcript = text.str();
  std::filesystem::remove(transcript_path);
  return run;
}

// Answers to the set-up questions that start drawing at (100, 100) in colour 4 on a canvas
// filled with 0 and framed in 1, without loading anything.
inline constexpr std::string_view kPlainStart = "100\n100\n4\n1\n0\nn\n";

}  // namespace kv::testing
