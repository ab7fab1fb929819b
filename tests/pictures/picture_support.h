#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "ega/page.h"
#include "hosts/common/posix_files.h"
#include "support/fake_host.h"
#include "support/text_checks.h"

namespace kv::testing {

inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void PutFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void PutFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  PutFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The names in a folder, sorted: shows leftover temporary files as well as missing ones.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh empty folder as the current directory while it lives, since typed file names are
// relative to it.
class ScratchFolder {
 public:
  ScratchFolder()
      : previous_(std::filesystem::current_path()),
        folder_(std::filesystem::temp_directory_path() /
                ("kavrun2-pictures-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    // Folders a test made read-only must be writable again to be removed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, ec)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(folder_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return folder_; }
  // The disk on the real file system.
  Disk& disk() { return disk_; }

 private:
  Disk disk_{SystemFiles()};
  std::filesystem::path previous_;
  std::filesystem::path folder_;
};

// A scratch folder for the length of a test.
class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.emplace(); }
  void TearDown() override { scratch_.reset(); }

  const std::filesystem::path& folder() const { return scratch_->path(); }
  Disk& disk() { return scratch_->disk(); }

 private:
  std::optional<ScratchFolder> scratch_;
};

// A FakeHost that knows the program's own file and keeps the page shown when a screen goes away
// (at a restart and at the end of the run), and whenever the key kSnapshot is polled.
class PictureHost : public FakeHost {
 public:
  inline static const std::string kSnapshot{"\0\x01", 2};  // a key no command matches

  using FakeHost::FakeHost;

  std::string ProgramPath() const override { return program_path; }
  void AttachFrame(const Frame* frame) override {
    if (frame == nullptr && shown_ != nullptr) Keep(last_shown);
    shown_ = frame;
    FakeHost::AttachFrame(frame);
  }
  // With keep_paused_pages, the page shown during every pause: a timed message is seen there.
  void Pause(long steps) override {
    FakeHost::Pause(steps);
    if (keep_paused_pages && shown_ != nullptr) {
      paused_pages.emplace_back();
      Keep(paused_pages.back());
    }
  }
  Key PollKey() override {
    const Key key = FakeHost::PollKey();
    if (key == kSnapshot) {
      snapshots.emplace_back();
      Keep(snapshots.back());
    }
    return key;
  }

  std::string program_path;
  Pixels last_shown{};
  std::vector<Pixels> snapshots;
  bool keep_paused_pages = false;
  std::vector<Pixels> paused_pages;

 private:
  void Keep(Pixels& pixels) const {
    std::copy(shown_->pixels, shown_->pixels + pixels.size(), pixels.begin());
  }
  const Frame* shown_ = nullptr;
};

// Answers to start-up's questions: cursor at (100, 100), pen colour 4, border 1, fill 0.
inline constexpr std::string_view kStartUpAnswers = "100\n100\n4\n1\n0\n";

}  // namespace kv::testing
