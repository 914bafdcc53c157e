#include "player/codecs/keyframe/sampled_keys.h"

#include "platform/base/byte_order.h"
#include "player/codecs/inflate/inflater.h"
#include "player/codecs/keyframe/animation_format.h"
#include "player/format/chunk_stream.h"
#include "player/format/decode_budget.h"

namespace plenar {

using platform::base::LoadLEFloat;

bool ReadSampledKeysChunk(CChunkStream& stream, uint32_t codec, uint32_t authoring_version,
                          SampledKeysChunk* chunk) {
  *chunk = SampledKeysChunk{};
  chunk->codec = codec;
  if (authoring_version >= kAuthoringVersionNamedMotions) {
    stream.ReadString(&chunk->motion_name);
    if (stream.status() != StreamStatus::kOk || !stream.ReadInt(&chunk->key_count)) return false;
    if (codec == kTagKWVS) {
      int32_t m = 0;
      if (!stream.ReadInt(&m)) return false;
      chunk->sample_count = m;
    }
  }
  if (codec == kTagKWVS && stream.ReadByte(&chunk->filter_flags) != 1) return false;
  int32_t size = 0, id = 0;
  if (!stream.ReadInt(&size)) return false;
  if (!stream.ReadInt(&id)) return false;
  chunk->object_id = id;
  // Packed samples never exceed the arrays they inflate to.
  if (size < 0 || size_t(size) > stream.Remaining() || size_t(size) > kMaxAnimationArrayBytes)
    return false;
  return stream.ReadByteVector(size_t(size), &chunk->packed);
}

bool InflateSampleArrays(std::span<const uint8_t> packed, int32_t arrays, int32_t count,
                         std::vector<float>* values, size_t* inflated,
                         const platform::base::DecodeBudget* budget) {
  values->clear();
  if (inflated != nullptr) *inflated = 0;
  if (arrays < 0 || count < 0 ||
      uint64_t(arrays) * uint64_t(count) > kMaxAnimationArrayBytes / sizeof(float)) {
    return false;
  }
  const size_t total = size_t(arrays) * size_t(count);
  // Zeros may stand in for the end of a member cut short, never for arrays that no member
  // of this size could fill.
  if (uint64_t(total) * sizeof(float) > MaxInflatedBytes(packed.size())) return false;
  if (budget && !budget->Admits(total * sizeof(float))) return false;
  values->assign(total, 0.0f);
  if (total == 0) return true;
  auto chain = InflateBuffer(packed.data(), packed.size(), total * sizeof(float));
  if (chain == nullptr) return true;
  // The chain is read in pieces so that the bytes are never held twice.
  uint8_t piece[4096];
  size_t done = 0;
  while (done < total) {
    size_t got = 0;
    chain->Read(piece, std::min(sizeof piece, (total - done) * sizeof(float)), &got);
    for (size_t i = 0; i + sizeof(float) <= got; i += sizeof(float)) {
      (*values)[done++] = LoadLEFloat(piece + i);
    }
    // A piece ends on a whole value unless the chain ran out inside one.
    if (got < sizeof piece) break;
  }
  if (inflated != nullptr) *inflated = done;
  return true;
}

void SmoothWaveletTranslation(std::span<float> x, int32_t m) {
  if (m < 4 || x.size() < size_t(m) + 4) return;
  const float ninth = 1.0f / 9.0f;
  // Each result needs the unsmoothed values two back: keep them in a small ring.
  float back2 = x[0], back1 = x[1];
  for (int32_t i = 2; i < m; ++i) {
    const float current = x[i];
    x[i] = (back2 + 2.0f * back1 + 3.0f * current + 2.0f * x[i + 1] + x[i + 2]) * ninth;
    back2 = back1;
    back1 = current;
  }
}

std::vector<float> WaveletTranslation(std::span<const float> samples, bool smooth) {
  std::vector<float> x(samples.begin(), samples.end());
  const float last = samples.empty() ? 0.0f : samples.back();
  x.insert(x.end(), 4, last);
  if (smooth) SmoothWaveletTranslation(x, static_cast<int32_t>(samples.size()));
  return x;
}

}  // namespace plenar
