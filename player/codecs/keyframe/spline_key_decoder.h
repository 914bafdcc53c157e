// The spline keyframe stream of a "KSPS" chunk, turned into frame values while its keys
// arrive. Each of the seven channels sends its keys in ProgressiveKeyOrder; the channels
// are interleaved key by key (key i of every channel that has one, then key i + 1). Every
// adjacent pair of keys that has arrived completes a CKeyframeSegment, whose values fill
// the frames from the first key's frame up to the second's; a frame whose seven channels
// are all filled is handed over at once. After the last key each channel's segment from
// its last key to the header's end value at frame n - 1 fills what is left.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "player/codecs/keyframe/animation_format.h"

namespace plenar {

class CChunkStream;

// Translation x, y, z, then quaternion x, y, z, w of one frame.
using SplineFrameValues = std::array<float, kSplineChannels>;
using SplineFrameSink = std::function<void(int32_t frame, const SplineFrameValues& values)>;

// Reads the key records that follow the header in stream and decodes frames 0 .. n - 1
// (n = frame_count); each complete frame goes to sink once, in ascending order within each
// batch. Values of frames outside 0 .. n - 1 are not stored. Returns the number of frames
// handed over, or -1 when the header is refused before anything is read: a negative key
// count or frame count, a key count above the chunk's remaining bytes / 8, or key or frame
// arrays over kMaxAnimationArrayBytes. A stream that ends early ends the keys there; the frames
// completed by then, and by the end segments of channels whose last key arrived, stand.
int32_t DecodeSplineKeys(CChunkStream& stream, const SplineHeader& header, int32_t frame_count,
                         const SplineFrameSink& sink);

}  // namespace plenar
