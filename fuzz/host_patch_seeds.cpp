// Seeds of host_patch_fuzzer: `host_patch_seeds DIR` writes made patches of small edits,
// each behind its source (host_patch_input.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/kvx-patch/patch_maker.h"

namespace {

// The source length goes first, low byte then high, as SplitPatchInput reads it: 600 becomes 0x58,
// 0x02. A source must stay under 65536 bytes, or the casts drop the upper bits and the split falls
// in the wrong place.
bool WriteSeed(const std::string& path, const std::vector<uint8_t>& source,
               const std::vector<uint8_t>& target) {
  std::vector<uint8_t> patch;
  plenar::tools::PatchFigures figures;
  if (!plenar::tools::MakeBinaryPatch(source, target, &patch, &figures)) return false;
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(source.size()),
                                static_cast<uint8_t>(source.size() >> 8)};
  bytes.insert(bytes.end(), source.begin(), source.end());
  bytes.insert(bytes.end(), patch.begin(), patch.end());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: host_patch_seeds DIR\n");
    return 1;
  }
  const std::string dir = argv[1];
  std::vector<uint8_t> source(600);
  // The i / 13 term keeps the bytes from repeating every 256: index 0 gives 0, index 256 gives 19.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 13);
  std::vector<uint8_t> edited = source;
  edited.insert(edited.begin() + 40, {1, 2, 3});
  // Offsets count the three bytes just inserted, so this drops source bytes 297 to 316.
  edited.erase(edited.begin() + 300, edited.begin() + 320);
  edited.insert(edited.end(), source.begin(), source.begin() + 64);
  // A run longer than one variable-number byte.
  std::vector<uint8_t> long_run(source.begin(), source.end());
  long_run.insert(long_run.end(), source.begin(), source.end());
  // With an empty source, "literals" has nothing to copy from, so its patch must carry all 647
  // bytes itself.
  const bool ok = WriteSeed(dir + "/edit", source, edited) &&
                  WriteSeed(dir + "/same", source, source) &&
                  WriteSeed(dir + "/literals", {}, edited) &&
                  WriteSeed(dir + "/empty", source, {}) &&
                  WriteSeed(dir + "/repeated", source, long_run);
  return ok ? 0 : 1;
}
