/*
 * Serialises sampled keys, spline keys and track index tables field by field, so the sequence of
 * write calls is the format itself. Sampled keys end in one packed member, while spline keys stay
 * unpacked behind the header that MakeSplineHeader builds. Key and sample counts of sampled keys
 * are written as the caller gives them; the other counts come from vector sizes.
 */
#include "testing/codecs/keyframe/keyframe_writer.h"

#include <bit>

#include "player/codecs/keyframe/progressive_key_order.h"
#include "testing/codecs/keyframe/packed_member.h"

namespace plenar::tools {

void WriteSampledKeys(CChunkStream& out, const SampledKeys& keys) {
  if (keys.authoring_version >= kAuthoringVersionNamedMotions) {
    out.WriteString(keys.motion_name);
    out.WriteInt(keys.key_count);
    if (keys.codec == kTagKWVS) out.WriteInt(keys.sample_count);
  }
  if (keys.codec == kTagKWVS) out.WriteByte(keys.filter_flags);
  std::vector<float> values;
  // The arrays are joined whole, one after another, so two keys give tx0 tx1 ty0 ty1 and so on: 12
  // floats, or 48 bytes before packing.
  for (const auto& array : keys.samples) values.insert(values.end(), array.begin(), array.end());
  const auto packed = PackFloats(values, keys.level);
  out.WriteInt(static_cast<int32_t>(packed.size()));
  out.WriteInt(keys.object_id);
  out.WriteBytes(packed.data(), packed.size());
}

SplineHeader MakeSplineHeader(int32_t object_id,
                              const std::array<SplineChannel, kSplineChannels>& channels) {
  SplineHeader header{};
  for (int j = 0; j < kSplineChannels; ++j) {
    header[kSplineCountIndex[j]] = static_cast<int32_t>(channels[j].keys.size());
    // Header slots are integers, so the slot takes the float's bit pattern and not a rounded
    // value.
    header[kSplineEndIndex[j]] = std::bit_cast<int32_t>(channels[j].end_value);
  }
  header[kSplineObjectIdIndex] = object_id;
  return header;
}

void WriteSplineKeys(CChunkStream& out, int32_t object_id,
                     const std::array<SplineChannel, kSplineChannels>& channels) {
  for (int32_t value : MakeSplineHeader(object_id, channels)) out.WriteInt(value);
  std::array<std::vector<int32_t>, kSplineChannels> orders;
  size_t most = 0;
  for (int j = 0; j < kSplineChannels; ++j) {
    orders[j] = ProgressiveKeyOrder(static_cast<int32_t>(channels[j].keys.size()));
    most = std::max(most, orders[j].size());
  }
  for (size_t i = 0; i < most; ++i) {
    for (int j = 0; j < kSplineChannels; ++j) {
      // A channel that has run out of keys is passed over: with 3 and 1 keys, round 0 writes both
      // channels and rounds 1 and 2 only the longer one.
      if (i >= orders[j].size()) continue;
      const SplineKey& key = channels[j].keys[orders[j][i]];
      if (key.full) {
        out.WriteInt(key.frame);
        out.WriteFloat(key.value);
        out.WriteFloat(key.a);
        out.WriteFloat(key.b);
      } else {
        // The flag shares a word with the frame number and marks that no coefficients follow, so
        // the frame itself must leave that bit clear.
        out.WriteInt(static_cast<uint32_t>(key.frame) | kSplineShortKeyBit);
        out.WriteFloat(key.value);
      }
    }
  }
}

void WriteTrackIndexList(CChunkStream& out, const std::vector<int32_t>& frames) {
  out.WriteByte(0);
  out.WriteInt(static_cast<int32_t>(frames.size()));
  out.WriteIntArray(frames.data(), frames.size());
}

void WriteTrackIndexRanges(CChunkStream& out, const std::vector<CKeyframeTrackIndex::Range>& ranges,
                           uint8_t form) {
  out.WriteByte(form);
  out.WriteInt(static_cast<int32_t>(ranges.size()));
  for (const auto& range : ranges) {
    out.WriteInt(range.count);
    out.WriteInt(range.start);
  }
}

}  // namespace plenar::tools
