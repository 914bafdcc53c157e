/*
 * Turns coded frames into float samples and those into 16-bit PCM. Each frame is unpacked, then
 * either concealed or dequantised, shaped and synthesised; both paths write the output and leave
 * an overlap for the next frame. Frames must therefore be decoded in stream order on one state,
 * and PCM taken before the next frame overwrites the output.
 */
#include "player/codecs/music/music_decoder.h"

#include <cmath>
#include <new>

#include "player/codecs/dsp/fft.h"
#include "player/codecs/music/coefficients.h"
#include "player/codecs/music/concealment.h"
#include "player/codecs/music/transform.h"

namespace plenar::music {

MusicDecoderState* DecoderInit(uint32_t id, const MusicCodebooks* books) {
  if (FindConfiguration(id) == nullptr) return nullptr;
  MusicDecoderState* state = new (std::nothrow) MusicDecoderState;
  if (state == nullptr) return nullptr;
  if (!CommonInit(&state->common, id, books, kDecoderArenaBytes)) {
    // The float pointers start as null, so a half-built state can go through the ordinary destroy
    // path.
    DecoderDestroy(state);
    return nullptr;
  }
  state->overlap = AllocFloats(kMaxCoefficients);
  state->output = AllocFloats(kFrameOutputFloats);
  if (state->overlap == nullptr || state->output == nullptr) {
    DecoderDestroy(state);
    return nullptr;
  }
  return state;
}

void DecoderDestroy(MusicDecoderState* state) {
  if (state == nullptr) return;
  CommonDestroy(&state->common);
  FreeFloats(state->overlap);
  FreeFloats(state->output);
  FreeFftTables();
  delete state;
}

void DecodeFrameCore(MusicDecoderState* state, BitCursor* cursor) {
  CoderCommon* s = &state->common;
  const MusicLayout& m = *s->layout;
  FrameParameters* f = &state->frame;
  UnpackFrame(m, cursor, f);
  if (f->frame_type == kLostFrameType) {
    // Counted before the call, so the first loss is 1. The last type stays that of the last
    // decoded frame throughout a run of losses.
    ++state->lost;
    ConcealFrame(s, state->lost, state->last_type, state->overlap, state->output);
  } else {
    state->lost = 0;
    ArenaBuffer<float> spectrum(&s->arena, m.channels * m.frame_length);
    DequantiseSpectrum(*s, *f, spectrum.get());
    ReconstructSpectrum(s, *f, spectrum.get());
    if (s->concealed > 0) {
      // Must precede synthesis, which consumes the overlap. Clearing the count afterwards makes
      // recovery run once per run of losses.
      RecoverAfterLoss(*s, f->frame_type, state->overlap);
      s->concealed = 0;
    }
    SynthesiseFrame(s, f->frame_type, spectrum.get(), state->overlap, state->output);
    state->last_type = f->frame_type;
  }
  // One damaged frame must not poison the frames after it.
  for (int i = 0; i < m.channels * m.frame_length; ++i) {
    if (!std::isfinite(state->overlap[i])) state->overlap[i] = 0.0f;
  }
}

int16_t PcmSample(float value) {
  // Tested first because a NaN fails both comparisons below and would reach the integer cast,
  // which is undefined for it.
  if (std::isnan(value)) return 0;
  if (value > 32767.0f) return 32767;
  if (value < -32767.0f) return -32767;
  return static_cast<int16_t>(std::nearbyint(value));
}

void OutputToPcm(const MusicDecoderState& state, int16_t* pcm) {
  const MusicLayout& m = *state.common.layout;
  const int n = m.frame_length;
  const float* out = state.output;
  if (m.channels == 1) {
    for (int i = 0; i < n; ++i) pcm[i] = PcmSample(out[i]);
    return;
  }
  constexpr float kHalfRoot = 0.70710677f;
  for (int i = 0; i < n; ++i) {
    const float mid = out[i];
    const float side = out[n + i];
    // This sum and difference undo the encoder's: left = right = 1000 becomes mid 1414.2 and side
    // 0, and returns as 1000 twice.
    pcm[2 * i] = PcmSample((mid + side) * kHalfRoot);
    pcm[2 * i + 1] = PcmSample((mid - side) * kHalfRoot);
  }
}

}  // namespace plenar::music
