// The commands of kvx-mesh, callable in process so that tests run the tool's own code.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace plenar::tools {

// The --help text.
extern const char* const kKvxMeshUsage;

// Runs kvx-mesh on its arguments (without the program name), writing results to out
// and messages to err. Returns the exit status: 0 done, 1 failed, 2 bad arguments.
int RunKvxMesh(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace plenar::tools
