// The sampled keyframe chunks, "KSUN" (no compression) and "KWVS" (wavelet): their fixed
// fields, and the packed sample arrays inflated into floats. Turning samples into key
// matrices, and the rest pose that "KSUN" moves, belong to the animation layer.
//
//   "KSUN":  [string motion name, i32 key count n]   authoring version >= 4000
//            i32 packed size S, i32 object id, S packed bytes
//            inflates to six arrays of n floats: tx, ty, tz, rx, ry, rz
//   "KWVS":  [string motion name, i32 key count n, i32 sample count m]   version >= 4000
//            u8 filter flags, i32 packed size S, i32 object id, S packed bytes
//            inflates to six arrays of m floats: tx, ty, tz, rx, ry, rz
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::base {
class DecodeBudget;
}  // namespace platform::base

namespace plenar {

class CChunkStream;

struct SampledKeysChunk {
  uint32_t codec = 0;       // kTagKSUN or kTagKWVS
  std::string motion_name;  // empty for none
  int32_t key_count = 0;
  // "KWVS" of version 4000 and later; nullopt where the chunk has none.
  std::optional<int32_t> sample_count;
  uint8_t filter_flags = 0;
  // Set as soon as it is read: a chunk that fails after it still names its object.
  std::optional<int32_t> object_id;
  std::vector<uint8_t> packed;
};

// Reads the fixed fields and the packed bytes of a "KSUN" or "KWVS" chunk (codec) from
// stream. False when a field cannot be read, the packed size is negative or passes what
// remains of the chunk; *chunk then holds the fields read before.
bool ReadSampledKeysChunk(CChunkStream& stream, uint32_t codec, uint32_t authoring_version,
                          SampledKeysChunk* chunk);

// Inflates a packed member into arrays x count little-endian floats, array after array.
// Values the member does not hold stay 0. False (and nothing) when the arrays would pass
// kMaxAnimationArrayBytes or more than the member can inflate to (counts with no packed
// bytes behind them), when a count is negative, or when budget (the load's; null for none)
// has no room for the arrays' bytes. *inflated (when given) receives the number of values
// the member did hold.
bool InflateSampleArrays(std::span<const uint8_t> packed, int32_t arrays, int32_t count,
                         std::vector<float>* values, size_t* inflated,
                         const platform::base::DecodeBudget* budget);

// The "KWVS" translation filter: x holds m samples followed by four copies of the last.
// When m >= 4, entries 2 .. m - 1 become (x[i-2] + 2x[i-1] + 3x[i] + 2x[i+1] + x[i+2]) · 1/9
// (1/9 as a float), all from the unsmoothed values; the others keep theirs.
void SmoothWaveletTranslation(std::span<float> x, int32_t m);

// The translation samples of one "KWVS" channel as the filter sees them: the m samples
// followed by four copies of the last (zeros for m = 0), smoothed when smooth is set.
std::vector<float> WaveletTranslation(std::span<const float> samples, bool smooth);

}  // namespace plenar
