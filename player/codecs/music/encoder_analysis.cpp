// Window switching and the forward transform of the music encoder.
//
// Tonality: the analysis window of the cepstral measure is the sine window of 2N samples
// (the long block window). Transients: the segment is the look-ahead frame, so that a
// transient is known one frame before the short blocks that must cover it; its first-order
// predictor comes from the Hann-windowed segment's autocorrelation, with the lag-1 value
// scaled by 0.999 as a lag window.
#include <algorithm>
#include <cmath>

#include "player/codecs/dsp/fft.h"
#include "player/codecs/music/music_encoder.h"
#include "player/codecs/music/transform.h"

namespace plenar::music {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The float fields multiply the peak level extrapolated from the two previous sub-segments; a new
// peak above the product requests that block size. The tonal variants are larger, so tonal signals
// switch less readily.
struct DetectorParams {
  float medium;        // K
  float medium_tonal;  // L
  float short_;        // M
  float short_tonal;   // Nt
  int sub_segment;
};

DetectorParams Detector(int rate_class) {
  switch (rate_class) {
    case 8:
      return {1.3f, 1.8f, 1.8f, 3.0f, 64};
    case 11:
      return {1.5f, 1.7f, 2.0f, 4.0f, 64};
    case 16:
      return {1.52f, 1.75f, 2.0f, 4.0f, 128};
    default:
      return {1.3f, 2.5f, 1.5f, 3.0f, 128};
  }
}

// The channel's 2N samples: the frame before the analysed one and the analysed one.
void Span(const MusicEncoderState& e, int channel, float* out) {
  // The history holds three frames, each with its channels one after another: the previous frame,
  // the analysed one and the look-ahead. Only the first two are copied.
  const MusicLayout& m = *e.common.layout;
  const int n = m.frame_length;
  const int frame = m.channels * n;
  std::copy_n(e.history + channel * n, n, out);
  std::copy_n(e.history + frame + channel * n, n, out + n);
}

// Tonality of one channel: sets the tonal flag and moves the post-filter level.
void MeasureTonality(MusicEncoderState* e, int channel, bool* tonal) {
  CoderCommon* s = &e->common;
  const MusicLayout& m = *s->layout;
  const int n = m.frame_length;
  const int order = m.log2_length[kLongBlock];
  ArenaBuffer<float> x(&s->arena, 2 * n + 2);
  Span(*e, channel, x.get());
  for (int i = 0; i < 2 * n; ++i) x[i] *= s->slope[kLongBlock][i < n ? i : 2 * n - 1 - i];
  RealFft(x.get(), order + 1, kFftForward);
  ArenaBuffer<float> lg(&s->arena, n + 2);
  for (int k = 0; k < n; ++k) {
    // The small constant keeps the logarithm finite for empty bins. The second transform, over
    // these n log values, gives the cepstrum.
    lg[k] = std::log(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1] + 1e-10f);
  }
  RealFft(lg.get(), order, kFftForward);
  auto c = [&](int k) {
    return static_cast<double>(lg[2 * k]) * lg[2 * k] +
           static_cast<double>(lg[2 * k + 1]) * lg[2 * k + 1] + 1e-10;
  };
  double high = 0;
  for (int k = 10; k < n / 4; ++k) high += c(k);
  double low = 0;
  for (int k = 1; k <= 9; ++k) low += c(k);
  const float q = static_cast<float>(high / (high + low));
  WindowSwitching& w = e->window;
  // The flag is only ever raised here, so one tonal channel makes the whole frame tonal. Averaging
  // with the previous frame's q damps single outliers, which is why previous_q is replaced only
  // afterwards.
  if ((q + w.previous_q[channel]) * 0.5f > 0.35f || c(1) / c(2) > 5.0) *tonal = true;
  w.previous_q[channel] = q;
  double near = 0;
  for (int k = 10; k <= 29; ++k) near += c(k);
  double wide = 1e-10;
  for (int k = 10; k <= 99; ++k) wide += c(k);
  const float t = static_cast<float>(near / wide);
  const float mean = (t + w.previous_t[channel]) * 0.5f;
  // The level is shared by the channels and stepped once for each, in channel order, so a later
  // channel starts from the level an earlier one left.
  w.post_level = NextPostLevel(w.post_level, mean);
  w.previous_t[channel] = t;
}

// Transient detection over the look-ahead frame of one channel.
void DetectTransients(MusicEncoderState* e, int channel, bool tonal, bool* want_medium,
                      bool* want_short, bool* short_at_end) {
  CoderCommon* s = &e->common;
  const MusicLayout& m = *s->layout;
  const int n = m.frame_length;
  const DetectorParams p = Detector(m.rate_class);
  const float* x = e->history + 2 * m.channels * n + channel * n;
  double r0 = 0;
  double r1 = 0;
  for (int i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / n);
    const double wi = w * x[i];
    r0 += wi * wi;
    if (i > 0) {
      const double wp = 0.5 - 0.5 * std::cos(2 * kPi * (i - 0.5) / n);
      r1 += wi * wp * x[i - 1];
    }
  }
  const double a = r0 > 0 ? 0.999 * r1 / r0 : 0.0;
  // The peak decays with a time constant of 80 ms. At 16000 Hz a step of 128 samples gives
  // exp(-128 / 1280), about 0.905.
  const float decay = static_cast<float>(
      std::exp(-p.sub_segment / (0.08 * static_cast<double>(m.params->sample_rate))));
  WindowSwitching& w = e->window;
  // The predictor needs the sample before the frame, so the last sample is carried from call to
  // call.
  float previous = w.last_sample[channel];
  const int count = n / p.sub_segment;
  for (int j = 0; j < count; ++j) {
    double error = 0;
    double energy = 0;
    for (int i = j * p.sub_segment; i < (j + 1) * p.sub_segment; ++i) {
      const double d = x[i] - a * previous;
      error += d * d;
      energy += static_cast<double>(x[i]) * x[i];
      previous = x[i];
    }
    // The prediction error is normalised by the sub-segment's RMS, and 0.1 keeps the divisor
    // positive in silence. For loud input, four times the amplitude doubles b.
    const float b =
        static_cast<float>(std::sqrt(error / std::sqrt((energy + 0.1) / p.sub_segment)));
    const float peak = std::max(b, decay * w.peak[channel]);
    // Extends the line through the last two peaks. A mere decay stays below the thresholds: after
    // peaks 1.0 and 0.9 the reference is 0.8, and a new peak of 0.81 is only 1.01 times that.
    const float reference = 2.0f * w.peak[channel] - w.peak_before[channel];
    bool medium = false;
    bool short_ = false;
    if (peak - (tonal ? p.short_tonal : p.short_) * reference > 0) {
      short_ = true;
    } else if (peak - (tonal ? p.medium_tonal : p.medium) * reference > 0) {
      medium = true;
    } else if (b > 1.15f * w.b_previous[channel] &&
               w.b_previous[channel] > 1.15f * w.b_before[channel]) {
      // Catches a steady build-up that the peak test misses: two rises in a row of more than 15
      // percent, such as 10, 12, 14.
      medium = true;
    }
    *want_medium |= medium;
    *want_short |= short_;
    // A transient in the last sub-segment also makes the next frame request short blocks, through
    // pending_short.
    if (j == count - 1 && short_) *short_at_end = true;
    w.peak_before[channel] = w.peak[channel];
    w.peak[channel] = peak;
    w.b_before[channel] = w.b_previous[channel];
    w.b_previous[channel] = b;
  }
  w.last_sample[channel] = previous;
}

// Each transition keeps the edges compatible: the new type's left slope is the one the last type
// ended with. Types 1 and 7 end short, so 2 must follow; 4 and 6 end medium, so 7 or 8 must
// follow. A short request takes precedence over a medium one.
int NextType(int last, bool s, bool m, bool s_before, bool m_before) {
  switch (last) {
    case 0:
    case 3:
    case 5:
      return s ? 1 : m ? 6 : 0;
    // Short blocks end only after two frames in a row without a short request.
    case 2:
      return (!s && !s_before) ? (m ? 4 : 3) : 2;
    case 1:
    case 7:
      return 2;
    case 4:
    case 6:
      return s ? 7 : 8;
    default:
      return s ? 7 : (m || m_before) ? 8 : 5;
  }
}

}  // namespace

// The gap between the thresholds gives hysteresis: a mean of 0.6 leaves either level as it is.
int NextPostLevel(int level, float mean) {
  if (level == 1 && mean < 0.45f) return 0;
  if (level == 0 && mean > 0.8f) return 1;
  return level;
}

// Advances the detector histories, so it must run exactly once per frame and in frame order.
void DecideFrameType(MusicEncoderState* e, FrameParameters* f) {
  const MusicLayout& m = *e->common.layout;
  WindowSwitching& w = e->window;
  bool tonal = false;
  // All channels are measured before any transient search, because the thresholds depend on the
  // combined tonal flag.
  for (int c = 0; c < m.channels; ++c) MeasureTonality(e, c, &tonal);
  bool want_medium = false;
  bool want_short = w.pending_short;
  bool short_at_end = false;
  for (int c = 0; c < m.channels; ++c) {
    DetectTransients(e, c, tonal, &want_medium, &want_short, &short_at_end);
  }
  if (want_short) want_medium = false;
  // Uses the previous frame's type and requests, so the state may be updated only after this call.
  const int type = NextType(w.last_type, want_short, want_medium, w.last_short, w.last_medium);
  w.pending_short = short_at_end;
  w.last_short = want_short;
  w.last_medium = want_medium;
  w.last_type = type;
  w.tonal = tonal;
  f->frame_type = static_cast<uint16_t>(type);
  f->block_kind = static_cast<uint16_t>(BlockKindOfType(type));
  f->post_filter = static_cast<uint16_t>(w.post_level);
}

void ForwardTransform(MusicEncoderState* e, int type, float* coefficients) {
  CoderCommon* s = &e->common;
  const MusicLayout& m = *s->layout;
  const int n = m.frame_length;
  const int kind = BlockKindOfType(type);
  const int length = m.block_length[kind];
  const int blocks = m.blocks[kind];
  // Centres the blocks on the middle of the 2n samples. With n = 512 and eight blocks of 64, g is
  // 224 and the windows cover samples 224 to 799.
  const int g = (n - length) / 2;
  ArenaBuffer<float> span(&s->arena, 2 * n);
  ArenaBuffer<float> block(&s->arena, 2 * length);
  for (int c = 0; c < m.channels; ++c) {
    Span(*e, c, span.get());
    for (int j = 0; j < blocks; ++j) {
      int left, right;
      BlockSlopes(type, j, blocks, &left, &right);
      const float* start = kind == kLongBlock ? span.get() : span.get() + g + j * length;
      // Neighbouring blocks share half their samples, so each is windowed in a copy and the span
      // stays intact.
      std::copy_n(start, 2 * length, block.get());
      ApplyBlockWindow(*s, length, left, right, block.get());
      ForwardMdct(s, kind, block.get(), coefficients + (c * blocks + j) * length);
    }
  }
}

}  // namespace plenar::music
