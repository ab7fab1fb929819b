#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_io.h"

// The disk's files of its own, and the only ones it ever removes or renames on its own account:
// - loose temporaries ".kavrun2-NONCE-TAG.tmp", whose tag signs the nonce and the folder's
//   identity: the new content of a single file until it is renamed into place, and a journal
//   until it is complete. Any of them that no running program holds is left over and removed.
// - the journal ".NAME.kavrun2-journal" of a set commit, whose state lines are signed over all
//   that precedes them, the journal's own name and its folder's identity; and the temporaries
//   ".kavrun2-NONCE.tmp" and second names ".kavrun2-NONCE.old" that it names, which nothing but
//   that journal's recovery touches, wherever they lie.
// A file planted under any of these names was not signed with this user's key and is left alone.
namespace kv::disk_io {

// Creates a loose temporary beside a path in the folder of the given identity, locked and
// checked to stand at its name still (a start of the program may take an unlocked one).
std::optional<Fault> CreateLoose(FileSystem& files, const DiskKey& key, const std::string& beside,
                                 FileId folder, std::uint32_t permissions, std::string& created,
                                 Handle& handle);

// Removes the loose temporaries of the folder that no running program holds.
void SweepLoose(FileSystem& files, const DiskKey& key, const std::string& folder);

bool IsJournalName(std::string_view name);

// Commits a set of files all or none, through a signed journal.
std::optional<Fault> CommitSet(FileSystem& files, const DiskKey& key,
                               const std::vector<Target>& targets,
                               std::span<const std::span<const std::uint8_t>> contents,
                               const std::string& journal);

// Finishes or undoes the commit of an unfinished journal of this user's. Leaves alone a journal
// that does not verify, one whose commit a running program holds, and one it cannot finish.
void RecoverJournal(FileSystem& files, const DiskKey& key, const std::string& journal);

}  // namespace kv::disk_io
