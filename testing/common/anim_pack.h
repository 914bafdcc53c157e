// kvxf-pack's statements for animation data: keyframe blocks ("MEBK") and vertex
// keyframe blocks ("VEBK") from per-frame tables, and speech-shape sets ("LPSH") written
// by the system's writer. `kvxf-pack --help` lists them.
#pragma once

#include <string_view>

namespace plenar::tools {

extern const std::string_view kAnimPackHelp;

// Registers the statements with the packer (once per process). False when a registration
// fails.
bool RegisterAnimPackStatements();

}  // namespace plenar::tools
