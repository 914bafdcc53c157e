// Facts of the keyframe and vertex-animation chunk formats shared by the decoders and the
// test-side encoder in testing/codecs/keyframe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "player/format/tag.h"

namespace plenar {

inline constexpr uint32_t kTagKSUN = MakeTag("KSUN");
inline constexpr uint32_t kTagKSPS = MakeTag("KSPS");
inline constexpr uint32_t kTagKWVS = MakeTag("KWVS");
inline constexpr uint32_t kTagKSTI = MakeTag("KSTI");
inline constexpr uint32_t kTagVSUC = MakeTag("VSUC");
inline constexpr uint32_t kTagVSUN = MakeTag("VSUN");
inline constexpr uint32_t kTagVSWV = MakeTag("VSWV");
inline constexpr uint32_t kTagVSWO = MakeTag("VSWO");
inline constexpr uint32_t kTagVSCK = MakeTag("VSCK");

// Files of this authoring version and later carry a motion name and a key count in "KSUN"
// and "KWVS" chunks, and a sample count in "KWVS" chunks.
inline constexpr uint32_t kAuthoringVersionNamedMotions = 4000;

// No array a chunk's counts ask for may pass this; a chunk asking for more decodes nothing.
inline constexpr size_t kMaxAnimationArrayBytes = size_t{256} << 20;

// "KSUN" and "KWVS" samples: six arrays, in this order.
inline constexpr int kSampleArrays = 6;  // tx, ty, tz, rx, ry, rz (radians about X, Y, Z)

// The spline stream: a header of fifteen i32, then key records interleaved by channel.
inline constexpr int kSplineHeaderValues = 15;
inline constexpr int kSplineChannels = 7;  // translation x, y, z; quaternion x, y, z, w
// Where each channel's key count and end value (a float's bits at the last frame) sit in
// the header; value 14 is the object id.
inline constexpr std::array<int, kSplineChannels> kSplineCountIndex = {0, 1, 2, 6, 7, 8, 9};
inline constexpr std::array<int, kSplineChannels> kSplineEndIndex = {3, 4, 5, 10, 11, 12, 13};
inline constexpr int kSplineObjectIdIndex = 14;
// A key record: i32 frame word, f32 value, then f32 a and f32 b unless the word's top bit
// marks a short key (frame = the word without that bit, a = b = 0).
inline constexpr uint32_t kSplineShortKeyBit = 0x80000000u;
inline constexpr size_t kSplineShortKeyBytes = 8;
inline constexpr size_t kSplineFullKeyBytes = 16;

using SplineHeader = std::array<int32_t, kSplineHeaderValues>;

}  // namespace plenar
