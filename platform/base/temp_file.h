// Private temporary files. Each process keeps its files in a directory of its own under
// $TMPDIR (or /tmp), made on first use with mode 0700 and removed with everything in it
// when the process exits normally. A forked child that asks for a file gets a directory
// of its own and never removes its parent's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::base {

// The process's directory (created on first use); empty when it cannot be made.
std::string TempDirectory();

// Creates a new empty file in the process's directory and returns its path. The name is
// the first three characters of the prefix, a hex number of at least four digits that
// grows with every file and is never reused, and ".tmp" ("swsnd" gives e.g.
// "sws1A2F.tmp", later "sws1A2F0.tmp"). Empty on failure.
std::string CreateTempFile(std::string_view prefix);

// Passes over the next `count` numbers without making files (lets tests reach the names
// past four digits cheaply).
void SkipTempNumbers(uint64_t count);

// Removes the directories under base that processes of this user which are no longer
// running left behind (a crash skips the removal at exit). Directories of live processes,
// of other users and links are kept. The number removed. The first directory a process
// makes sweeps its folder this way.
size_t RemoveLeftoverDirectories(const std::string& base);

// The same for processes that have ended (children once reaped), under $TMPDIR (or /tmp),
// in one pass: a child confined to its directory cannot remove the directory itself.
size_t RemoveDirectoriesOfEnded(std::span<const pid_t> pids);

}  // namespace platform::base
