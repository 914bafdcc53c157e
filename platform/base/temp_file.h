// Private temporary files. Each process keeps its files in a directory of its own under
// $TMPDIR (or /tmp), made on first use with mode 0700 and removed with everything in it
// when the process exits normally. A forked child that asks for a file gets a directory
// of its own and never removes its parent's.
#pragma once

#include <string>
#include <string_view>

namespace platform::base {

// The process's directory (created on first use); empty when it cannot be made.
std::string TempDirectory();

// Creates a new empty file in the process's directory and returns its path. As on the
// original platform, the name is the first three characters of the prefix, four hex
// digits and ".tmp" ("swsnd" gives e.g. "sws1A2F.tmp"). Empty on failure.
std::string CreateTempFile(std::string_view prefix);

}  // namespace platform::base
