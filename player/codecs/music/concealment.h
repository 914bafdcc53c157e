// Frame loss concealment. The first lost frame is extrapolated from the spectral peaks of
// the signal around the last frame boundary, the next two repeat the extrapolation, the
// fourth fades it out and later ones are silent. The first good frame afterwards reshapes
// the overlap memory so that it overlap-adds cleanly.
#pragma once

#include "player/codecs/music/coder_state.h"

namespace plenar::music {

// Produces one frame into `output` for the `lost`-th consecutive lost frame (1, 2, ...),
// `last_type` being the type of the last good frame. `output` still holds the previous
// frame's samples.
void ConcealFrame(CoderCommon* s, int lost, int last_type, float* overlap, float* output);

// Reshapes the overlap memory before the synthesis of the first good frame of the type.
void RecoverAfterLoss(const CoderCommon& s, int frame_type, float* overlap);

}  // namespace plenar::music
