// The decoder's envelopes, which the encoder mirrors: mu-law coded gains, the bark-band
// envelope with its one-step prediction, and the LSP-coded LPC envelope.
#pragma once

#include "player/codecs/music/coder_state.h"
#include "player/codecs/music/frame_format.h"

namespace plenar::music {

// Mu-law expander: x clamped to [-limit, limit], then
// sign(x) * limit * ((1 + mu)^(|x| / limit) - 1) / mu.
float MuLawExpand(float x, float limit, float mu);
// Its inverse, the encoder's compressor.
float MuLawCompress(float x, float limit, float mu);

// One gain per (channel, block), channel-major.
void DecodeGains(const CoderCommon& s, const FrameParameters& frame, float* gains);

// The bark-history weight of a block kind (0.28, 0.35 or 0.4).
float BarkHistoryWeight(int kind);
// The band values that a block's envelope indices code (before mixing).
void BarkBandValues(const CoderCommon& s, int kind, const uint16_t* indices, float* values);
// The L values of one block of a channel; the block's band values become the channel's
// bark history of the kind.
void DecodeBarkBlock(CoderCommon* s, int kind, int channel, const uint16_t* indices,
                     int history_flag, float* out);
// One value per coefficient in the spectrum layout, block after block.
void DecodeBarkEnvelope(CoderCommon* s, const FrameParameters& frame, float* envelope);

// Raises the LSP history depth (limited to 1); done once before a frame's first channel.
void BeginLspFrame(CoderCommon* s);
// The LSPs of one channel from its fields; updates the channel's residual and LSP history.
void DecodeLsp(CoderCommon* s, int channel, int history_flag, int stage1, const uint16_t* splits,
               float* lsp);
// Moves neighbours apart until each pair is at least 0.0001 apart, in one pass.
void SpaceLsp(float* values, int order);
// 1 / |A(e^jw)|^2 at the centre of every coefficient of a block of the kind.
void LpcEnvelope(CoderCommon* s, int kind, const float* lsp, float* envelope);

}  // namespace plenar::music
