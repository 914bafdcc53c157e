// Writes binary patches that player/host's ApplyBinaryPatch turns the source into the
// target with: copy blocks for runs found in the source, literals for the rest.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace plenar::tools {

struct PatchFigures {
  uint32_t blocks = 0;
  uint32_t literals = 0;
  uint64_t bytes = 0;  // of the patch
};

// The patch from `source` to `target` into *patch (replaced). False when either is larger
// than a patch can describe (kPatchMaxFileSize).
bool MakeBinaryPatch(std::span<const uint8_t> source, std::span<const uint8_t> target,
                     std::vector<uint8_t>* patch, PatchFigures* figures);

}  // namespace plenar::tools
