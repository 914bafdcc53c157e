// Keyframe and vertex chunks. Leading byte: bits 0-2 pick the reader ("KSUN" or "KWVS" in
// the old or the named layout, "KSTI", or a vertex codec: "VSUC", "VSUN", "VSWV", "VSWO",
// "VSCK"), bits 3-6 the vertex count of the mesh a vertex track meets, bit 7 a chunk that
// claims nearly 2 GiB, far more than its payload holds (as the streams of a load may).
// The rest is the chunk body.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/peak_bytes.h"
#include "platform/base/byte_order.h"
#include "player/codecs/inflate/inflater.h"
#include "player/codecs/keyframe/animation_format.h"
#include "player/codecs/keyframe/keyframe_track_index.h"
#include "player/codecs/keyframe/sampled_keys.h"
#include "player/codecs/keyframe/vertex_track_decoder.h"
#include "player/format/decode_budget.h"
#include "testing/codecs/keyframe/payload_chunk.h"

namespace {

using platform::base::LoadLE32;

using namespace plenar;

// Track indexes expand counts without packed bytes; counts keep each run small.
constexpr int32_t kMaxValues = 1 << 16;

class CountingKeys : public CRenumberableKeys {
 public:
  size_t GetRenumberableKeyCount() const override { return kMaxValues; }
  void RenumberKeys(std::span<const int32_t> frames) override {
    for (size_t i = 1; i < frames.size(); ++i) {
      if (frames[i] < frames[i - 1] || frames[0] < 0) std::abort();
    }
  }
};

// The frame numbers a track index body expands to, counted without expanding them.
int64_t ExpandedEntries(const uint8_t* body, size_t size) {
  if (size < 5) return 0;
  const int32_t count = static_cast<int32_t>(LoadLE32(body + 1));
  if (body[0] == 0) return count;
  int64_t total = 0;
  for (int64_t r = 0; r < count && 5 + 8 * r + 8 <= int64_t(size); ++r) {
    total += std::max<int32_t>(0, static_cast<int32_t>(LoadLE32(body + 5 + 8 * r)));
  }
  return total;
}

void SampledKeys(CChunkStream& stream, uint32_t codec, uint32_t version) {
  SampledKeysChunk chunk;
  if (!ReadSampledKeysChunk(stream, codec, version, &chunk)) return;
  const int32_t count =
      codec == kTagKWVS && chunk.sample_count ? *chunk.sample_count : chunk.key_count;
  // Whatever the chunk claims, the arrays are what its packed bytes can fill, charged to the
  // budget.
  const uint64_t bytes = uint64_t(std::max(count, 0)) * kSampleArrays * sizeof(float);
  const bool fits = count >= 0 && bytes <= kMaxAnimationArrayBytes &&
                    bytes <= MaxInflatedBytes(chunk.packed.size());
  platform::base::DecodeBudget budget;
  const CBudgetInForce in_force(&budget);
  std::vector<float> values;
  size_t inflated = 0;
  if (InflateSampleArrays(chunk.packed, kSampleArrays, count, &values, &inflated, &budget) !=
      fits) {
    std::abort();
  }
  if (!fits) return;
  if (values.size() != size_t(count) * kSampleArrays || inflated > values.size()) std::abort();
  if (budget.used() < bytes) std::abort();
  for (int a = 0; a < 3; ++a) {
    const std::span<const float> samples(values.data() + size_t(a) * count, count);
    if (WaveletTranslation(samples, true).size() != size_t(count) + 4) std::abort();
  }
}

void VertexTrack(CChunkStream& stream, uint32_t codec, int32_t mesh_vertices) {
  VertexChunk chunk;
  if (!ReadVertexChunk(stream, codec, &chunk)) return;
  const int64_t per_array =
      codec == kTagVSWO ? int64_t(chunk.stored_frames.size()) : chunk.frame_count;
  std::vector<float> mesh(size_t(mesh_vertices) * 3);
  for (size_t i = 0; i < mesh.size(); ++i) mesh[i] = float(i % 7);
  platform::base::DecodeBudget budget;
  const CBudgetInForce in_force(&budget);
  VertexFrames frames;
  if (!DecodeVertexFrames(chunk, mesh, &frames, &budget)) return;
  if (frames.frames.size() != size_t(per_array)) std::abort();
  uint64_t frame_bytes = 0;
  for (const auto& frame : frames.frames) {
    if (frame.size() != size_t(frames.vertex_count) * 3) std::abort();
    frame_bytes += frame.size() * sizeof(float);
  }
  if (budget.used() < frame_bytes) std::abort();
  if (codec != kTagVSCK && frames.vertex_count > mesh_vertices) std::abort();
}

void Run(const uint8_t* data, size_t size) {
  const int kind = data[0] & 7;
  const int32_t mesh_vertices = (data[0] >> 3) & 15;
  const bool claims = (data[0] & 0x80) != 0;
  static constexpr uint32_t kVertexCodecs[5] = {kTagVSUC, kTagVSUN, kTagVSWV, kTagVSWO, kTagVSCK};
  const uint32_t tag = kind < 2 ? kTagKSUN : kind < 4 ? kTagKWVS : kind == 4 ? kTagKSTI : 0;
  const std::span<const uint8_t> payload(data + 1, size - 1);
  const std::unique_ptr<tools::PayloadChunk> chunk =
      claims ? tools::PayloadChunk::Claiming(tag, 0x7FFFFF00u, payload)
             : std::make_unique<tools::PayloadChunk>(tag, payload);
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
      SampledKeys(chunk->stream(), tag, kind % 2 ? kAuthoringVersionNamedMotions : 0);
      break;
    case 4: {
      if (ExpandedEntries(data + 1, size - 1) > kMaxValues) return;
      CKeyframeTrackIndex index;
      index.Read(chunk->stream());
      CountingKeys keys;
      index.Apply(&keys);
      break;
    }
    default:
      // Kinds 5 to 7 and the mesh size's low bit pick one of the five vertex codecs.
      VertexTrack(chunk->stream(), kVertexCodecs[((kind - 5) * 2 + (mesh_vertices & 1)) % 5],
                  mesh_vertices);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const fuzz::CPeakBytes peak;
  Run(data, size);
  fuzz::CheckPeakWithinBudget(peak, size);
  return 0;
}
