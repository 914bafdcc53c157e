#include "player/codecs/speech/lq36_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <numbers>

#include "player/codecs/dsp/fft.h"
#include "player/codecs/dsp/lpc.h"
#include "player/codecs/dsp/windows.h"
#include "player/codecs/speech/lq36_decoder.h"
#include "player/codecs/speech/lq36_format.h"
#include "player/codecs/speech/speech_buffer.h"

namespace plenar {
namespace {

constexpr float kTwoPi = float(2.0 * std::numbers::pi);
constexpr int kDelay = 145;  // the analysis centre, samples before the newest
constexpr int kMaxPeaks = 100;
constexpr int kMaxHarmonics = 100;

int WindowLength(float pitch) {
  if (pitch > 96.0f) return 261;
  if (pitch > 88.0f) return 241;
  if (pitch > 80.0f) return 221;
  if (pitch > 72.0f) return 201;
  if (pitch > 64.0f) return 181;
  return 161;
}

// Normalised correlation search over lags round(pitch - width) .. round(pitch + width)
// (within 8..160) of n samples: the first maximum, refined between its neighbours when
// it lies inside the range. Gives the lag and the correlation.
float RefinePitch(const float* x, int n, float pitch, int width, float* correlation) {
  const int lo = std::clamp(int(std::lround(pitch - float(width))), 8, std::min(160, n - 1));
  const int hi = std::clamp(int(std::lround(pitch + float(width))), lo, std::min(160, n - 1));
  float raw[2 * 80 + 3] = {};
  const int count = std::min(hi - lo + 1, int(std::size(raw)));
  int best = 0;
  for (int i = 0; i < count; ++i) {
    const int lag = lo + i;
    raw[i] = Dot(x, x + lag, n - lag);
    if (raw[i] > raw[best]) best = i;
  }
  float lag = float(lo + best), value = raw[best];
  if (best > 0 && best < count - 1) {
    lag += ParabolicPeak(raw[best - 1], raw[best], raw[best + 1], &value);
  }
  const int l = lo + best;
  const float e1 = Dot(x, x, n - l), e2 = Dot(x + l, x + l, n - l);
  *correlation = value / std::sqrt(e1 * e2 + 1e-6f);
  return lag;
}

// Phases of harmonics 1..8 of `pitch` at the centre of a windowed segment.
void CentrePhases(const float* x, int n, float pitch, float* phases) {
  const int centre = n / 2;
  for (int k = 1; k <= kLq36PhasedHarmonics; ++k) {
    const float step = std::round(float(k) * 256.0f / pitch) * kTwoPi / 256.0f;
    double c = 0.0, s = 0.0;
    for (int i = 0; i < n; ++i) {
      const float a = float(i - centre) * step;
      c += x[i] * std::cos(a);
      s -= x[i] * std::sin(a);
    }
    float ph = float(std::atan2(s, c));
    if (ph < 0.0f) ph += kTwoPi;
    phases[k - 1] = ph;
  }
}

// The voicing of a frame from its spectral voicing, the end-point correlation r and the
// previous frame's voicing and pitch: a strong correlation keeps a floor under it, and a
// voicing that falls while the pitch holds falls slowly.
float AdjustVoicing(float voicing, float r, float pitch, float previous_voicing,
                    float previous_pitch) {
  constexpr float kStep = 1.0f / 14.0f;
  if (r <= 0.01f) voicing = 0.0f;
  if (r >= 0.45f) {
    float floor = r - 0.45f;
    if (pitch * 0.5f * (r - 0.45f) < 1.0f) floor += kStep;
    voicing = std::max(voicing, floor);
  }
  if (previous_voicing > voicing && previous_voicing >= kStep) {
    if (pitch > 0.8f * previous_pitch && pitch < 1.25f * previous_pitch) {
      voicing = 0.7f * voicing + 0.3f * previous_voicing;
    }
    if (voicing < kStep) voicing += kStep;
  }
  return std::clamp(voicing, 0.0f, 1.0f);
}

// Whether the pitch found is twice the tracked one on a steady envelope; updates the
// envelope's cepstrum that the next frame compares with.
bool HalvesPitch(LQ36EncoderState* e, float pitch, float voicing, float gain, const float* lpc) {
  float c[13];
  LpcToCepstrum(gain, lpc, 12, c, 13);
  float change = 0.0f;
  for (int n = 1; n <= 12; ++n) {
    c[n] *= 1.0f + 6.0f * float(std::sin(std::numbers::pi * n / 12.0));
    const float d = c[n] - e->trackCepstrum[n];
    change += d * d;
  }
  change /= 12.0f;
  const float k = e->trackConfidence, t = e->trackPitch;
  const bool halve = voicing >= 0.2f && t >= 0.87f * 0.5f * pitch && t <= 1.15f * 0.5f * pitch &&
                     std::fabs(c[0] - e->trackCepstrum[0]) <= 2.0f &&
                     ((change <= 0.5f && k >= 3.5f) || (change <= 0.4f && k >= 2.5f) ||
                      (change <= 0.1f && k >= 1.5f));
  for (int n = 0; n < 13; ++n) {
    e->trackCepstrum[n] = change >= 0.05f ? c[n] : 0.9f * c[n] + 0.1f * e->trackCepstrum[n];
  }
  return halve;
}

// The pitch track follows the end pitch while it moves smoothly, growing more confident
// each frame and when the mid point agrees.
void TrackPitch(LQ36EncoderState* e, float pitch, float voicing, float mid_pitch) {
  float& t = e->trackPitch;
  float& k = e->trackConfidence;
  if (t > 0.8f * pitch && t < 1.2f * pitch) {
    t = 0.3f * t + 0.7f * pitch;
    k += 1.0f;
  } else if (voicing < 0.3f) {
    t = 1000.0f;
    k = 0.0f;
  } else {
    t = pitch;
    k = voicing;
  }
  if (t > 0.9f * mid_pitch && t < 1.1f * mid_pitch) k += 1.0f;
}

// From the analysis's log2 amplitude of a harmonic to the envelope level at which the
// synthesis renders it as loud, so that voiced and unvoiced harmonics weigh alike in the
// envelope's shape: a voiced harmonic comes out about 1.5 times the peak that the
// analysis window measures; a noise band's largest peak, which the analysis takes, lies
// about 3.4 dB above the band's mean power, which the noise bins render.
constexpr float kVoicedLevel = -0.62f;
constexpr float kUnvoicedLevel = 0.57f;
// How far the gain moves from the power match towards the harmonics' mean log2 level.
constexpr float kLogGainShare = 0.3f;

// The harmonics of a pitch below 3800 Hz: where the decoder reads each on its envelope
// and the level it should read there, voiced up to the count that `voicing` gives.
struct HarmonicTargets {
  int count = 0;
  float bin[kMaxHarmonics];
  float level[kMaxHarmonics];
};

HarmonicTargets TargetsOf(const float* envelope, float pitch, float voicing) {
  HarmonicTargets t;
  pitch = std::clamp(pitch, 8.0f, 160.0f);
  const float h = 512.0f / pitch;
  const int voiced = int(voicing * 256.0f * pitch / 512.0f);
  for (int i = 1; t.count < kMaxHarmonics && float(i) * h <= 243.0f; ++i) {
    const float f = float(i) * h;
    const int k = std::min(int(f), 254);
    const float power = envelope[k] + (envelope[k + 1] - envelope[k]) * (f - float(k));
    t.bin[t.count] = LQ36EnvelopeBin(f);
    t.level[t.count++] = 0.5f * power + (i <= voiced ? kVoicedLevel : kUnvoicedLevel);
  }
  return t;
}

// The log2 differences between the targets and the decoder's envelope of `angles` at
// unit gain: their mean (the gain that meets the targets on average) and variance (how
// far the envelope's shape lies from them, whatever the gain).
struct Misfit {
  float mean;
  float variance;
};

Misfit MisfitOf(const HarmonicTargets& t, const float* angles) {
  float magnitude[65], phase[65];
  LQ36Envelope(0.0f, angles, magnitude, phase);
  float sum = 0.0f, square = 0.0f;
  for (int i = 0; i < t.count; ++i) {
    const float d = t.level[i] - LQ36ReadEnvelope(magnitude, t.bin[i]);
    sum += d;
    square += d * d;
  }
  const float n = float(std::max(t.count, 1));
  return Misfit{sum / n, square / n - (sum / n) * (sum / n)};
}

// The mean square the decoder renders at unit gain from the envelope of `angles` at the
// harmonics of `pitch`: a voiced harmonic is a sinusoid of the envelope's amplitude; an
// unvoiced one spreads over noise bins at the synthesis's noise level, and cross-fading
// unrelated random phases from half to half keeps about a third of h times its square.
double RenderedPower(const float* angles, float pitch, float voicing) {
  float magnitude[65], phase[65];
  LQ36Envelope(0.0f, angles, magnitude, phase);
  pitch = std::clamp(pitch, 8.0f, 160.0f);
  const float h = 512.0f / pitch;
  int m = int(std::floor(pitch / 2.0f));
  if (std::lround(float(m) * h) >= 256) --m;
  m = std::clamp(m, 1, kMaxHarmonics);
  const int voiced = int(voicing * 256.0f * pitch / 512.0f);
  const float noise = LQ36NoiseLevel(pitch);
  double power = 0.0;
  for (int i = 1; i <= m; ++i) {
    const double level = LQ36ReadEnvelope(magnitude, LQ36EnvelopeBin(float(i) * h));
    power += i <= voiced ? 0.5 * std::exp2(2.0 * level)
                         : double(h) / 3.0 * std::exp2(2.0 * (level + noise));
  }
  return power;
}

// The pitch level among the one nearest to `pitch` and its two neighbours whose
// harmonics below 3800 Hz meet the most spectral magnitude on average: the grid's steps
// are coarse enough (1.2 %) that the nearest level can put the upper harmonics between
// the input's.
int FitPitchIndex(const float* power, float pitch) {
  const int centre = LQ36PitchIndex(pitch);
  int best = centre;
  float best_score = -1.0f;
  for (int i = std::max(0, centre - 1); i <= std::min(255, centre + 1); ++i) {
    const float spacing = 512.0f / LQ36PitchOfIndex(i);
    float score = 0.0f;
    int count = 0;
    for (float f = spacing; f < 243.0f; f += spacing, ++count) {
      const int k = int(f);
      const float t = f - float(k);
      score += std::sqrt(power[k]) * (1.0f - t) + std::sqrt(power[k + 1]) * t;
    }
    if (count > 0) score /= float(count);
    if (score > best_score) {
      best_score = score;
      best = i;
    }
  }
  return best;
}

// Output sample t of the decoder renders input sample t - kCodecDelay: the analysis
// centre lies 145 samples back and the end point is rendered at the end of the frame.
constexpr int kCodecDelay = 146;
constexpr int kJudged = 256;  // samples: the kept output, the frame and the end's tail
constexpr int kTail = kJudged - kLq36MirrorKept - kLq36FrameSamples;
constexpr int kFirstBin = 4, kLastBin = 121;  // 125 to 3781 Hz at 31.25 Hz a bin
// The decoded level follows the input's over about 200 ms: a frame's candidates that
// would take it further than kLevelTolerance dB away, and further than the analysed
// choice does, are not taken.
constexpr double kLevelMemory = 0.9;
constexpr double kLevelTolerance = 0.5;
constexpr int kAngleRunners = 4;  // envelopes judged by synthesis

// 10 log10(P + 1) of the Hann-windowed power of 256 samples, bins kFirstBin..kLastBin.
void LogPowers(const float* x, float* out) {
  static const std::array<float, kJudged> kHann = [] {
    std::array<float, kJudged> w;
    for (int n = 0; n < kJudged; ++n) w[n] = 0.5f - 0.5f * std::cos(kTwoPi * float(n) / kJudged);
    return w;
  }();
  float buffer[kJudged + 2];
  for (int n = 0; n < kJudged; ++n) buffer[n] = x[n] * kHann[n];
  RealFft(buffer, 8, kFftForward);
  for (int k = kFirstBin; k <= kLastBin; ++k) {
    const float power = buffer[2 * k] * buffer[2 * k] + buffer[2 * k + 1] * buffer[2 * k + 1];
    out[k - kFirstBin] = 10.0f * std::log10(power + 1.0f);
  }
}

// The decoder after a candidate frame and the frame's last output samples.
struct Rendering {
  LQ36DecoderState decoder;
  float last[kLq36MirrorKept];
  double inputEnergy, outputEnergy;  // the running levels with this frame

  // How far the decoded level lies from the input's, in dB.
  double LevelError() const {
    return std::fabs(10.0 * std::log10((outputEnergy + 1.0) / (inputEnergy + 1.0)));
  }
};

// Judges a frame's fields by what a receiver's decoder renders from them: the root mean
// square of the log power differences per bin against the input at the codec's delay,
// over the last output kept, the frame and the start of the end point's tail.
class SynthesisJudge {
 public:
  explicit SynthesisJudge(const LQ36EncoderState& e) : e_(e) {
    float input[kJudged];
    HistoryRead(e.history, input, kJudged,
                kLq36FrameSamples + kLq36MirrorKept + kCodecDelay - (kJudged + 1) / 2);
    LogPowers(input, target_);
    inputEnergy_ = kLevelMemory * e.inputEnergy + Energy(input + kLq36MirrorKept);
  }

  float Cost(LQ36BaseFields base, Rendering* out) const {
    LQ36DecoderState* d = &out->decoder;
    *d = e_.mirror;
    uint8_t bytes[2 * kLq36LayerBytes + 1] = {};
    int16_t pcm[kLq36FrameSamples] = {};
    SpeechStreamBuffer ring{pcm, 0, bytes, uint16_t(sizeof(bytes)), 0, 0, 0, 0};
    base.continuation = 0;
    LQ36PackBase(base, &ring);
    if (LQ36_DecodeStep(d, DefaultLayerSizes(), &ring) != kSpeechOk ||
        ring.sampleCount != kLq36FrameSamples) {
      return std::numeric_limits<float>::infinity();
    }
    float x[kJudged];
    std::copy_n(e_.decoded, kLq36MirrorKept, x);
    std::copy_n(pcm, kLq36FrameSamples, x + kLq36MirrorKept);
    std::copy_n(d->overlap, kTail, x + kLq36MirrorKept + kLq36FrameSamples);
    float decoded[kLastBin - kFirstBin + 1];
    LogPowers(x, decoded);
    float square = 0.0f;
    for (int k = 0; k <= kLastBin - kFirstBin; ++k) {
      const float diff = decoded[k] - target_[k];
      square += diff * diff;
    }
    std::copy_n(pcm + kLq36FrameSamples - kLq36MirrorKept, kLq36MirrorKept, out->last);
    out->outputEnergy = kLevelMemory * e_.outputEnergy + Energy(x + kLq36MirrorKept);
    out->inputEnergy = inputEnergy_;
    return std::sqrt(square / float(kLastBin - kFirstBin + 1));
  }

  static void Commit(const Rendering& chosen, LQ36EncoderState* e) {
    e->mirror = chosen.decoder;
    e->inputEnergy = chosen.inputEnergy;
    e->outputEnergy = chosen.outputEnergy;
    std::copy_n(chosen.last, kLq36MirrorKept, e->decoded);
  }

 private:
  static double Energy(const float* frame) {
    double sum = 0.0;
    for (int n = 0; n < kLq36FrameSamples; ++n) sum += double(frame[n]) * frame[n];
    return sum;
  }

  const LQ36EncoderState& e_;
  float target_[kLastBin - kFirstBin + 1];
  double inputEnergy_;
};

}  // namespace

float LQ36LiftVoicing(float voicing) {
  // Harmonics that the peaks show partly voiced still stand out of the noise as lines in
  // the input; rendered as noise they come out further from it than as lines (on
  // training speech, the decoded spectrum's log distance falls as voiced points are
  // coded about three levels more voiced). Points hardly voiced, as noise reads, stay:
  // lifted, noise would come out as a buzz.
  return voicing >= 0.2f ? std::min(voicing + 3.0f / 7.0f, 1.0f) : voicing;
}

int LQ36DetectEvent(LQ36AlignmentDetector* d, const float* x) {
  constexpr float kKeep = 3969.0f / 4096.0f, kTake = 127.0f / 4096.0f;
  int event = 0;
  float best = 0.16f;
  for (int i = 0; i <= 158; i += 2) {
    d->energy = kKeep * d->energy + kTake * x[i] * x[i];
    d->product = kKeep * d->product + kTake * x[i] * x[i + 1];
    const float change = std::fabs(d->product * d->energySum - d->energy * d->productSum);
    const float scale = d->energySum * d->energy;
    if (i >= d->previousEvent - 150 && scale > 0.0f && change / scale > best) {
      best = change / scale;
      event = i;
    }
    d->energySum += d->energy - d->energies[d->ring];
    d->productSum += d->product - d->products[d->ring];
    d->energies[d->ring] = d->energy;
    d->products[d->ring] = d->product;
    d->ring = (d->ring + 1) & 3;
  }
  d->previousEvent = event;
  return event;
}

int LQ36AlignmentShift(int h, int length) {
  const float r = float(kDelay - length / 2);
  if (h < 81) return std::max(-int(std::lround(r * float(h) / 80.0f)), -40);
  return std::min(int(std::lround(r * float(160 - h) / 80.0f)), 40);
}

void LQ36_ResetEncoderAnalysis(LQ36EncoderState* e) {
  e->history = SpeechHistory{kLq36HistorySamples, 0, e->historySamples};
  LQ36_InitDecoder(&e->mirror, 1);
  std::fill(std::begin(e->decoded), std::end(e->decoded), 0.0f);
  e->inputEnergy = e->outputEnergy = 0.0;
  e->dc = DcBlockState{};
  e->dc.alpha = 0.99f;
  KaiserWindow(e->kaiser, kLq36PreWindow, 6.0f);
  LQ36_InitPitchSearch(&e->pitchSearch, e->kaiser, kLq36PreWindow);
  e->trackPitch = 1000.0f;
  e->trackConfidence = 0.0f;
  std::fill(std::begin(e->trackCepstrum), std::end(e->trackCepstrum), 0.0f);
  e->previousMidPitch = 100.0f;
  e->previousEndPitch = 100.0f;
}

void LQ36HarmonicEnvelope(const float* powers, const float* positions, int count, float spacing,
                          float* envelope) {
  float stair[256];
  const float first = Exp2Chord(Log2Chord(powers[0]) - 0.05f);
  int b = 0;
  for (; b < 256 && float(b) < positions[0] * 0.5f; ++b) stair[b] = first;
  for (int i = 0; i + 1 < count; ++i) {
    const float upper = 0.5f * (positions[i] + positions[i + 1]);
    for (; b < 256 && float(b) < upper; ++b) stair[b] = powers[i];
  }
  const float last = powers[count - 1];
  const float start = float(b);
  for (; b < 256 && float(b) < start + spacing; ++b) stair[b] = last;
  float decaying = last;
  for (; b < 256; ++b) stair[b] = decaying *= 0.999f;

  // Samples at the harmonic grid and at bin 255, interpolated in log2.
  const int samples = std::min(int(255.0f / spacing), 79);
  float where[82], level[82];
  int n = 0;
  for (int k = 0; k <= samples; ++k) {
    where[n] = float(k) * spacing;
    level[n++] = Log2Chord(stair[std::min(int(std::lround(float(k) * spacing)), 255)]);
  }
  where[n] = 255.0f;
  level[n++] = Log2Chord(stair[255]);
  int j = 0;
  for (int bin = 0; bin < 256; ++bin) {
    while (j + 2 < n && where[j + 1] < float(bin)) ++j;
    const float span = where[j + 1] - where[j];
    const float t = span > 0.0f ? std::clamp((float(bin) - where[j]) / span, 0.0f, 1.0f) : 0.0f;
    envelope[bin] = level[j] + t * (level[j + 1] - level[j]);
  }
}

void LQ36FitEnvelope(const float* envelope, float* gain, float* angles, float* lpc) {
  // The warped scale of the synthesis: bins crowd at low frequencies.
  float warped[256];
  for (int n = 255; n >= 87; --n) {
    const int a = 41600 - 162 * (256 - n);
    warped[n] = envelope[std::min(((n * (a / 256 + 65) + 209) >> 8) + 29, 255)];
  }
  for (int n = 86; n >= 0; --n) warped[n] = envelope[(17789 - 203 * (87 - n)) / 256];
  float spectrum[128 + 2] = {};
  for (int k = 0; k < 64; ++k) spectrum[2 * k] = Exp2Chord(warped[4 * k]);
  spectrum[128] = Exp2Chord(warped[255]);
  InverseRealFft(spectrum, 7, kFftScale);
  float r[13];
  std::memcpy(r, spectrum, sizeof(r));
  for (int i = 1; i <= 12; ++i) r[i] *= 0.999999f;
  float a[13], k[12];
  const float error = LevinsonDurbin(r, 12, a, k);
  if (lpc != nullptr) std::copy_n(a, 13, lpc);
  *gain = 0.5f * Log2Chord(std::max(error, 1e-20f));
  // Angles of reflection coefficients positive for a falling envelope (the kit's
  // recursion gives them with the other sign), as the mean vectors and books hold them.
  for (int i = 0; i < 12; ++i) angles[i] = std::asin(-k[i]);
}

void LQ36_Analyse(LQ36EncoderState* e, const int16_t* pcm, LQ36Analysis* out) {
  float block[kLq36FrameSamples];
  DcBlock(pcm, block, kLq36FrameSamples, &e->dc);
  HistoryWrite(&e->history, block, kLq36FrameSamples);

  // Pre-analysis: energy and the pitch of the Kaiser-windowed spectrum.
  float pre[kLq36PreWindow];
  HistoryRead(e->history, pre, kLq36PreWindow, kDelay);
  float energy = 0.0f;
  for (int i = 0; i < kLq36PreWindow; ++i) {
    pre[i] *= e->kaiser[i];
    energy += pre[i] * pre[i];
  }
  e->energy = energy / float(kLq36PreWindow);
  float pre_spectrum[512 + 2];
  CentredFft(pre, kLq36PreWindow, pre_spectrum, 9);
  float pitch = LQ36SpectralPitch(&e->pitchSearch, pre_spectrum);

  // Main analysis: spectrum, correlation and peaks.
  const int length = WindowLength(pitch);
  float scan[161];
  HistoryRead(e->history, scan, 161, kDelay);
  const int shift = LQ36AlignmentShift(LQ36DetectEvent(&e->alignment, scan), length);
  float x[261];
  HistoryRead(e->history, x, length, kDelay + shift);
  {
    // The power the decoder should render at the end point: the window's, Hamming-weighted.
    double sum = 0.0, weights = 0.0;
    for (int i = 0; i < length; ++i) {
      const double w = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / (length - 1));
      sum += w * double(x[i]) * x[i];
      weights += w;
    }
    out->power = float(sum / weights);
  }
  for (int i = 0; i < length; ++i) x[i] *= 2.0f;
  NormalisedHamming(x, length);
  float correlation = 0.0f;
  RefinePitch(x, length, pitch, 0, &correlation);
  float spectrum[512 + 2];
  CentredFft(x, length, spectrum, 9);
  float power[257];
  PowerSpectrum(spectrum, power, 257);
  float peak_at[kMaxPeaks], peak_value[kMaxPeaks];
  int peaks = 0;
  for (int k = 1; k < 256 && peaks < kMaxPeaks; ++k) {
    if (power[k] > power[k - 1] && power[k] >= power[k + 1]) {
      float value;
      peak_at[peaks] = float(k) + ParabolicPeak(power[k - 1], power[k], power[k + 1], &value);
      peak_value[peaks++] = value;
    }
  }
  if (peaks <= 3) {
    for (peaks = 0; peaks < 36; ++peaks) {
      peak_at[peaks] = float(7 * (peaks + 1));
      peak_value[peaks] = power[7 * (peaks + 1)];
    }
  }

  // Harmonic powers, window by window.
  const float s = 512.0f / pitch;
  float powers[kMaxHarmonics], positions[kMaxHarmonics];
  int count = 0;
  for (float lo = s * 0.5f; count < kMaxHarmonics && lo < 256.0f - s * 0.5f;) {
    const float hi = std::min(lo + s, 256.0f);
    int best = -1;
    for (int p = 0; p < peaks; ++p) {
      if (peak_at[p] >= lo && peak_at[p] < hi && (best < 0 || peak_value[p] > peak_value[best])) {
        best = p;
      }
    }
    if (best >= 0) {
      // Silence has zero peaks; its log would read as a level of -2.
      powers[count] = std::max(peak_value[best], 1e-6f);
      positions[count] = peak_at[best];
    } else {
      const int middle = std::min(int(0.5f * (lo + hi)), 256);
      powers[count] = power[middle] + 1e-6f;
      positions[count] = float(middle);
    }
    lo = positions[count++] + s * 0.5f;
  }
  float envelope[256];
  if (count == 0) {
    powers[0] = 1e-6f;
    positions[0] = s;
    count = 1;
  }
  LQ36HarmonicEnvelope(powers, positions, count, s, envelope);
  std::copy_n(envelope, 256, out->envelope);

  // Voicing from how harmonic the peaks are, and the pitch the sieve settles on.
  float sieved = pitch;
  const float match = LQ36SieveMatch(peak_at, peak_value, peaks, power, pitch, &sieved);
  pitch = sieved;
  const float voicing = AdjustVoicing(LQ36SpectralVoicing(match, e->pv), correlation, pitch, e->pv,
                                      e->previousEndPitch);

  LQ36FrameParams& p = out->params;
  p = LQ36FrameParams{};
  float lpc[13];
  LQ36FitEnvelope(envelope, &p.gain, p.angles, lpc);
  const bool halved = HalvesPitch(e, pitch, voicing, p.gain, lpc);
  if (halved) pitch *= 0.5f;
  p.end.pitch = std::clamp(pitch, 8.0f, 160.0f);
  p.end.voicing = voicing;
  out->endCorrelation = correlation;
  out->pitchIndex = voicing > 0.0f ? FitPitchIndex(power, p.end.pitch) : -1;

  // End-point phases of the harmonics below 4000 Hz among 1..8.
  const float spacing = 512.0f / p.end.pitch;
  int phased = int(256.0f / spacing);
  if (std::lround(float(phased) * spacing) > 255) --phased;
  phased = std::min(phased, kLq36PhasedHarmonics);
  for (int k = 1; k <= phased; ++k) {
    const int bin = std::min(int(std::lround(float(k) * spacing)), 255);
    float ph = std::atan2(spectrum[2 * bin + 1], spectrum[2 * bin]) +
               float(k) * spacing * float(shift) * kTwoPi / 512.0f;
    ph -= kTwoPi * std::floor(ph / kTwoPi);
    p.end.phases[k - 1] = ph;
  }

  // Mid point, 80 samples earlier; searched at the doubled period when the end's was halved.
  float candidate =
      LQ36MidPitch(e->previousEndPitch, e->previousEndLevel, p.end.pitch, p.end.voicing);
  if (halved) candidate *= 2.0f;
  const int mid_length = WindowLength(candidate);
  float m[261];
  HistoryRead(e->history, m, mid_length, kDelay + 80);
  NormalisedHamming(m, mid_length);
  float mid_correlation = 0.0f;
  const int width = std::min(int(std::lround(0.1f * candidate)), 4);
  float mid_pitch = RefinePitch(m, mid_length, candidate, width, &mid_correlation);
  if (halved) mid_pitch *= 0.5f;
  p.mid.pitch = std::clamp(mid_pitch, 8.0f, 160.0f);
  CentrePhases(m, mid_length, p.mid.pitch, p.mid.phases);
  const float a = e->previousEndLevel, b = p.end.voicing;
  const float r = std::max(correlation, 0.1f),
              r_previous = std::max(e->previousEndCorrelation, 0.1f);
  float mid_voicing;
  if (std::fabs(b - a) < 0.15f) {
    mid_voicing = 0.5f * (a + b);
  } else {
    const bool take_larger = mid_correlation >= 0.35f;
    const bool take_a = (a > b) == take_larger;
    mid_voicing = take_a ? a * mid_correlation / r_previous : b * mid_correlation / r;
  }
  p.mid.voicing = std::isfinite(mid_voicing) ? std::clamp(mid_voicing, 0.0f, 1.0f) : 0.0f;
  e->previousEndCorrelation = correlation;
  e->pv = p.end.voicing;
  TrackPitch(e, p.end.pitch, p.end.voicing, p.mid.pitch);
  FireProbe(e->postEncodeProbe);
}

void LQ36_QuantiseAndPack(LQ36EncoderState* e, const LQ36Analysis& a, SpeechStreamBuffer* ring) {
  const LQ36Books& books = GetLq36Books();
  const LQ36FrameParams& p = a.params;
  LQ36BaseFields base{};
  base.pitch = uint8_t(a.pitchIndex >= 0 ? a.pitchIndex : LQ36PitchIndex(p.end.pitch));
  base.voicing = uint8_t(LQ36VoicingField(books, LQ36LiftVoicing(p.end.voicing),
                                          LQ36LiftVoicing(p.mid.voicing), e->previousEndLevel));
  const float level = books.voicing[base.voicing & 7];
  float angles[kLq36Angles], quantised[kLq36Angles];
  for (int k = 0; k < kLq36Angles; ++k) angles[k] = std::isfinite(p.angles[k]) ? p.angles[k] : 0.0f;
  // The angles are chosen by how close the decoder's envelope, formant emphasis
  // included, comes to the harmonics found; the gain by the power the decoder renders
  // from that envelope against the input's.
  const float end_pitch = LQ36PitchOfIndex(base.pitch);
  const HarmonicTargets targets = TargetsOf(a.envelope, end_pitch, level);
  LQ36AngleChoice runners[kAngleRunners];
  int runner_count = 0;
  if (targets.count > 0) {
    LQ36SearchAngles(
        books, angles, level > 0.8f,
        [&](const float* candidate) { return MisfitOf(targets, candidate).variance; },
        base.envelope, quantised, runners, kAngleRunners, &runner_count);
  } else {
    LQ36QuantiseAngles(books, angles, level > 0.8f, base.envelope, quantised);
  }
  const auto gain_for = [&](const float* q) {
    const double rendered = RenderedPower(q, end_pitch, level);
    float gain = books.gain[0];
    if (a.power > 0.0f && std::isfinite(a.power) && rendered > 0.0 && std::isfinite(rendered)) {
      gain = float(0.5 * std::log2(double(a.power) / rendered));
      // The power is ruled by the strongest harmonics; the ear, and the log-spectral
      // distance, weigh the weak ones too. Part of the way towards the gain that meets
      // the harmonics' levels on average in log2 (on training speech 0.08 dB nearer;
      // loudness still within 1 dB).
      if (targets.count > 0) gain += kLogGainShare * (MisfitOf(targets, q).mean - gain);
    }
    return uint8_t(NearestLevel(gain, books.gain, 64));
  };
  base.gain = gain_for(quantised);
  base.continuation = e->mode == 2 ? 1 : 0;

  // The fields as coded: the analysed choice, or one of the runners-up of the envelope
  // search, a neighbour in gain or voicing, or the other middle voicing, where the base
  // decoder renders it closer to the input (on training speech the decoded spectrum's
  // log distance falls about 0.3 dB). Judged on the base layer alone, so the two-layer
  // stream's base layers stay the base stream. Neighbours in pitch are not tried: voices
  // on a level of the grid would leave it.
  const SynthesisJudge judge(*e);
  Rendering chosen;
  float best = judge.Cost(base, &chosen);
  Rendering trial;
  const double analysed_error = chosen.LevelError();
  const auto consider = [&](const LQ36BaseFields& f) {
    const float cost = judge.Cost(f, &trial);
    const double error = trial.LevelError();
    if (error > kLevelTolerance && error > analysed_error) return false;
    if (!(cost < best)) return false;
    best = cost;
    base = f;
    chosen = trial;
    return true;
  };
  // The envelopes that came closest to the harmonics found, each at its own gain.
  for (int r = 1; r < runner_count; ++r) {
    LQ36BaseFields f = base;
    std::copy_n(runners[r].envelope, kLq36Angles, f.envelope);
    f.gain = gain_for(runners[r].quantised);
    if (consider(f)) std::copy_n(runners[r].quantised, kLq36Angles, quantised);
  }
  const LQ36BaseFields analysed = base;
  for (const int step : {-2, -1, 1, 2}) {
    const int g = analysed.gain + step;
    if (g < 0 || g > 63) continue;
    LQ36BaseFields f = base;
    f.gain = uint8_t(g);
    consider(f);
  }
  // Unvoiced points stay unvoiced (noise coded voiced buzzes); the others move within
  // the angles' set, whose books read the indices differently.
  for (const int step : {-1, 1}) {
    const int v = (analysed.voicing & 7) + step;
    if ((analysed.voicing & 7) == 0) continue;
    if (v < 0 || v > 7 || (books.voicing[v] > 0.8f) != (level > 0.8f)) continue;
    LQ36BaseFields f = base;
    f.voicing = uint8_t((analysed.voicing & 8) | v);
    consider(f);
  }
  // The middle point takes the end's level or keeps the previous end's, whichever
  // renders closer.
  LQ36BaseFields other_middle = base;
  other_middle.voicing ^= 8;
  consider(other_middle);
  LQ36PackBase(base, ring);
  SynthesisJudge::Commit(chosen, e);
  // The decoder's view of this frame's end and middle, for the next frame.
  const float coded_level = books.voicing[base.voicing & 7];
  const float mid_pitch =
      LQ36MidPitch(e->previousEndPitch, e->previousEndLevel, end_pitch, coded_level);
  if (e->mode == 2) {
    LQ36EnhancementFields enh{};
    LQ36QuantiseEnhancement(books, angles, quantised, p.end.phases, p.mid.phases, mid_pitch,
                            end_pitch, &enh);
    LQ36PackEnhancement(enh, ring);
  }
  e->previousMidPitch = mid_pitch;
  e->previousEndPitch = end_pitch;
  e->previousEndLevel = coded_level;
}

}  // namespace plenar
