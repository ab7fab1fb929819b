#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "disk/disk_key.h"

// The user's disk key, kept in a file only this user can read, so that a later run (or kvpic)
// can finish a save that an earlier one was cut short in: the disk signs its journals with it.
namespace kv {

// $XDG_STATE_HOME/kavrun2/disk-key, or $HOME/.local/state/kavrun2/disk-key where XDG_STATE_HOME
// is unset or not an absolute path; nullopt when neither gives a place. Read from the environment
// at each call.
std::optional<std::string> DiskKeyPath();

// What the key file gave.
struct DiskKeyLoad {
  std::string path;            // empty when the environment names no place for it
  std::optional<DiskKey> key;  // nullopt when there is no key to be trusted there
  std::string problem;         // why not, for a user, when path is not empty
};

// Reads the key file, first making it (and its folders) when there is none; path stays empty
// when the environment names no place, or a HOME that is not there. Only a regular file of
// exactly kDiskKeyBytes bytes, owned by this user and closed to everyone else, is trusted; a file
// that is not so is left as it is.
DiskKeyLoad LoadDiskKey();

// The user's key, loaded at the first call in the process. Where there is none to be trusted,
// this process's own key, and one line on standard error that names the file and says why
// ("PROGRAM: PATH: PROBLEM; ..."); nothing when there is no place for a key at all.
const DiskKey& UserDiskKey(std::string_view program);

}  // namespace kv
