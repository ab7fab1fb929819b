#include "hosts/native/disk_key_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>

namespace kv {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLostRecovery = "saves cut short will not be recovered by a later run";

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string Because(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  // Closes now, so that a failure to close is seen.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Reads until bytes is full or the file ends; the count read, or -1.
ssize_t ReadFully(int fd, std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

bool WriteFully(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool RandomBytes(std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done == bytes.size()) return true;
  // A kernel without getrandom still has the device.
  const Descriptor device(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  return device.Get() >= 0 && ReadFully(device.Get(), bytes) == static_cast<ssize_t>(bytes.size());
}

// Makes the folders on the way to folder that are missing, each private to this user; those
// that are there stay as they are. 0 or the error.
int MakeFolders(const fs::path& folder) {
  fs::path at;
  for (const fs::path& part : folder) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) == 0) {
      // The umask may have taken more away than group and others' bits.
      ::chmod(at.c_str(), 0700);
    } else if (errno != EEXIST) {
      return errno;
    }
  }
  return 0;
}

enum class Found { kTrusted, kMissing, kUntrusted };

// Never follows a link at the name, and never waits on a FIFO planted there.
Found ReadKeyFile(const std::string& path, DiskKey& key, std::string& problem) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) {
    const int error = errno;
    if (error == ENOENT) return Found::kMissing;
    struct stat link {};
    problem = error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)
                  ? "is a symbolic link"
                  : Because("cannot be read", error);
    return Found::kUntrusted;
  }
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) {
    problem = Because("cannot be read", errno);
  } else if (S_ISDIR(st.st_mode)) {
    problem = "is a folder";
  } else if (!S_ISREG(st.st_mode)) {
    problem = "is not a regular file";
  } else if (st.st_uid != ::geteuid()) {
    problem = "belongs to another user";
  } else if ((st.st_mode & 077) != 0) {
    problem = "not private to this user";
  } else if (st.st_size != static_cast<off_t>(kDiskKeyBytes)) {
    problem = "is not " + std::to_string(kDiskKeyBytes) + " bytes long";
  }
  if (!problem.empty()) return Found::kUntrusted;
  // One byte more than the key tells a file that grew since fstat.
  std::uint8_t bytes[kDiskKeyBytes + 1];
  const ssize_t got = ReadFully(file.Get(), bytes);
  if (got < 0) {
    problem = Because("cannot be read", errno);
    return Found::kUntrusted;
  }
  if (got != static_cast<ssize_t>(kDiskKeyBytes)) {
    problem = "is not " + std::to_string(kDiskKeyBytes) + " bytes long";
    return Found::kUntrusted;
  }
  std::copy_n(bytes, kDiskKeyBytes, key.begin());
  return Found::kTrusted;
}

enum class Made { kMade, kTheirs, kFailed };

// The whole key goes to a temporary first and only then gets the final name, by link(), which
// fails where another process got there first: a reader never meets half a key, and two first
// runs at once end up with one key.
Made MakeKeyFile(const std::string& path, DiskKey& key, std::string& problem) {
  const fs::path folder = fs::path(path).parent_path();
  if (const int error = MakeFolders(folder)) {
    problem = Because("cannot be made", error);
    return Made::kFailed;
  }
  std::uint8_t name_bytes[8];
  if (!RandomBytes(key) || !RandomBytes(name_bytes)) {
    problem = "cannot be made: no random numbers to be had";
    return Made::kFailed;
  }
  std::string temporary_name = ".disk-key-";
  for (const std::uint8_t byte : name_bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    temporary_name += hex;
  }
  const std::string temporary = (folder / temporary_name).string();
  Descriptor file(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.Get() < 0) {
    problem = Because("cannot be made", errno);
    return Made::kFailed;
  }
  // Exactly 0600, whatever the umask: fewer bits would leave this user unable to read it.
  errno = 0;
  const bool written = ::fchmod(file.Get(), 0600) == 0 && WriteFully(file.Get(), key) &&
                       ::fsync(file.Get()) == 0 && file.Close() == 0;
  const int write_error = errno != 0 ? errno : EIO;
  const int linked = written ? ::link(temporary.c_str(), path.c_str()) : -1;
  const int link_error = errno;
  ::unlink(temporary.c_str());
  if (!written) {
    problem = Because("cannot be made", write_error);
    return Made::kFailed;
  }
  if (linked != 0) {
    if (link_error == EEXIST) return Made::kTheirs;
    problem = Because("cannot be made", link_error);
    return Made::kFailed;
  }
  // The name must outlast a crash as surely as the journals signed with the key.
  const Descriptor folder_file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_file.Get() >= 0) ::fsync(folder_file.Get());
  return Made::kMade;
}

// Where the key goes, and the home it goes under when it is not XDG_STATE_HOME.
struct Place {
  std::string path;
  std::string home;
};

std::optional<Place> KeyPlace() {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  const auto in = [](const fs::path& folder) {
    return (folder / "kavrun2" / "disk-key").lexically_normal().string();
  };
  if (IsAbsolute(state)) return Place{in(state), {}};
  if (IsAbsolute(home)) return Place{in(fs::path(home) / ".local" / "state"), home};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> DiskKeyPath() {
  const std::optional<Place> place = KeyPlace();
  if (!place) return std::nullopt;
  return place->path;
}

DiskKeyLoad LoadDiskKey() {
  DiskKeyLoad load;
  const std::optional<Place> place = KeyPlace();
  if (!place) return load;
  // A home that is not there (system accounts have /nonexistent) is no home to make, and no
  // place for a key either.
  struct stat home {};
  if (!place->home.empty() && (::stat(place->home.c_str(), &home) != 0 || !S_ISDIR(home.st_mode))) {
    return load;
  }
  load.path = place->path;
  DiskKey key{};
  switch (ReadKeyFile(load.path, key, load.problem)) {
    case Found::kTrusted: load.key = key; return load;
    case Found::kUntrusted: return load;
    case Found::kMissing: break;
  }
  switch (MakeKeyFile(load.path, key, load.problem)) {
    case Made::kMade: load.key = key; return load;
    case Made::kFailed: return load;
    case Made::kTheirs: break;
  }
  // Another run made it between our look and our link: theirs is the one.
  switch (ReadKeyFile(load.path, key, load.problem)) {
    case Found::kTrusted: load.key = key; break;
    case Found::kUntrusted: break;
    case Found::kMissing: load.problem = "was removed as it was made"; break;
  }
  return load;
}

const DiskKey& UserDiskKey(std::string_view program) {
  static const DiskKey kUserKey = [program] {
    const DiskKeyLoad load = LoadDiskKey();
    if (load.key) return *load.key;
    // A run without HOME was set up without a home on purpose (a service, a sandbox): there is
    // no file to name.
    if (!load.path.empty()) {
      std::fprintf(stderr, "%s: %s: %s; %s\n", std::string(program).c_str(), load.path.c_str(),
                   load.problem.c_str(), std::string(kLostRecovery).c_str());
    }
    return ProcessDiskKey();
  }();
  return kUserKey;
}

}  // namespace kv
