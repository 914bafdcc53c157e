/*
 * Turns 180-sample frames of speech into pitch, voicing, energy and an LPC envelope, then improves
 * the quantiser indices chosen for them. LR24_Analyse tracks the pitch on the newest samples,
 * takes envelope and spectrum from a delayed block, and refines pitch and voicing by fitting
 * window lobes to that spectrum. The later choices judge candidates by what the decoder would make
 * of them. LR24_ChoosePitch and LR24_ChooseEnergy read the spectrum that the last analysis left in
 * the state, so they must follow it, and the pitch must be settled before the energy, which
 * depends on the quantised pitch.
 */
#include "player/codecs/speech/lr24_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>

#include "player/codecs/dsp/fft.h"
#include "player/codecs/dsp/lpc.h"
#include "player/codecs/dsp/windows.h"
#include "player/codecs/speech/lr24_decoder.h"

namespace plenar {
namespace {

// A period of P samples has P / 2 harmonics up to 4000 Hz; the factor just below one half drops
// one that would land exactly there. Period 124 gives 61.76, so 61 harmonics, not 62.
constexpr float kHarmonicFactor = 0.5f * 0.99609375f;
constexpr int kDecimatedNew = 90;
constexpr int kAnalysisDelay = 270;
constexpr double kFrac22 = 4194304.0;  // 2^22
constexpr double kFrac16 = 65536.0;
constexpr int kLsfBeam = 16;  // paths of the LSF search
// How far the energy moves from the power match towards the harmonics' mean log level.
constexpr double kLogEnergyShare = 0.6;
constexpr double kTopBin = 243.0;  // 3800 Hz in bins of the 512-point spectrum

// 4th-order high-pass and 3rd-order low-pass of the pitch path: numerator b_0..b_n,
// then 1, a_1..a_n.
constexpr float kHighPass[10] = {0.8966984f, -3.5845621f, 5.3757277f, -3.5845621f, 0.8966984f,
                                 1.0f,       -3.7907722f, 5.3968248f, -3.4197028f, 0.8137243f};
// Numerator and denominator both sum to about 0.593, so a constant passes with gain 1.
constexpr float kLowPass[8] = {0.1320963f, 0.1644160f,  0.1644160f, 0.1320963f,
                               1.0f,       -1.0045757f, 0.7539101f, -0.1563097f};

// ---------------------------------------------------------------------------------------
// Voice activity.

void UpdateVoiceActivity(LR24VoiceActivity* v, float energy, float score) {
  // Works in dB with slow estimates of the speech and noise levels and sets two flags: `active`,
  // with a long hangover, gates the spectral voicing, and the looser `active2` gates the final
  // voicing. The level tests use last frame's level as well as this one's, so a frame right after
  // a loud one can still count as active.
  const float previous = v->level;
  v->level = 10.0f * std::log10(energy + 1e-10f);
  const bool adapting = v->frames >= 5;
  // The speech level sinks 0.1125 dB per well-correlated frame but never below the last frame's
  // level, so it follows peaks at once and forgets them slowly.
  if (score > 0.7f) {
    v->speechLevel -= 0.1125f;
    v->speechLevel = std::max(v->speechLevel, previous);
  }
  // The noise level creeps up about 1 dB per poorly correlated frame and drops at once to a
  // quieter last frame, unless that frame was at or below 10 dB, as digital silence is.
  if (adapting && score < 0.5f) {
    v->noiseLevel += 0.99999905f;
    if (previous < v->noiseLevel && previous > 10.0f) v->noiseLevel = previous;
  }
  v->difference = 0.85f * v->difference + 0.15f * (v->speechLevel - v->noiseLevel);
  // Hysteresis: staying active takes less level than becoming active. With noise at 50 dB and a
  // difference of 20, the threshold is 54 dB after an active frame and 56 dB otherwise.
  const float threshold = v->noiseLevel + v->difference * (v->previousDecision != 0 ? 0.2f : 0.3f);
  // Done after the threshold is formed, so this correction first counts in the next frame.
  if (adapting && v->difference < 15.0f) v->noiseLevel = v->speechLevel - 15.0f;
  const bool active = previous > threshold || v->level > threshold;
  if (active) {
    v->active = 1;
  } else {
    // The hangover is loaded on the first inactive frame and counted down on the later ones. The
    // smaller the gap between speech and noise, the longer it lasts: 40 frames up to 15 dB, 32 at
    // 20 dB, 10 from 35 dB.
    if (v->previousDecision != 0) {
      if (v->difference <= 15.0f) {
        v->hangover = 40;
      } else if (v->difference < 35.0f) {
        v->hangover = int16_t(62.5f - 1.5f * v->difference);
      } else {
        v->hangover = 10;
      }
    } else if (v->hangover > 0) {
      --v->hangover;
    }
    v->active = v->hangover >= 1 ? 1 : 0;
  }
  // Keeps the raw decision, not the held `active`; otherwise the hangover would reload itself on
  // each held frame and never end.
  v->previousDecision = active ? 1 : 0;
  if (active || (v->difference > 10.0f && score > 0.513f)) {
    v->active2 = 1;
    v->hangover2 = 5;
  } else if (v->hangover2 > 0) {
    --v->hangover2;
    v->active2 = 1;
  } else {
    v->active2 = 0;
  }
  if (v->frames < 5) ++v->frames;
}

// ---------------------------------------------------------------------------------------
// Pitch analysis on the weighted, decimated signal.

// The largest of values[start .. start+count-1], the earliest on ties.
int ArgMaxIn(const float* values, int start, int count) {
  int best = start;
  for (int i = start + 1; i < start + count; ++i) {
    if (values[i] > values[best]) best = i;
  }
  return best;
}

// Flattens the formants in place before the pitch search. The filter has the LPC polynomial
// expanded by gamma as numerator and by 0.8 as denominator, and its LSFs move from last frame's to
// this frame's over three blocks of 60 samples.
void WeightingFilter(LR24PitchTracker* t, float* x) {
  float windowed[kLr24FrameSamples], r[kLr24Order + 1], a[kLr24Order + 1];
  for (int i = 0; i < kLr24FrameSamples; ++i) windowed[i] = x[i] * t->window[i];
  Autocorrelation(kLr24Order + 1, windowed, kLr24FrameSamples, r);
  LevinsonDurbin(r, kLr24Order, a, nullptr);
  BandwidthExpand(a, a, kLr24Order, 0.9921875f);
  float lsf[kLr24Order];
  LpcToLsf(a, kLr24Order, 8000.0f, lsf);
  float gamma = 0.9921875f;
  for (int k = 1; k < kLr24Order; ++k) {
    // LSFs less than 64 Hz apart mark a sharp resonance, for which the numerator is expanded a
    // little more.
    if (lsf[k] - lsf[k - 1] < 64.0f) gamma = 0.98828125f;
  }
  for (int block = 0; block < 3; ++block) {
    float mixed[kLr24Order], lpc[kLr24Order + 1], coefficients[2 * (kLr24Order + 1)];
    // The weights are 1/3, 2/3 and 1, so the last block uses this frame's LSFs unmixed, and the
    // next frame starts from them without a jump.
    const float w = float(block + 1) / 3.0f;
    for (int k = 0; k < kLr24Order; ++k) {
      mixed[k] = t->referenceLsf[k] + (lsf[k] - t->referenceLsf[k]) * w;
    }
    LsfToLpc(mixed, kLr24Order, 1.0f / 8000.0f, lpc);
    BandwidthExpand(lpc, coefficients, kLr24Order, gamma);
    BandwidthExpand(lpc, coefficients + kLr24Order + 1, kLr24Order, 0.8f);
    PoleZeroFilter(x + 60 * block, x + 60 * block, 60, coefficients, kLr24Order, t->weightingState);
  }
  std::memcpy(t->referenceLsf, lsf, sizeof(lsf));
}

struct PitchResult {
  float lag;    // decimated samples
  float score;  // normalised correlation x t[lag - 5]
};

// Finds the pitch lag at half the sampling rate in two stages: correlations of three 30-sample
// blocks give a whole lag, weighed against the two frames before, and a tapered autocorrelation
// round it gives the fraction. The state carries the filters, old samples, last scores and last
// two lags, so frames must come in order and once each.
PitchResult TrackPitch(LR24PitchTracker* t, const float* input, float* frame_energy) {
  float x[kLr24FrameSamples];
  for (int i = 0; i < kLr24FrameSamples; ++i) x[i] = input[i] + 0.1f;
  PoleZeroFilter(x, x, kLr24FrameSamples, kHighPass, 4, t->highPassState);
  *frame_energy = Dot(x, x, kLr24FrameSamples) / float(kLr24FrameSamples);
  // The energy above is taken after the high-pass but before this weighting, which would change
  // the level that the voice activity compares.
  WeightingFilter(t, x);
  PoleZeroFilter(x, x, kLr24FrameSamples, kLowPass, 3, t->lowPassState);

  // The decimated history followed by the 90 new samples.
  float buffer[kLr24DecimatedHistory + kDecimatedNew];
  std::memcpy(buffer, t->decimated, sizeof(t->decimated));
  for (int i = 0; i < kDecimatedNew; ++i) buffer[kLr24DecimatedHistory + i] = x[2 * i + 1];
  float* fresh = buffer + kLr24DecimatedHistory;

  // Past samples weighted by a rising ramp.
  float past[kDecimatedNew + kDecimatedNew];
  // The weight rises from 0.58 for the sample 90 back to about 0.995 for the last old one; new
  // samples keep full weight.
  for (int i = 0; i < kDecimatedNew; ++i) {
    past[i] = fresh[i - kDecimatedNew] * (0.58f + 0.004666667f * float(i));
  }
  std::memcpy(past + kDecimatedNew, fresh, sizeof(float) * kDecimatedNew);
  const float* y = past + kDecimatedNew;  // y[-90 .. 89]

  float c[3][kLr24Lags], e[3][kLr24Lags], block_energy[3];
  for (int s = 0; s < 3; ++s) {
    const int n0 = 30 * s;
    block_energy[s] = Dot(y + n0, y + n0, 30);
    float running = 0.0f;
    // The energy of the lagged block is summed once for lag 5 and then slid. For block 0, going to
    // lag 6 moves the window from y[-5..24] to y[-6..23], so y[-6] enters and y[24] leaves.
    for (int n = n0; n < n0 + 30; ++n) running += y[n - 5] * y[n - 5];
    for (int q = 0; q < kLr24Lags; ++q) {
      const int lag = q + 5;
      c[s][q] = Dot(y + n0, y + n0 - lag, 30);
      if (q > 0) {
        // Slide the window of x[n - lag] one sample further back.
        running += y[n0 - lag] * y[n0 - lag] - y[n0 + 30 - lag] * y[n0 + 30 - lag];
      }
      // Repeated subtraction can leave a small negative remainder, which must not reach the square
      // root below.
      e[s][q] = std::max(running, 0.0f);
    }
  }
  // The middle block is the reference unless it holds less than half the energy of the last one,
  // as at an onset; then the last block leads and the first is left out of the scores.
  const int ref = block_energy[1] >= 0.5f * block_energy[2] ? 1 : 2;
  const float total = block_energy[0] + block_energy[1] + block_energy[2];
  float score[kLr24Lags], energy[kLr24Lags];
  for (int q = 0; q < kLr24Lags; ++q) {
    score[q] = c[ref][q];
    energy[q] = e[ref][q];
    for (int s = 0; s < 3; ++s) {
      if (s == ref || (ref == 2 && s != 1)) continue;
      // The other blocks may use their own best lag within about 15% of this one, so a pitch that
      // glides within the frame still adds up. For lag 40 that means lags 34 to 46.
      const int best = ArgMaxIn(c[s], t->narrowStart[q], t->narrowCount[q]);
      score[q] += c[s][best];
      energy[q] += e[s][best];
    }
  }
  float largest = energy[0];
  for (int q = 1; q < kLr24Lags; ++q) largest = std::max(largest, energy[q]);
  for (int q = 0; q < kLr24Lags; ++q) {
    // The floor at a quarter of the largest energy keeps a nearly silent lagged window from
    // inflating its score.
    energy[q] = std::max(energy[q], 0.25f * largest + 1e-6f);
    score[q] /= std::sqrt(total * energy[q] + 1e-6f);
  }
  float refined[kLr24Lags];
  std::memcpy(refined, score, sizeof(score));
  // Only lags 6 to 20 are refined, where one sample is a large part of the period. The results go
  // to a copy so that each parabola sees its neighbours unrefined.
  for (int q = 1; q <= 15; ++q) {
    if (score[q] > 0.15f && score[q] > score[q - 1] && score[q] > score[q + 1]) {
      ParabolicPeak(score[q - 1], score[q], score[q + 1], &refined[q]);
    }
  }
  for (int q = 0; q < kLr24Lags; ++q) score[q] = refined[q] * t->norm[q];

  // Integer lag: the best combined score of this frame and the last, then the candidate
  // that follows the previous lag.
  float combined[kLr24Lags];
  // A lag is scored by the best value within about 25% of it now and by its own score in the last
  // frame, which favours a lasting pitch over a single strong frame.
  for (int q = 0; q < kLr24Lags; ++q) {
    const float m = score[ArgMaxIn(score, t->wideStart[q], t->wideCount[q])];
    combined[q] = (m + t->previousScores[q]) * 0.5f;
  }
  int q1 = ArgMaxIn(combined, 0, kLr24Lags);
  float s1 = combined[q1];
  bool short_lag = false;
  const int l1 = q1 + 5;
  // A real period also correlates at its multiples. If a lag of 10 or less scores more than twice
  // its double or its triple, it is passed over and the search restarts above the triple: for lag
  // 8, lags 16 and 24 are checked and the search resumes at 25.
  if (l1 <= 10 && (0.5f * s1 > combined[2 * l1 - 5] || 0.5f * s1 > combined[3 * l1 - 5])) {
    q1 = ArgMaxIn(combined, 3 * l1 + 1 - 5, kLr24Lags - (3 * l1 + 1 - 5));
    s1 = combined[q1];
    short_lag = true;
  }
  const int qp = t->previousLag - 5;
  const int q2 = ArgMaxIn(score, t->wideStart[qp], t->wideCount[qp]);
  const float m = score[q2];
  float s2 = (m + t->score) * 0.5f;
  const int qb = t->lagBefore - 5;
  // When the last two lags already agreed, a weighted score over three frames may stand in for the
  // average of two, so one weak frame does not break a steady track.
  if (qp >= t->wideStart[qb] && qp < t->wideStart[qb] + t->wideCount[qb]) {
    s2 = std::max(s2, 0.25f * t->scoreBefore + 0.35f * t->score + 0.4f * m);
  }
  if (short_lag && q2 + 5 <= 10 && s2 < 0.5f) s2 = -1.0f;
  // A tracked lag longer than the global best must beat it, while a shorter or equal one may fall
  // 7% behind. Against a best of 0.50 the longer needs about 0.51 and the shorter 0.465.
  const bool tracked = (q2 > q1 && 0.98f * s2 >= s1) || (q2 <= q1 && s2 >= 0.93f * s1);
  const int chosen = tracked ? q2 : q1;
  const int reverted_lag = t->previousLag;
  t->lagBefore = t->previousLag;
  t->previousLag = int16_t(chosen + 5);
  t->scoreBefore = t->score;
  t->score = score[chosen];
  std::memcpy(t->previousScores, score, sizeof(score));

  // Fractional lag from the autocorrelation of a tapered segment of the newest samples.
  const int lag = chosen + 5;
  // Searches 10% to either side, at most 4 samples, so `corr` needs 9 entries. For lag 40 that is
  // 36 to 44 over the newest 132 samples, three periods of the longest candidate.
  const int delta = std::min(int(std::lround(0.1f * float(lag))), 4);
  const int length = std::clamp(3 * (lag + delta), 65, 180);
  float segment[180];
  std::memcpy(segment, buffer + kLr24DecimatedHistory + kDecimatedNew - length,
              sizeof(float) * length);
  CosineTaper(segment, length, 0.75f, 0.25f);
  const int lo = std::max(5, lag - delta), hi = std::min(90, lag + delta);
  float corr[9];
  for (int tau = lo; tau <= hi; ++tau) {
    const int n = length - tau;
    const float xy = n > 0 ? Dot(segment + tau, segment, n) : 0.0f;
    const float xx = n > 0 ? Dot(segment + tau, segment + tau, n) : 0.0f;
    const float yy = n > 0 ? Dot(segment, segment, n) : 0.0f;
    corr[tau - lo] = xy / std::sqrt(xx * yy + 1e-6f);
  }
  const int best = ArgMaxIn(corr, 0, hi - lo + 1);
  float peak = corr[best];
  float fraction = 0.0f;
  // The parabola needs a neighbour on both sides; a peak at the edge of the range keeps its whole
  // lag.
  if (best > 0 && best < hi - lo)
    fraction = ParabolicPeak(corr[best - 1], corr[best], corr[best + 1], &peak);
  PitchResult result;
  result.lag = float(lo + best) + std::clamp(fraction, -0.5f, 0.5f);
  result.score = peak * t->norm[lo + best - 5];
  t->score = std::max(t->score, result.score);
  // Written as a negation so that NaN also takes this branch. The frame then reports the earlier
  // lag, and the score of -1 gives the next frame little reason to follow it.
  if (!(result.score > 0.01f)) {
    t->score = -1.0f;
    t->previousLag = int16_t(reverted_lag);
    result.lag = float(reverted_lag);
  }
  std::memcpy(t->decimated, buffer + kDecimatedNew, sizeof(t->decimated));
  return result;
}

// ---------------------------------------------------------------------------------------
// Spectral analysis: the fit of the spectrum by window lobes at the harmonics.

struct LobeReader {
  const float* lobe;
  float scale;

  // The lobe at distance (k - f) bins, f with 16 fractional bits.
  float At(int k, int64_t f16) const {
    // Distances below and above the harmonic round in opposite directions: with scale 32, the bin
    // one below reads entry 31 and the bin one above entry 33. A distance of 0 gives index -1,
    // which the clamp brings to the peak.
    const double position = double(f16) / kFrac16;
    double index;
    if (position >= k) {
      index = std::floor(scale * (position - k) - 0.5);
    } else {
      index = std::ceil(scale * (k - position) + 0.5);
    }
    const int i = int(std::clamp(index, 0.0, double(kLr24LobeEntries - 1)));
    return lobe[i];
  }
};

// The table holds the lobe of the 221-sample window. A longer window has a narrower lobe, so the
// table is read in larger steps: 35 entries per bin for 241 samples and 38 for 261. If half the
// harmonic spacing would then reach past the table, the step falls back to 32.
LobeReader Lobes(const LR24EncoderState& e, float pitch) {
  float s = std::round(float(e.windowLength - 1) * 32.0f / 220.0f);
  if (pitch < 9.0f) s -= 1.0f;
  if (pitch * float(kLr24LobeEntries) < 256.0f * s) s = 32.0f;
  return LobeReader{e.lobe, s};
}

// Bins [first, last] of harmonic n of spacing (22 fractional bits).
void HarmonicBand(int64_t spacing, int n, int* first, int* last) {
  // Each band ends one bin before the rounded upper edge, where the next begins, so no bin counts
  // twice. Period 64 spaces harmonics 8 bins apart: harmonic 1 takes bins 4 to 11 and harmonic 2
  // takes 12 to 19.
  const int64_t centre = spacing * n;
  *first = int((centre - spacing / 2 + (int64_t{1} << 21)) >> 22);
  *last = int((centre + spacing / 2 + (int64_t{1} << 21)) >> 22) - 1;
}

// Measures how badly a period explains the spectrum between bins 3 and 64, roughly 47 to 1000 Hz.
// Each harmonic is modelled as the window's lobe scaled by the complex value at its centre bin,
// and the absolute differences are summed; smaller is better.
float HarmonicCost(const LR24EncoderState& e, float pitch) {
  const int64_t spacing = std::llround(512.0 / pitch * kFrac22);
  const LobeReader lobe = Lobes(e, pitch);
  int n_first = std::max(1, int(std::lround(3.0f * pitch / 512.0f)));
  int n_last = int(std::lround(64.0f * pitch / 512.0f));
  if (((spacing * n_last + (int64_t{1} << 21)) >> 22) >= 256) --n_last;
  double cost = 1e-6;
  for (int n = n_first; n <= n_last; ++n) {
    int first, last;
    HarmonicBand(spacing, n, &first, &last);
    first = std::max(first, 3);
    last = std::min(last, 64);
    const int centre = int((spacing * n + (int64_t{1} << 21)) >> 22);
    if (centre > 255) break;
    // Drops six of the 22 fractional bits, since the lobe reader expects 16.
    const int64_t f16 = (spacing * n) >> 6;
    for (int k = first; k <= last; ++k) {
      const float l = lobe.At(k, f16);
      const float dr = e.spectrumRe[k] - e.spectrumRe[centre] * l;
      const float di = e.spectrumIm[k] - e.spectrumIm[centre] * l;
      cost += std::fabs(dr) + std::fabs(di);
    }
  }
  return float(cost);
}

float RefinePitch(const LR24EncoderState& e, float pitch) {
  float best = std::max(pitch, 8.0f);
  float best_cost = HarmonicCost(e, best);
  // A candidate replaces the best only with a strictly smaller cost.
  const auto search = [&](std::initializer_list<float> steps) {
    // The centre is fixed before the loop, so an improvement does not shift the remaining
    // candidates. From 100 the first pass tries 98.5 to 101.5; if 100.75 wins, the second tries
    // 100.25 to 101.25.
    const float centre = best;
    for (float d : steps) {
      const float q = centre + d;
      if (q < 8.0f) continue;
      const float cost = HarmonicCost(e, q);
      if (cost < best_cost) {
        best_cost = cost;
        best = q;
      }
    }
  };
  search({-1.5f, -0.75f, 0.75f, 1.5f});
  search({-0.5f, -0.25f, 0.25f, 0.5f});
  return std::min(best, 182.0f);
}

// Leaves in `fit` each harmonic's share of band power that the lobe fails to explain: near 0 for a
// clean line, large for noise. Harmonics without usable bins keep 1, which reads as noise.
void HarmonicFit(LR24EncoderState* e, float pitch) {
  const int64_t spacing = std::llround(512.0 / pitch * kFrac22);
  const LobeReader lobe = Lobes(*e, pitch);
  const int count = std::min(int(pitch), kLr24MaxHarmonics);
  for (int j = 0; j < kLr24MaxHarmonics; ++j) e->fit[j] = 1.0f;
  for (int j = 0; j < count; ++j) {
    const int n = j + 1;
    int first, last;
    HarmonicBand(spacing, n, &first, &last);
    first = std::max(first, 0);
    last = std::min(last, 255);
    const int centre = int((spacing * n + (int64_t{1} << 21)) >> 22);
    if (first > last || centre > 255) continue;
    const int64_t f16 = (spacing * n) >> 6;
    float error = 1e-6f, power = 1e-6f;
    for (int k = first; k <= last; ++k) {
      const float l = lobe.At(k, f16);
      const float dr = e->spectrumRe[k] - e->spectrumRe[centre] * l;
      const float di = e->spectrumIm[k] - e->spectrumIm[centre] * l;
      error += dr * dr + di * di;
      power += e->power[k];
    }
    e->fit[j] = error / power;
  }
}

// Decides for each harmonic whether it is voiced and returns the voiced share. It needs the `fit`
// of the same period, so HarmonicFit must run first; the flags and share it leaves in the state
// loosen or tighten the next frame's thresholds.
float SpectralVoicing(LR24EncoderState* e, float pitch, bool active) {
  float v = 1e-6f, b = 1e-6f;
  for (int k = 0; k < 128; ++k) v += e->power[k];
  for (int k = 128; k < 256; ++k) b += e->power[k];
  const float norm = 256.0f * float(e->windowLength);
  v /= norm;
  b /= norm;
  const float energy = v + b;
  const float p = e->previousPv;
  float pv = 0.0f;
  if (energy >= 1e-6f) {
    float& m = e->bandMaximum;
    // The running maximum goes half way up to a louder frame but only 1% of the way down to a
    // quieter one. The cap brings the large starting value down to 40000 on the first frame with
    // energy.
    m = energy > m ? (m + energy) * 0.5f : m - 0.01f * (m - energy);
    m = std::min(m, 40000.0f);
    // Runs from about 0.5 for frames far below the running maximum to almost 1 for frames at it,
    // so quiet frames need a cleaner fit.
    const float i = (energy + 0.005f * m) / (energy + 0.01f * m);
    const float tilt = std::min(std::sqrt(v / (5.0f * b)), 1.0f);
    const float k = i * std::min(65.0f / pitch, 1.0f) * tilt;
    const float g = i * tilt;
    const float s = energy / m;
    const float w = v / b;
    const int count = std::min(int(std::floor(pitch * kHarmonicFactor)), kLr24MaxHarmonics);
    int voiced = 0;
    for (int j = 0; j < count; ++j) {
      float f;
      // The factor depends on history: harmonics that were voiced, and frames after a strongly
      // voiced one, get a looser threshold, which keeps the decisions from flickering.
      if (p >= 0.85f) {
        f = 0.95f;
      } else if (e->voiced[j] != 0 && p >= 0.65f) {
        f = 0.9f;
      } else if (e->voiced[j] != 0 && p >= 0.5f) {
        f = 0.85f;
      } else if (e->voiced[j] == 0) {
        f = 0.65f;
      } else {
        f = 0.75f;
      }
      // The threshold falls with the harmonic's number: at period 100 the 49th, with j = 48, keeps
      // under 7% of the first one's and must fit almost perfectly.
      const float threshold = (k - float(j) * k * 1.9452741f / pitch) * f;
      e->voiced[j] = e->fit[j] < threshold ? 1 : 0;
      voiced += e->voiced[j];
    }
    for (int j = count; j < kLr24MaxHarmonics; ++j) e->voiced[j] = 0;
    pv = count > 0 ? std::min(float(voiced) / float(count), 1.0f) : 0.0f;
    // Drops frames that are weak against the running maximum unless the low band dominates enough;
    // several of the rules also spare frames that follow a voiced one. Below 0.0001 of the maximum
    // nothing helps.
    const bool keep = s >= 0.0001f && (s >= 0.0005f || w >= 150.0f) &&
                      (s >= 0.0012f || w >= 20.0f) &&
                      (s >= 0.021f || w >= 1.27f || g >= 0.35f || p != 0.0f) &&
                      (s >= 0.02f || w >= 1.13f || g >= 0.22f || p != 0.0f) &&
                      (s >= 0.02f || w >= 1.13f || g >= 0.28f || p >= 0.12f) &&
                      (s >= 0.023f || w >= 1.0f || g >= 0.19f || p >= 0.12f) &&
                      (s >= 0.041f || w >= 0.3f || g >= 0.15f || p != 0.0f) &&
                      (s >= 0.115f || w >= 0.62f || g >= 0.34f || p != 0.0f || pitch <= 100.0f) &&
                      (s >= 0.043f || w >= 2.1f || g >= 0.58f || p != 0.0f || pitch <= 110.0f);
    if (!keep) pv = 0.0f;
  }
  if (!active) pv = 0.0f;
  // Clears the flags too, or harmonics of a rejected frame would loosen the next frame's
  // thresholds.
  if (pv == 0.0f) std::memset(e->voiced, 0, sizeof(e->voiced));
  e->previousPv = pv;
  return pv;
}

// The main lobe of the 221-point window's transform, in 1/32 bin steps, normalised.
void BuildLobe(LR24EncoderState* e) {
  double w0 = 0.0;
  for (int m = 0; m < 221; ++m) w0 += e->window221[m];
  for (int i = 0; i < kLr24LobeEntries; ++i) {
    // Entry 1024 lies 32 bins from the centre; from there on the lobe counts as zero.
    if (i >= 1024) {
      e->lobe[i] = 0.0f;
      continue;
    }
    const double nu = i / 32.0;
    double w = 0.0;
    for (int m = 0; m < 221; ++m) {
      w += e->window221[m] * std::cos(2.0 * std::numbers::pi * nu * (m - 110) / 512.0);
    }
    e->lobe[i] = float(std::fabs(w) / w0);
  }
}

}  // namespace

// Longer periods get longer windows so that several periods fit in: 221 samples hold five periods
// of 43. The limits belong to the shorter window, so exactly 60 gives 241.
int LR24_WindowLength(float pitch) {
  if (pitch > 60.0f) return 261;
  if (pitch > 43.0f) return 241;
  return 221;
}

// Sets the starting values that matter and registers the probes and values. The history and the
// registry are given addresses inside `e`, so it must stay in place afterwards. Filter states and
// old samples are not set here and keep what `e` came with.
bool LR24_InitEncoder(LR24EncoderState* e, SpeechCodecRegistry* registry) {
  e->history = SpeechHistory{kLr24HistorySamples, 0, e->historySamples};
  e->dcBlock = DcBlockState{0.0f, 0.0f, 0.99f};
  e->bandMaximum = 1000000.0f;
  KaiserWindow(e->window221, 221, 6.0f);
  KaiserWindow(e->window241, 241, 6.0f);
  KaiserWindow(e->window261, 261, 6.0f);
  e->windowLength = 221;
  // Must come after window221 is filled, from which the lobe is computed.
  BuildLobe(e);
  LR24PitchTracker& t = e->pitchTracker;
  // An equal score for all lags leaves their order unchanged, so the first frame's best lag rests
  // on its own scores.
  for (float& s : t.previousScores) s = -1.0f;
  // Ten evenly spaced LSFs, 4000 / 11 Hz apart, describe a flat envelope.
  for (int k = 0; k < kLr24Order; ++k) t.referenceLsf[k] = 363.6f * float(k + 1);
  t.lag = 40.0f;
  t.previousLag = 40;
  t.lagBefore = 40;
  t.score = -1.0f;
  t.scoreBefore = -1.0f;
  HammingHalves(t.window, 270, 90);
  for (int j = 0; j < kLr24Lags; ++j) {
    // Equals (5 / lag)^0.278: 1 at lag 5 and about 0.56 at lag 40. Without it a multiple of the
    // true lag could win on an equal correlation.
    t.norm[j] = float(std::pow(5.0, 0.2777778) / std::pow(double(j + 5), 0.2777778));
    for (int wide = 0; wide < 2; ++wide) {
      // Half-widths grow with the lag, and windows are cut at the ends of the table, so counts
      // differ: lag 5 has a wide window of lags 5 and 6 only.
      const int half = int(std::lround(float(j + 5) * (wide ? 0.25f : 0.155f)));
      const int start = std::max(0, j - half);
      const int end = std::min(kLr24Lags - 1, j + half);
      (wide ? t.wideStart : t.narrowStart)[j] = int16_t(start);
      (wide ? t.wideCount : t.narrowCount)[j] = int16_t(end - start + 1);
    }
  }
  t.vad = LR24VoiceActivity{50.0f, 70.0f, 50.0f, 0, 0, 1, 20.0f, 0, 1, 1};
  e->prevPitch = kLr24MaxPitch;
  e->registry = registry;
  SpeechRegistryLists* lists = registry->lists;
  e->postEncodeProbe = AddProbe(lists, "post encode");
  e->residualProbe = AddProbe(lists, "post calc res amps rt");
  return e->postEncodeProbe != nullptr && e->residualProbe != nullptr &&
         AddConstant(lists, 8000, "rate") != nullptr &&
         AddConstant(lists, kLr24MaxHarmonics, "max harmonics") != nullptr &&
         AddConstant(lists, kLr24FrameSamples, "frame length") != nullptr &&
         AddScalar(lists, &e->autocorr[0], kSpeechFloat, "energy") != nullptr &&
         LR24_RegisterParams(&e->params, registry);
}

void LR24_Analyse(LR24EncoderState* e, const int16_t* pcm) {
  float x[kLr24FrameSamples];
  DcBlock(pcm, x, kLr24FrameSamples, &e->dcBlock);
  HistoryWrite(&e->history, x, kLr24FrameSamples);

  LR24PitchTracker& t = e->pitchTracker;
  float frame_energy;
  const PitchResult pitch = TrackPitch(&t, x, &frame_energy);
  t.lag = pitch.lag;
  // Dividing by the norm at this index turns the lag-weighted score back into a plain correlation,
  // on which the fixed voicing thresholds work.
  const int lag_index = std::clamp(int(std::lround(pitch.lag)) - 5, 0, kLr24Lags - 1);
  UpdateVoiceActivity(&t.vad, frame_energy, pitch.score / t.norm[lag_index]);
  // The tracker counts in samples at half rate; from here on the period is in 8000 Hz samples.
  float period = 2.0f * pitch.lag;

  // LPC and spectrum of the block centred 270 samples back.
  e->windowLength = int16_t(LR24_WindowLength(period));
  const int length = e->windowLength;
  const float* window = length == 261 ? e->window261 : length == 241 ? e->window241 : e->window221;
  float block[261];
  HistoryRead(e->history, block, length, kAnalysisDelay);
  for (int i = 0; i < length; ++i) block[i] *= window[i];
  float r[kLr24Order + 1];
  Autocorrelation(kLr24Order + 1, block, length, r);
  LR24Params& p = e->params;
  const float error = LevinsonDurbin(r, kLr24Order, p.lpc, nullptr);
  // The prediction error per sample, taken before the bandwidth expansion below alters the
  // coefficients.
  p.energy = error / float(length);
  for (int k = 0; k <= kLr24Order; ++k) e->autocorr[k] = r[k] / float(length);
  BandwidthExpand(p.lpc, p.lpc, kLr24Order, 0.994f);
  float spectrum[514];
  // 2^9 = 512 points give 257 complex bins, hence 514 floats; the loop keeps the first 256 and
  // leaves out the one at 4000 Hz.
  CentredFft(block, length, spectrum, 9);
  for (int k = 0; k < 256; ++k) {
    e->spectrumRe[k] = spectrum[2 * k];
    e->spectrumIm[k] = spectrum[2 * k + 1];
  }
  PowerSpectrum(spectrum, e->power, 256);

  period = RefinePitch(*e, period);
  HarmonicFit(e, period);
  const float pv = SpectralVoicing(e, period, t.vad.active != 0);

  float c = pitch.score / t.norm[lag_index];
  c = std::clamp(c, 0.0f, 1.0f);
  float voicing;
  // Correlation and spectral share must support each other. Shares of 0.5 and 0.8 average to 0.65;
  // with both at 0.5 the square root lifts the result to 0.71; when both are weak, the share
  // survives only after a frame with voicing of at least 0.4.
  if (c > 0.6f && pv > 0.1f) {
    voicing = (pv + c) * 0.5f;
  } else if (pv * c >= 0.16f || c >= 0.6f) {
    voicing = pv > 0.4f && c > 0.4f ? std::sqrt(pv) : pv;
  } else {
    voicing = e->prevVoicing >= 0.4f ? pv : 0.0f;
  }
  if (t.vad.active2 == 0) voicing = 0.0f;
  // An unvoiced frame has no period of its own and carries the largest one.
  if (voicing == 0.0f) period = kLr24MaxPitch;
  p.voicing = voicing;
  p.pitch = period;
  for (int k = 0; k < kLr24Order; ++k) p.lpcAux[k] = -p.lpc[k + 1];
  e->prevPitch = period;
  e->prevVoicing = voicing;
  FireProbe(e->postEncodeProbe);
}

// For example, 0.19 stays 0.19, 0.2 becomes 0.6, and from 0.6 upwards the result is 1.
float LR24_LiftVoicing(float voicing) {
  // Harmonics that the fit finds partly voiced still stand out of the noise as lines in
  // the input; rendered as noise they come out further from it than as lines (on
  // training speech, the decoded spectrum's log distance falls as voiced frames are
  // coded more voiced, and stays flat beyond this lift). Frames hardly voiced, as noise
  // reads, stay: lifted, noise would come out as a buzz.
  return voicing >= 0.2f ? std::min(voicing + 0.4f, 1.0f) : voicing;
}

namespace {

// The envelope's level in dB at 60 frequencies over the band that matters to the ear.
void LogEnvelope(const float* lpc, float* out) {
  for (int j = 0; j < 60; ++j) {
    const double w = 2.0 * std::numbers::pi * (100.0 + 3700.0 * j / 59.0) / 8000.0;
    double re = 0.0, im = 0.0;
    for (int k = 0; k <= kLr24Order; ++k) {
      re += lpc[k] * std::cos(w * k);
      im -= lpc[k] * std::sin(w * k);
    }
    out[j] = float(-10.0 * std::log10(std::max(re * re + im * im, 1e-12)));
  }
}

// Takes the indices through the same dequantiser as `p` gets, so it judges the decoded envelope.
// The sum is left unscaled, as it is only compared with others of its kind.
float EnvelopeDistance(const float* want, const int16_t* index) {
  float lsf[kLr24Order], lpc[kLr24Order + 1], got[60];
  LR24_DequantiseLsf(index, lsf);
  LsfToLpc(lsf, kLr24Order, 1.0f / 8000.0f, lpc);
  LogEnvelope(lpc, got);
  float sum = 0.0f;
  for (int j = 0; j < 60; ++j) sum += (got[j] - want[j]) * (got[j] - want[j]);
  return sum;
}

}  // namespace

void LR24_SearchLsf(const float* target_lpc, LR24QuantRecord* q, LR24Params* p) {
  float lsf[kLr24Order];
  // On failure both the record and the parameters keep their earlier values.
  if (LpcToLsf(target_lpc, kLr24Order, 8000.0f, lsf) != 0) return;
  // Each step's error carries into every later LSF, so the nearest step is not always
  // the best path: keep the paths of smallest squared LSF error, each extended by the
  // level nearest to its own target and the two beside it.
  struct Path {
    float error;
    float last;
    int16_t index[kLr24Order];
  };
  Path paths[kLsfBeam * 3], next[kLsfBeam * 3];
  paths[0] = Path{0.0f, 0.0f, {}};
  int count = 1;
  for (int k = 0; k < kLr24Order; ++k) {
    int extended = 0;
    const float* levels = q->lsfTables[k];
    const int top = q->lsfMaxIndex[k];
    for (int n = 0; n < count; ++n) {
      const Path& path = paths[n];
      // Levels are steps from the path's own decoded LSF, not from the true one. If 300 was
      // decoded as 320, a next target of 600 asks for a step of 280, which makes up for the error.
      const float step = lsf[k] - path.last;
      int nearest = 0;
      for (int i = 1; i <= top; ++i) {
        if (std::fabs(levels[i] - step) < std::fabs(levels[nearest] - step)) nearest = i;
      }
      for (int i = std::max(0, nearest - 1); i <= std::min(top, nearest + 1); ++i) {
        Path& grown = next[extended++];
        grown = path;
        grown.last = path.last + levels[i];
        grown.error += (grown.last - lsf[k]) * (grown.last - lsf[k]);
        grown.index[k] = int16_t(i);
      }
    }
    std::sort(next, next + extended,
              [](const Path& a, const Path& b) { return a.error < b.error; });
    // At most 16 paths survive, and each grows at most three ways, which is why the arrays hold
    // 48.
    count = std::min(extended, kLsfBeam);
    std::copy_n(next, count, paths);
  }
  // The path whose envelope lies nearest to the analysed one in dB; the closed-loop
  // choice already made stays unless beaten.
  float want[60];
  LogEnvelope(target_lpc, want);
  int16_t best[kLr24Order];
  std::copy_n(q->lsfIndex, kLr24Order, best);
  // The record must already hold valid indices: they set the distance to beat, and a tie keeps
  // them.
  float best_distance = EnvelopeDistance(want, best);
  for (int n = 0; n < count; ++n) {
    const float distance = EnvelopeDistance(want, paths[n].index);
    if (distance < best_distance) {
      best_distance = distance;
      std::copy_n(paths[n].index, kLr24Order, best);
    }
  }
  std::copy_n(best, kLr24Order, q->lsfIndex);
  // The parameters take the decoded values, so whatever uses them next sees the envelope that the
  // indices stand for.
  LR24_DequantiseLsf(q->lsfIndex, p->lsf);
  LsfToLpc(p->lsf, kLr24Order, 1.0f / 8000.0f, p->lpc);
}

void LR24_ChoosePitch(const LR24EncoderState& e, LR24QuantRecord* q) {
  if (e.params.voicing == 0.0f) return;
  // The rounding of the refined pitch to the grid is not the best fit of the grid's
  // levels: judge the neighbours by the same harmonic fit.
  const int centre = q->pitchIndex;
  int best = centre;
  float best_cost = HarmonicCost(e, LR24_PitchOfIndex(centre));
  // Tries up to two grid steps either way, cut at 0 and 255: from index 1 it tries 0 to 3. A tie
  // keeps the earlier choice.
  for (int i = std::max(0, centre - 2); i <= std::min(255, centre + 2); ++i) {
    const float cost = HarmonicCost(e, LR24_PitchOfIndex(i));
    if (cost < best_cost) {
      best_cost = cost;
      best = i;
    }
  }
  // Index and decoded pitch must change together, because LR24_ChooseEnergy takes its harmonic
  // count from the latter.
  q->pitchIndex = uint8_t(best);
  q->quantPitch = LR24_PitchOfIndex(best);
}

// Works out what power the decoder would render from one unit of energy, then picks the energy
// that brings it to the analysed power, shifted towards a match of the harmonics' mean log level.
void LR24_ChooseEnergy(const LR24EncoderState& e, LR24QuantRecord* q) {
  const LR24Params& p = e.params;
  const float pitch = q->quantPitch;
  const int n = std::min(int(std::floor(pitch * 0.5f * 0.99609375f)), kLr24MaxHarmonics);
  const float power = e.autocorr[0];
  // The negated test also catches NaN; in these cases the index already in the record stays.
  if (n <= 0 || !(power > 0.0f) || !std::isfinite(power)) return;
  // The decoder spreads the energy flat over n harmonics, lowers those in the envelope's
  // valleys, renders the unvoiced ones at half power, where the cross-fades between the
  // blocks' unrelated random phases keep two thirds of it, and colours all by the
  // all-pole envelope: the power it gives per unit of energy.
  float amplitudes[kLr24MaxHarmonics];
  // A sinusoid of amplitude a has power a * a / 2, so each of the n harmonics carries 1 / n and
  // together they have unit power.
  std::fill_n(amplitudes, n, std::sqrt(2.0f / float(n)));
  LR24_PostFilter(p.lpc, pitch, p.voicing, amplitudes, n);
  const int voiced = int(std::floor(float(n) * p.voicing + 0.5f));
  // The power is ruled by the strongest harmonics; the ear, and the log-spectral
  // distance, weigh the weak ones too. So the energy also looks at the mean log2 ratio
  // of each harmonic's analysed power (its band of the spectrum, below 3800 Hz) to the
  // power rendered for it, and goes part of the way there (on training speech the
  // decoded spectrum's log distance falls 0.27 dB; loudness stays within 0.5 dB).
  const double spacing = 512.0 / double(pitch);
  double rendered = 0.0, log_ratio = 0.0;
  int measured = 0;
  for (int i = 0; i < n; ++i) {
    const double w = 2.0 * std::numbers::pi * double(i + 1) / double(pitch);
    double re = 0.0, im = 0.0;
    for (int k = 0; k <= kLr24Order; ++k) {
      re += p.lpc[k] * std::cos(w * k);
      im -= p.lpc[k] * std::sin(w * k);
    }
    const double gain = 1.0 / std::max(re * re + im * im, 1e-12);
    // The lowest harmonics are the voiced ones. The factor 1/3 is the half power of the unvoiced
    // ones times the two thirds that the cross-fades keep.
    const double harmonic =
        0.5 * double(amplitudes[i]) * amplitudes[i] * gain * (i < voiced ? 1.0 : 1.0 / 3.0);
    rendered += harmonic;
    const double centre = double(i + 1) * spacing;
    const int first = std::max(0, int(std::lround(centre - 0.5 * spacing)));
    const int last = std::min(255, int(std::lround(centre + 0.5 * spacing)) - 1);
    if (centre < kTopBin && first <= last) {
      double band = 0.0;
      for (int k = first; k <= last; ++k) band += e.power[k];
      // A sinusoid's band under the unit mean square window holds 256 L times its power.
      band /= 256.0 * double(e.windowLength);
      log_ratio += std::log2(std::max(band, 1e-9) / std::max(harmonic, 1e-30));
      ++measured;
    }
  }
  if (!(rendered > 0.0) || !std::isfinite(rendered)) return;
  double energy = std::log2(double(power) / rendered);
  // Both values are log2 energies. If matching the power asks for 8 and the mean ratio for 6, the
  // result is 8 - 0.6 * 2 = 6.8.
  if (measured > 0) energy += kLogEnergyShare * (log_ratio / measured - energy);
  if (!std::isfinite(energy)) return;
  q->energyIndex = uint8_t(LR24_EnergyIndex(float(std::exp2(energy))));
}

}  // namespace plenar
