// The patch decoder on hostile patches and sources (host_patch_input.h).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/host_patch_input.h"
#include "player/host/engine_server_build.h"
#include "tools/kvx-patch/patch_maker.h"

// An accepted patch is checked both ways: its output is diffed against the same source, and the
// new patch must reproduce that output.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PatchInput input = SplitPatchInput({data, size});
  std::vector<uint8_t> out;
  if (!plenar::ApplyBinaryPatch(input.source, input.patch, &out)) {
    // A refused patch must leave no partial output behind.
    if (!out.empty()) std::abort();
    return 0;
  }
  // The output length is the patch's own field.
  const size_t length = input.patch[3] | size_t{input.patch[4]} << 8 | size_t{input.patch[5]} << 16;
  if (out.size() != length) std::abort();
  std::vector<uint8_t> again;
  plenar::tools::PatchFigures figures;
  std::vector<uint8_t> rebuilt;
  // The new patch may differ from the input's, so only the rebuilt bytes are compared.
  if (!plenar::tools::MakeBinaryPatch(input.source, out, &again, &figures) ||
      !plenar::ApplyBinaryPatch(input.source, again, &rebuilt) || rebuilt != out) {
    std::abort();
  }
  return 0;
}
