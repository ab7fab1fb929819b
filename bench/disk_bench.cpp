// The price of a full-screen save that survives a crash: the five files through the disk (each
// temporary synced, the journal written and synced, the folders synced, the renames) against a
// plain write-and-rename of the same bytes, in the same run and the same folder. The middle
// figure is the disk with syncs that do nothing, so that the journal's own work shows apart from
// the medium's; the last is the signing of the journal alone.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "disk/hmac_sha256.h"
#include "hosts/common/posix_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 5> kNames = {"pic.0", "pic.1", "pic.2", "pic.3", "pic.plt"};

// A folder of the benchmark's own beside the current one (on the disk the build is on, not a
// memory file system, where a sync would cost nothing).
struct Folder {
  Folder() : path(fs::current_path() / "disk_bench.tmp") {
    fs::remove_all(path);
    fs::create_directories(path);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      contents[i].assign(i < 4 ? 28007 : 48, static_cast<std::uint8_t>(i));
      std::ofstream(path / kNames[i], std::ios::binary) << "an older set";
    }
  }
  ~Folder() { fs::remove_all(path); }
  std::string At(const char* name) const { return (path / name).string(); }

  fs::path path;
  std::array<std::vector<std::uint8_t>, 5> contents;
};

// The real file system with no syncs: what is left is the journal's and the renames' own work.
class NoSyncFiles final : public FileSystem {
 public:
  std::error_code Stat(const std::string& p, bool f, FileInfo& i) override {
    return real_.Stat(p, f, i);
  }
  std::error_code ReadLink(const std::string& p, std::string& t) override {
    return real_.ReadLink(p, t);
  }
  std::error_code List(const std::string& f, std::vector<std::string>& n) override {
    return real_.List(f, n);
  }
  std::error_code CheckWritable(const std::string& p) override { return real_.CheckWritable(p); }
  std::error_code OpenRead(const std::string& p, Handle& h, FileInfo& i) override {
    return real_.OpenRead(p, h, i);
  }
  std::error_code CreateNew(const std::string& p, std::uint32_t m, Handle& h) override {
    return real_.CreateNew(p, m, h);
  }
  std::error_code OpenWrite(const std::string& p, Handle& h) override {
    return real_.OpenWrite(p, h);
  }
  std::error_code Read(Handle h, std::span<std::uint8_t> b, std::size_t& g) override {
    return real_.Read(h, b, g);
  }
  std::error_code Write(Handle h, std::span<const std::uint8_t> b) override {
    return real_.Write(h, b);
  }
  std::error_code StatOpen(Handle h, FileInfo& i) override { return real_.StatOpen(h, i); }
  std::error_code Sync(Handle) override { return {}; }
  std::error_code Truncate(Handle h, std::uint64_t s) override { return real_.Truncate(h, s); }
  std::error_code CopyOwnership(Handle h, const FileInfo& f) override {
    return real_.CopyOwnership(h, f);
  }
  std::error_code Close(Handle h) override { return real_.Close(h); }
  std::error_code Lock(Handle h, bool w) override { return real_.Lock(h, w); }
  std::error_code Rename(const std::string& f, const std::string& t) override {
    return real_.Rename(f, t);
  }
  std::error_code Link(const std::string& e, const std::string& n) override {
    return real_.Link(e, n);
  }
  std::error_code Remove(const std::string& p) override { return real_.Remove(p); }
  std::error_code SyncFolder(const std::string&) override { return {}; }

 private:
  PosixFileSystem real_;
};

void SaveThroughTheDisk(benchmark::State& state, FileSystem& files) {
  Folder folder;
  Disk disk(files);
  std::array<std::string, 5> paths;
  std::array<PathToWrite, 5> set;
  for (std::size_t i = 0; i < set.size(); ++i) {
    paths[i] = folder.At(kNames[i]);
    set[i] = {paths[i], folder.contents[i]};
  }
  const std::string base = folder.At("pic");
  for (auto _ : state) {
    if (disk.WritePaths(set, base)) state.SkipWithError("the save failed");
  }
  state.SetBytesProcessed(state.iterations() * (4 * 28007 + 48));
}

void BM_FullSetSaveJournaled(benchmark::State& state) { SaveThroughTheDisk(state, SystemFiles()); }
BENCHMARK(BM_FullSetSaveJournaled)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullSetSaveJournaledWithoutSyncs(benchmark::State& state) {
  NoSyncFiles files;
  SaveThroughTheDisk(state, files);
}
BENCHMARK(BM_FullSetSaveJournaledWithoutSyncs)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a save was before: each file written to a temporary and renamed, nothing synced.
void BM_FullSetSavePlainWriteAndRename(benchmark::State& state) {
  Folder folder;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      const std::string target = folder.At(kNames[i]);
      const std::string temporary = target + ".tmp";
      std::ofstream(temporary, std::ios::binary)
          .write(reinterpret_cast<const char*>(folder.contents[i].data()),
                 static_cast<std::streamsize>(folder.contents[i].size()));
      fs::rename(temporary, target);
    }
  }
  state.SetBytesProcessed(state.iterations() * (4 * 28007 + 48));
}
BENCHMARK(BM_FullSetSavePlainWriteAndRename)->Unit(benchmark::kMillisecond)->UseRealTime();

// What signing costs a save: a set's journal is about 600 bytes, signed twice (prepared and
// commit) over what precedes each line, and each temporary's name once.
void BM_JournalSignatures(benchmark::State& state) {
  const std::vector<std::uint8_t> journal(600, 'j');
  for (auto _ : state) {
    for (int line = 0; line < 2; ++line) {
      HmacSha256 mac(ProcessDiskKey());
      mac.Add(journal);
      benchmark::DoNotOptimize(mac.Finish());
    }
    HmacSha256 name(ProcessDiskKey());
    name.Add(std::span(journal).first(40));
    benchmark::DoNotOptimize(name.Finish());
  }
}
BENCHMARK(BM_JournalSignatures)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kv
