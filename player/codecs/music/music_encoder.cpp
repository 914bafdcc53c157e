/*
 * Sets up an encoder and drives one frame through it: type decision, transform, quantisation and
 * packing. PCM goes into the last third of a three-frame history, so PcmToHistory has to run
 * before each EncodeFrameCore, which shifts the history down when its analysis is done.
 */
#include "player/codecs/music/music_encoder.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "player/codecs/dsp/fft.h"

namespace plenar::music {
namespace {

// A binomial approximation of a Gaussian lag window of the configuration's bandwidth.
void BuildLagWindow(const MusicCoderParams& p, double* w) {
  const double x = p.lag_window_bandwidth / p.sample_rate;
  w[0] = 1.0;
  // Without a bandwidth the window is flat; the formula below would divide by log(cos(0)), which
  // is zero.
  if (x <= 0) {
    for (int i = 1; i <= p.lpc_order; ++i) w[i] = 1.0;
    return;
  }
  const double pi = 3.14159265358979323846;
  // Chosen so that cos(x * pi / 2) to the power 2c is about one half. With c = 10 the weights run
  // 1, 10/11 = 0.909, then 0.909 * 9/12 = 0.682; past lag c they stay at zero.
  const int c = static_cast<int>(std::log(0.5) * 0.5 / std::log(std::cos(x * pi / 2)));
  for (int i = 1; i <= p.lpc_order; ++i) w[i] = w[i - 1] * (c - i + 1) / (c + i);
}

}  // namespace

MusicEncoderState* EncoderInit(uint32_t id, const MusicCodebooks* books) {
  if (FindConfiguration(id) == nullptr) return nullptr;
  MusicEncoderState* e = new (std::nothrow) MusicEncoderState;
  if (e == nullptr) return nullptr;
  if (!CommonInit(&e->common, id, books, kEncoderArenaBytes)) {
    EncoderDestroy(e);
    return nullptr;
  }
  const MusicLayout& m = *e->common.layout;
  e->history = AllocFloats(3 * m.channels * m.frame_length);
  if (e->history == nullptr) {
    EncoderDestroy(e);
    return nullptr;
  }
  BuildLagWindow(*m.params, e->lag_window);
  return e;
}

void EncoderDestroy(MusicEncoderState* e) {
  if (e == nullptr) return;
  CommonDestroy(&e->common);
  FreeFloats(e->history);
  FreeFftTables();
  delete e;
}

void PcmToHistory(MusicEncoderState* e, const int16_t* pcm) {
  const MusicLayout& m = *e->common.layout;
  const int n = m.frame_length;
  float* last = e->history + 2 * m.channels * n;
  if (m.channels == 1) {
    for (int i = 0; i < n; ++i) last[i] = pcm[i];
    return;
  }
  constexpr float kHalfRoot = 0.70710677f;
  for (int i = 0; i < n; ++i) {
    const float left = pcm[2 * i];
    const float right = pcm[2 * i + 1];
    last[i] = (left + right) * kHalfRoot;
    last[n + i] = (left - right) * kHalfRoot;
  }
}

void EncodeFrameCore(MusicEncoderState* e, BitCursor* cursor) {
  CoderCommon* s = &e->common;
  const MusicLayout& m = *s->layout;
  const int frame = m.channels * m.frame_length;
  FrameParameters* f = &e->frame;
  *f = FrameParameters{};
  // Comes first because the type chosen here selects the transform.
  DecideFrameType(e, f);
  {
    ArenaBuffer<float> coefficients(&s->arena, frame);
    ForwardTransform(e, f->frame_type, coefficients.get());
    QuantiseFrame(e, f, coefficients.get());
  }
  // The ranges overlap, but copying forward to a lower address is well defined. It must wait until
  // the analysis has read the history.
  std::copy(e->history + frame, e->history + 3 * frame, e->history);
  PackFrame(m, *f, cursor);
}

}  // namespace plenar::music
