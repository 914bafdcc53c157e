#include "player/codecs/speech/lq36_pitch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "player/codecs/dsp/fft.h"
#include "player/codecs/dsp/lpc.h"

namespace plenar {

const float kLq36PitchGrid[kLq36PitchCandidates] = {
    8.0f,     8.3125f,  8.625f,   9.0f,     9.375f,   9.8125f,   10.25f,   10.75f,   11.25f,
    11.875f,  12.5625f, 13.3125f, 13.6875f, 14.125f,  14.625f,   15.125f,  15.625f,  16.1875f,
    16.8125f, 17.5f,    18.1875f, 19.0f,    19.8125f, 20.4375f,  21.0625f, 21.75f,   22.5f,
    23.25f,   24.125f,  25.0f,    26.0f,    26.75f,   27.625f,   28.5f,    29.4375f, 30.4375f,
    31.5f,    32.625f,  33.625f,  34.6875f, 35.8125f, 37.0f,     38.25f,   39.625f,  40.8125f,
    42.125f,  43.5f,    44.9375f, 46.5625f, 47.9375f, 49.5f,     51.125f,  52.875f,  54.4375f,
    56.1875f, 58.0f,    59.9375f, 61.8125f, 63.75f,   65.875f,   67.875f,  70.0f,    72.3125f,
    74.5f,    76.8125f, 79.3125f, 81.75f,   84.3125f, 86.875f,   89.5625f, 92.375f,  95.25f,
    98.25f,   101.1875f, 104.375f, 107.5f,  110.875f, 114.1875f, 117.75f,  121.3125f, 125.125f,
    128.9375f, 133.0f,  137.0625f, 141.25f, 145.625f, 150.0625f, 154.625f, 159.4375f};

namespace {

constexpr int kLast = kLq36PitchCandidates - 1;
constexpr int kPowerBins = 102;   // bins 0..101 of the pre-analysis spectrum
constexpr int kPeakRange = 95;    // peaks and the band lie in bins 1..95
constexpr int kMaxCombPeaks = 48;
constexpr int kMaxCombHarmonics = 64;
constexpr int kLobeHalf = (kLq36LobeEntries - 1) / 2;  // 111 steps of 1/32 bin
constexpr int kMaxSieve = 100;

// cos(2 pi i / 256): the phases of the comb and the sieve are read in 256 steps.
const float* CosineTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = float(std::cos(2.0 * std::numbers::pi * i / 256.0));
    return t;
  }();
  return table.data();
}

// x^(1/root) from a polynomial on [0.1, 1) (highest power first) and decade scaling.
template <int kTerms>
float DecadeRoot(float x, float root, const float (&poly)[kTerms]) {
  x = std::max(x, 1e-6f);
  int k = 0;
  float y = x;
  while (k < 5 && y <= 0.1f) {
    y *= 10.0f;
    ++k;
  }
  float v = poly[0];
  for (int i = 1; i < kTerms; ++i) v = v * y + poly[i];
  return v * std::pow(10.0f, -float(k) / root);
}

// The pre-analysis spectrum as the comb scores it.
struct CombSpectrum {
  float power[kPowerBins];
  int band;                         // q: harmonics at bins below it count
  float compressed[kPowerBins];     // Root8 of the power over its largest, bins below q
  int peaks[kMaxCombPeaks];         // whitened peaks below q
  int peakCount;
  float norm;                       // 10 / (sum of compressed^2 + 1e-6)
};

// Where the top 5 % of the power of bins 0..95 begins, plus two bins; 76 at least.
int BandEnd(const float* p) {
  double total = 0.0;
  for (int k = 0; k <= kPeakRange; ++k) total += p[k];
  double sum = 0.0;
  int a = kPeakRange;
  for (; a > 0; --a) {
    sum += p[a];
    if (sum >= 0.05 * total) break;
  }
  return a >= 74 ? a + 2 : 76;
}

// Peaks of bins 1..95 that stand out of an all-pole fit of the band's power, so that a
// formant's shoulder does not pass for a harmonic.
int WhitenedPeaks(const float* p, int q, float largest, int* out) {
  const int order = std::min((5 * q + 95) / 96, 7);
  float spectrum[64 + 2] = {};
  for (int j = 1; j < 32; ++j) spectrum[2 * j] = p[(2 * j * q + 32) / 64];
  InverseRealFft(spectrum, 6, kFftScale);
  float r[8], a[8];
  std::copy_n(spectrum, order + 1, r);
  r[0] *= 1.000001f;
  const float error = LevinsonDurbin(r, order, a, nullptr);
  BandwidthExpand(a, a, order, 0.98f);
  int count = 0, maxima = 0;
  for (int k = 1; k <= kPeakRange && maxima < kMaxCombPeaks; ++k) {
    if (!(p[k] >= p[k - 1] && p[k] > p[k + 1])) continue;
    ++maxima;
    if (k < q && p[k] > 0.00065536f * largest) {
      const double w = 2.0 * std::numbers::pi * double((32 * k + q / 2) / q) / 64.0;
      double re = 0.0, im = 0.0;
      for (int j = 0; j <= order; ++j) {
        re += a[j] * std::cos(w * j);
        im -= a[j] * std::sin(w * j);
      }
      if (double(p[k]) * (re * re + im * im) >= 0.2 * double(error)) out[count++] = k;
    }
    ++k;  // the bin after a peak is not one
  }
  return count;
}

void PrepareComb(const float* spectrum, CombSpectrum* cb) {
  float largest = 0.0f;
  for (int k = 0; k < kPowerBins; ++k) {
    const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
    cb->power[k] = re * re + im * im;
    largest = std::max(largest, cb->power[k]);
  }
  cb->band = BandEnd(cb->power);
  cb->peakCount = WhitenedPeaks(cb->power, cb->band, largest, cb->peaks);
  float energy = 0.0f;
  for (int k = 0; k < cb->band; ++k) {
    cb->compressed[k] = LQ36Root8(largest > 0.0f ? cb->power[k] / largest : 0.0f);
    energy += cb->compressed[k] * cb->compressed[k];
  }
  cb->norm = 10.0f / (energy + 1e-6f);
}

// How well the harmonics of `pitch` meet the peaks: each harmonic takes its best peak,
// weighted by how near the peak lies to the harmonic, against the level of the bins the
// harmonics fall on. Positions in fixed point: the spacing with 12 fractional bits, the
// peaks' harmonic numbers with 15.
float CombScore(const CombSpectrum& cb, float pitch) {
  const float* cosine = CosineTable();
  const int64_t spacing = (int64_t(1) << 28) / int64_t(128.0f * pitch);
  const int64_t per_bin = int64_t(64.0f * pitch);
  float best[kMaxCombHarmonics];
  std::fill(std::begin(best), std::end(best), 1e-16f);
  for (int i = 0; i < cb.peakCount; ++i) {
    const int k = cb.peaks[i];
    if (2 * (int64_t(k) << 12) < spacing) continue;
    const int64_t number = int64_t(k) * per_bin;
    const int64_t h = (number + (int64_t(1) << 14)) >> 15;
    if (h < 1 || h >= kMaxCombHarmonics) continue;
    const float v = (1.0f + cosine[(number >> 7) & 255]) * cb.compressed[k];
    best[h] = std::max(best[h], v);
  }
  float match = 0.0f, level = 0.0f;
  for (int64_t h = 1; h < kMaxCombHarmonics; ++h) {
    const int64_t n = (h * spacing + 2048) >> 12;
    if (n >= cb.band) break;
    match += best[h] * cb.compressed[n];
    level += cb.compressed[n] * cb.compressed[n];
  }
  return cb.norm * (0.5f * match - 0.375f * level);
}

int BestIn(const float* score, int from, int to) {
  int best = from;
  for (int i = from + 1; i <= to; ++i) {
    if (score[i] > score[best]) best = i;
  }
  return best;
}

// The grid entry below a pitch and the one above it.
int EnclosingBelow(float pitch) {
  int j = 0;
  while (j < kLast - 1 && kLq36PitchGrid[j + 1] <= pitch) ++j;
  return j;
}

// 1 - the mean over the harmonics below `band` of the share of each harmonic's band
// (midpoint to midpoint) that the window's main lobe at the harmonic does not explain.
float FinalScore(const LQ36PitchSearch& s, const float* x, float pitch, int band) {
  const float spacing = 512.0f / pitch;
  const int harmonics = int(float(band) / spacing);
  if (harmonics < 1) return 0.0f;
  double sum = 0.0;
  for (int h = 1; h <= harmonics; ++h) {
    const float centre = float(h) * spacing;
    const int n = std::min(int(std::lround(centre)), 256);
    const float pr = x[2 * n], pi = x[2 * n + 1];
    const int from = std::max(int(std::ceil(centre - 0.5f * spacing)), 0);
    const int to = std::min(int(std::ceil(centre + 0.5f * spacing)), 257);
    double e = 1e-16, t = 1e-16;
    for (int k = from; k < to; ++k) {
      const float re = x[2 * k], im = x[2 * k + 1];
      const float power = re * re + im * im;
      t += power;
      const int j = int(std::lround((float(k) - centre) * 32.0f));
      if (j >= -kLobeHalf && j <= kLobeHalf) {
        const float l = s.lobe[j + kLobeHalf];
        const float dr = re - pr * l, di = im - pi * l;
        e += dr * dr + di * di;
      } else {
        e += power;
      }
    }
    sum += e / t;
  }
  return float(1.0 - sum / harmonics);
}

}  // namespace

float LQ36Root8(float x) {
  static constexpr float kPoly[6] = {0.752105f, -2.68382f, 3.798591f,
                                     -2.780196f, 1.263502f, 0.649376f};
  return DecadeRoot(x, 8.0f, kPoly);
}

float LQ36Root4(float x) {
  // The least-squares quadratic of y^(1/4) on [0.1, 1].
  static constexpr float kPoly[3] = {-0.3634978f, 0.8391660f, 0.5118554f};
  return DecadeRoot(x, 4.0f, kPoly);
}

void LQ36_InitPitchSearch(LQ36PitchSearch* s, const float* window, int length) {
  s->previousPitch = 100.0f;
  s->previousScore = 0.0f;
  const int centre = (length - 1) / 2;
  auto lobe = [&](double nu) {
    double w = 0.0;
    for (int m = 0; m < length; ++m) {
      w += window[m] * std::cos(2.0 * std::numbers::pi * nu * double(m - centre) / 512.0);
    }
    return w;
  };
  const double peak = lobe(0.0);
  for (int j = 0; j <= kLobeHalf; ++j) {
    const float v = peak != 0.0 ? float(lobe(double(j) / 32.0) / peak) : 0.0f;
    s->lobe[kLobeHalf + j] = v;
    s->lobe[kLobeHalf - j] = v;
  }
}

float LQ36SpectralPitch(LQ36PitchSearch* s, const float* spectrum) {
  const float* grid = kLq36PitchGrid;
  CombSpectrum cb;
  PrepareComb(spectrum, &cb);
  float score[kLq36PitchCandidates], listed[kLq36PitchCandidates];
  for (int i = 0; i < kLq36PitchCandidates; ++i) score[i] = listed[i] = CombScore(cb, grid[i]);

  // The candidate near the last pitch; while the list is built it leans on its last score.
  const float pp = s->previousPitch, sp = s->previousScore;
  int lo = 0;
  while (lo < kLast && grid[lo] < 0.75f * pp) ++lo;
  int hi = lo;
  while (hi < kLast && grid[hi + 1] <= 1.333f * pp) ++hi;
  const int tracked = BestIn(score, lo, hi);
  if (sp > score[tracked]) listed[tracked] = 0.5f * (sp + score[tracked]);

  // Up to five entries, each the best at most 5/6 of the pitch before it: the period
  // and its sub-multiples while they keep scoring.
  int entry[6], count = 0, favourite = 0;
  for (int i = kLast; count < 5;) {
    const int best = BestIn(listed, 0, i);
    if (count > 0) {
      const float before = listed[entry[count - 1]];
      if (listed[best] < 0.78f * before) break;
      if (listed[best] >= 0.84f * before) favourite = count;
    }
    entry[count++] = best;
    int j = best;
    while (j >= 0 && grid[j] > grid[best] * 5.0f / 6.0f) --j;
    if (j < 0) break;
    while (j > 0 && listed[j - 1] < listed[j]) --j;
    i = j;
  }

  // A short last entry whose multiples score nothing is not a pitch.
  const float shortest = grid[entry[count - 1]];
  if (shortest <= 30.0f) {
    const float limit = 0.2f * listed[entry[count - 1]];
    auto weak = [&](float pitch) {
      const int j = EnclosingBelow(pitch);
      return listed[j] < limit && listed[j + 1] < limit;
    };
    if (weak(2.0f * shortest) || weak(3.0f * shortest)) {
      if (count > 1) {
        if (favourite == count - 1) favourite = 0;
        --count;
      } else {
        int from = 0;
        while (from < kLast && grid[from] < 3.0f * shortest) ++from;
        entry[0] = BestIn(listed, from, kLast);
      }
    }
  }

  // The tracked candidate joins the list where it scores well enough.
  if (std::find(entry, entry + count, tracked) == entry + count) {
    int at = 0;
    while (at < count && grid[entry[at]] > grid[tracked]) ++at;
    const bool after_favourite = at > favourite && listed[tracked] >= 0.84f * listed[entry[favourite]];
    const bool as_last = at == count && listed[tracked] >= 0.72f * listed[entry[0]];
    if (after_favourite || as_last) {
      std::copy_backward(entry + at, entry + count, entry + count + 1);
      entry[at] = tracked;
      ++count;
      if (after_favourite) favourite = at;
    }
  }

  // The first, the favourite and the last, each refined half a grid step either way.
  struct Kept {
    float pitch, comb, final;
  };
  const int positions[3] = {0, favourite, count - 1};
  Kept kept[3];
  for (int k = 0; k < 3; ++k) {
    const int g = entry[positions[k]];
    Kept c{grid[g], score[g], 0.0f};
    for (int side : {g - 1, g + 1}) {
      if (side < 0 || side > kLast) continue;
      const float pitch = 0.5f * (grid[g] + grid[side]);
      const float v = CombScore(cb, pitch);
      if (v > c.comb) c = Kept{pitch, v, 0.0f};
    }
    if (g == tracked && sp > c.comb) c.comb = 0.5f * (sp + c.comb);
    kept[k] = c;
  }

  const int band =
      std::min(cb.band, int(std::lround(3.9f * 512.0f / kept[2].pitch)));
  for (Kept& k : kept) k.final = FinalScore(*s, spectrum, k.pitch, band);
  const int f = positions[1], n = positions[2];
  int chosen;
  if (f < n) {
    if (f != 0 && 0.75f * kept[0].final > kept[1].final) {
      chosen = 0;
    } else {
      chosen = 1.1f * kept[1].final > kept[2].final ? 1 : 2;
    }
  } else {
    chosen = 0.88f * kept[0].final > kept[2].final ? 0 : 2;
  }
  s->previousPitch = kept[chosen].pitch;
  s->previousScore = kept[chosen].comb;
  return kept[chosen].pitch;
}

float LQ36SieveMatch(const float* peak_at, const float* peak_value, int peaks, const float* power,
                     float pitch, float* refined) {
  *refined = pitch;
  const float harmonics = std::max(std::floor(0.16796875f * pitch), 5.0f);
  const float limit = std::min((harmonics + 0.125f) * 512.0f / pitch, 160.0f);
  int used = 0;
  while (used < peaks && used < kMaxSieve && peak_at[used] <= limit) ++used;
  if (used == 0) return 0.0f;
  const int top = int(std::lround(limit));
  float largest = 0.0f;
  for (int i = 0; i < used; ++i) largest = std::max(largest, peak_value[i]);
  for (int k = 0; k <= top; ++k) largest = std::max(largest, power[k]);
  if (!(largest > 0.0f)) return 0.0f;

  // Compressed peak values; a peak below the spectrum at its bin is mostly leakage.
  float value[kMaxSieve];
  for (int i = 0; i < used; ++i) {
    value[i] = LQ36Root4(peak_value[i] / largest);
    const int at = std::clamp(int(std::lround(peak_at[i])), 0, top);
    const float level = LQ36Root4(power[at] / largest);
    if (value[i] < level) {
      const float r = value[i] / level, r2 = r * r;
      value[i] *= r2 * r2;
    }
  }
  // Each peak at its position, and neighbouring and next-neighbouring pairs at their
  // distance: distances kept with 11 fractional bits.
  float weight[kMaxSieve];
  int32_t distance[kMaxSieve];
  int count = 0;
  auto add = [&](float w, float d) {
    if (count < kMaxSieve) {
      weight[count] = w;
      distance[count++] = int32_t(std::lround(d * 2048.0f));
    }
  };
  for (int i = 0; i < used; ++i) add(value[i], peak_at[i]);
  for (int i = 0; i + 1 < used; ++i) add(value[i] * value[i + 1], peak_at[i + 1] - peak_at[i]);
  for (int i = 0; i + 2 < used; ++i) add(value[i] * value[i + 2], peak_at[i + 2] - peak_at[i]);
  if (count > 9) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
      if (weight[i] > 0.05f) {
        weight[kept] = weight[i];
        distance[kept++] = distance[i];
      }
    }
    count = kept;
  }
  float total = 0.0f;
  for (int i = 0; i < count; ++i) total += weight[i];

  const float* cosine = CosineTable();
  auto sieve = [&](float q) {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
      sum += weight[i] * cosine[std::lround(double(q) * distance[i] / 4096.0) & 255];
    }
    return sum;
  };
  // The grid's local spacing sets the search steps.
  int g = 0;
  for (int i = 1; i < kLq36PitchCandidates; ++i) {
    if (std::fabs(kLq36PitchGrid[i] - pitch) < std::fabs(kLq36PitchGrid[g] - pitch)) g = i;
  }
  const float step = g == 0       ? kLq36PitchGrid[1] - kLq36PitchGrid[0]
                     : g == kLast ? kLq36PitchGrid[kLast] - kLq36PitchGrid[kLast - 1]
                                  : 0.5f * (kLq36PitchGrid[g + 1] - kLq36PitchGrid[g - 1]);
  float best_sum = 0.0f, best = pitch;
  for (float centre = pitch, width = 0.375f; width > 0.1f; centre = best, width /= 3.0f) {
    for (int i = -2; i <= 2; ++i) {
      const float q = std::clamp(centre + float(i) * width * step, 8.0f, 160.0f);
      const float sum = sieve(q);
      if (sum > best_sum) {
        best_sum = sum;
        best = q;
      }
    }
  }
  *refined = best;
  // The weighted cosine sum over the weights lies in [-1, 1]; half of one plus it puts a
  // perfectly harmonic frame at 1 and one that matches nothing at 0.5.
  return 0.5f + 0.5f * best_sum / (1e-10f + total);
}

float LQ36SpectralVoicing(float match, float previous) {
  const float c = std::clamp(match, 1e-6f, 0.999999f);
  const float db = -10.0f * std::log10(1.0f - c);
  const float lower = 4.5f - 0.5f * previous;
  return std::clamp((db - lower) / (13.0f - lower), 0.0f, 1.0f);
}

}  // namespace plenar
