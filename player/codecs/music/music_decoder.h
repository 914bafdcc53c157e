// The music decoder state and its frame: from a coded frame (or a lost-frame marker) to
// C x N floats, channel 0 first, and from those to 16-bit PCM.
#pragma once

#include <cstdint>

#include "player/codecs/music/coder_state.h"
#include "player/codecs/music/frame_format.h"

namespace plenar::music {

struct MusicDecoderState {
  CoderCommon common;
  // N floats per channel carried from frame to frame.
  float* overlap = nullptr;
  // The frame's samples, channel 0 first; a channel may spill into the next (and the last
  // past C x N), so it holds kFrameOutputFloats. Kept between frames: a lost frame reads
  // the previous frame's samples here.
  float* output = nullptr;
  int lost = 0;
  int last_type = 0;
  FrameParameters frame = {};
};

// A decoder for a configuration id, with the given codebooks (the configuration's built-in
// set when null). Null on an unknown id, a missing set or a failed allocation.
MusicDecoderState* DecoderInit(uint32_t id, const MusicCodebooks* books = nullptr);
// Frees the state and everything it holds; null is ignored.
void DecoderDestroy(MusicDecoderState* state);

// Decodes one frame at the cursor into state->output.
void DecodeFrameCore(MusicDecoderState* state, BitCursor* cursor);

// A float to a 16-bit sample: clamped to +-32767, rounded to nearest with ties to even;
// not-a-number gives 0.
int16_t PcmSample(float value);
// The frame's samples as PCM (stereo interleaved left, right, from mid and side).
void OutputToPcm(const MusicDecoderState& state, int16_t* pcm);

}  // namespace plenar::music
