// Writers of the keyframe chunk bodies that the player only reads: sampled keys ("KSUN",
// "KWVS"), spline key streams ("KSPS") and track index tables ("KSTI"). Each writes the
// body; tools::WriteChunk puts a tag and length around it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "player/codecs/keyframe/animation_format.h"
#include "player/codecs/keyframe/keyframe_track_index.h"
#include "player/format/chunk_stream.h"

namespace plenar::tools {

struct SampledKeys {
  uint32_t codec = kTagKSUN;  // or kTagKWVS
  // Names, key count and sample count are written for authoring version 4000 and later.
  uint32_t authoring_version = kAuthoringVersionNamedMotions;
  std::string motion_name;
  int32_t key_count = 0;
  int32_t sample_count = 0;  // "KWVS"
  uint8_t filter_flags = 0;  // "KWVS": high nibble smooths translations, low nibble rotations
  int32_t object_id = 0;
  // Six arrays of equal length: tx, ty, tz, rx, ry, rz.
  std::array<std::vector<float>, kSampleArrays> samples;
  int level = 6;  // deflate level of the packed member
};
void WriteSampledKeys(CChunkStream& out, const SampledKeys& keys);

// One key of a spline channel. A short key carries only its value (its segment's
// coefficients are 0); a full key carries the coefficients a (cubic) and b (quadratic) of
// the segment it starts.
struct SplineKey {
  int32_t frame = 0;
  float value = 0.0f;
  float a = 0.0f;
  float b = 0.0f;
  bool full = false;
};
struct SplineChannel {
  std::vector<SplineKey> keys;  // in frame order
  float end_value = 0.0f;       // the channel's value at the last frame
};
// Channels in order: translation x, y, z, quaternion x, y, z, w. The header, then the keys
// of every channel in ProgressiveKeyOrder, interleaved: key i of each channel that has one,
// then key i + 1. Unused header values are 0.
void WriteSplineKeys(CChunkStream& out, int32_t object_id,
                     const std::array<SplineChannel, kSplineChannels>& channels);
// The header alone, as the spline codec hands it to the decoder.
SplineHeader MakeSplineHeader(int32_t object_id,
                              const std::array<SplineChannel, kSplineChannels>& channels);

// "KSTI" bodies: an explicit list of frame numbers (form 0), or ranges (form, default 1).
void WriteTrackIndexList(CChunkStream& out, const std::vector<int32_t>& frames);
void WriteTrackIndexRanges(CChunkStream& out, const std::vector<CKeyframeTrackIndex::Range>& ranges,
                           uint8_t form = 1);

}  // namespace plenar::tools
