/*
 * Fills in lost frames using only the last output frame and the overlap memory. The first loss
 * keeps the spectral peaks around the last frame boundary, synthesises a periodic continuation
 * from them and leaves it unwindowed in the overlap memory, which the following losses copy out,
 * fade and finally clear. The count of consecutive losses picks the step, so calls must come in
 * order. Because the memory then holds plain samples rather than a windowed tail, RecoverAfterLoss
 * has to fold it before the next good frame is synthesised.
 */
#include "player/codecs/music/concealment.h"

#include <algorithm>

#include "player/codecs/dsp/fft.h"

namespace plenar::music {
namespace {

// The window that a frame type's left edge implies: the short or medium start window or
// the long rising slope.
const float* EdgeWindow(const CoderCommon& s, int which) {
  if (which == kShortBlock) return s.short_start;
  if (which == kMediumBlock) return s.medium_start;
  return s.slope[kLongBlock];
}

void Extrapolate(CoderCommon* s, int last_type, float* overlap, float* output) {
  const MusicLayout& m = *s->layout;
  const int n = m.frame_length;
  const int a = s->hann_length / 2;
  int which = kLongBlock;
  // The window must match the slope on which the last good frame ended: short for types 1, 2 and
  // 7, medium for 4, 6 and 8. Otherwise its aliasing would not cancel.
  if (last_type == 1 || last_type == 2 || last_type == 7) which = kShortBlock;
  if (last_type == 4 || last_type == 6 || last_type == 8) which = kMediumBlock;
  const float* w = EdgeWindow(*s, which);
  ArenaBuffer<float> buffer(&s->arena, n + 2);
  ArenaBuffer<uint8_t> peaks(&s->arena, n / 2 + 1);
  float scale = 0.0f;
  for (int c = 0; c < m.channels; ++c) {
    float* out = output + c * n;
    float* o = overlap + c * n;
    float* x = buffer.get();
    std::fill(x, x + n + 2, 0.0f);
    // Segment: the last a output samples, then the first a + 1 overlap samples; Hann
    // windowed and centred on position 0 of the circular buffer.
    for (int i = 0; i <= a; ++i) x[i] = o[i] * s->hann[a + i];
    for (int i = 0; i < a; ++i) x[n - a + i] = out[n - a + i] * s->hann[i];
    RealFft(x, m.log2_length[kLongBlock], kFftForward);
    // Channel 0 picks the peaks and the scale for every channel, so it must come first. Both
    // comparisons are strict, so a plateau is no peak.
    if (c == 0) {
      const int half = n / 2;
      auto power = [x](int k) { return x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]; };
      int count = 0;
      for (int k = 0; k <= half; ++k) {
        const float pk = power(k);
        const float before = k == 0 ? power(1) : power(k - 1);
        const float after = k == half ? power(half - 1) : power(k + 1);
        peaks[k] = pk > before && pk > after;
        count += peaks[k];
      }
      // Without any peak (digital silence) the extrapolation is silent.
      scale = count > 0 ? 0.25f / static_cast<float>(count) : 0.0f;
    }
    for (int k = 0; k <= n / 2; ++k) {
      if (!peaks[k]) x[2 * k] = x[2 * k + 1] = 0.0f;
    }
    InverseRealFft(x, m.log2_length[kLongBlock], kFftNoScale);
    // The inverse transform is unscaled, so the level is set here: five peaks give a factor of
    // 0.25 / 5 = 0.05.
    for (int i = 0; i < n; ++i) x[i] *= scale;
    // Windowed and folded like a transform block's first half, then overlap-added.
    for (int j = 0; j < n / 2; ++j) {
      const float d = x[j] * w[j] - x[n - 1 - j] * w[n - 1 - j];
      out[j] = d * w[j] + o[j];
      out[n - 1 - j] = -d * w[n - 1 - j] + o[n - 1 - j];
    }
    // The old overlap has been added by now and can be replaced. The samples stay unwindowed
    // because the next lost frames output them directly.
    std::copy(x, x + n, o);
  }
}

}  // namespace

void ConcealFrame(CoderCommon* s, int lost, int last_type, float* overlap, float* output) {
  const MusicLayout& m = *s->layout;
  const int total = m.channels * m.frame_length;
  const int n = m.frame_length;
  ++s->concealed;
  if (lost == 1) {
    Extrapolate(s, last_type, overlap, output);
  } else if (lost <= 3) {
    std::copy(overlap, overlap + total, output);
  } else if (lost == 4) {
    const float* rising = s->slope[kLongBlock];
    for (int c = 0; c < m.channels; ++c) {
      for (int i = 0; i < n; ++i) output[c * n + i] = overlap[c * n + i] * rising[n - 1 - i];
    }
    // Later losses leave the overlap alone, so clearing it here keeps it silent until a good frame
    // arrives.
    std::fill(overlap, overlap + total, 0.0f);
  } else {
    std::fill(output, output + total, 0.0f);
  }
}

void RecoverAfterLoss(const CoderCommon& s, int frame_type, float* overlap) {
  const MusicLayout& m = *s.layout;
  const int n = m.frame_length;
  int which = kLongBlock;
  if (frame_type == 2 || frame_type == 3 || frame_type == 4) which = kShortBlock;
  if (frame_type == 5 || frame_type == 7 || frame_type == 8) which = kMediumBlock;
  const float* w = EdgeWindow(s, which);
  for (int c = 0; c < m.channels; ++c) {
    float* o = overlap + c * n;
    for (int i = 0; i < n / 2; ++i) {
      // Folds the plain samples with the falling counterpart of the new frame's left edge, giving
      // the same aliasing that a real preceding block would have left.
      const float wr_i = w[n - 1 - i];
      const float wr_j = w[i];
      const float sum = o[i] * wr_i + o[n - 1 - i] * wr_j;
      o[i] = sum * wr_i;
      o[n - 1 - i] = sum * wr_j;
    }
  }
}

}  // namespace plenar::music
