// The decoder's path from a frame's fields to its C x N transform coefficients:
// two-codebook vector dequantisation, the periodic peak component, the three envelopes,
// the bandwidth limit and the post-filter.
#pragma once

#include "player/codecs/music/coder_state.h"
#include "player/codecs/music/frame_format.h"

namespace plenar::music {

// The weight of an index's sign bit (bit 6): +1/2 or -1/2.
inline float IndexSign(uint16_t index) { return (index & 0x40) ? -0.5f : 0.5f; }

// Fills the C x N coefficients with the vector-quantised residual.
void DequantiseSpectrum(const CoderCommon& s, const FrameParameters& frame, float* spectrum);

// The spectral period of a peak period index (in coefficients), and the spread width.
float PeakPeriod(const MusicLayout& layout, int period_index);
int PeakWidth(const MusicLayout& layout, float period);
// The coefficient each shape value goes to for a period; -1 for values left out.
void PeakPositions(const MusicLayout& layout, float period, int16_t* positions);
// The peak component of a long frame (C x N values); zeros for other frames.
void DecodePeakComponent(const CoderCommon& s, const FrameParameters& frame, float* out);

// Zeroes all but the `keep` largest-magnitude coefficients among index 0 and 2..L-1 of
// one block; coefficient 1 is left alone. `keys` and `order` are scratch of L entries.
void PostFilterBlock(float* block, int length, int keep, float* keys, int16_t* order);
// The coefficients kept by the post-filter at a level for a bandwidth.
int PostFilterKeep(int bandwidth, int level);

// Envelopes, combination, bandwidth and post-filter in place.
void ReconstructSpectrum(CoderCommon* s, const FrameParameters& frame, float* spectrum);

}  // namespace plenar::music
