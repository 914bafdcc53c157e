/*
 * Splits lines of samples into a low half of averages followed by a high half of details, and
 * applies that to the rows and columns of a plane in place. Family A estimates its coefficients
 * from formulas and then lets Refine try nearby values, scoring each trial with the player's own
 * synthesis so that its rounding counts. Family B computes its coefficients directly in integer
 * steps that can be reversed, so it needs no search. Without the full flag, both keep one sample
 * of each pair and zero the details. Line lengths must be even and at least two.
 */
#include "testing/codecs/image/wavelet_analysis.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "player/codecs/image/wavelet_synthesis.h"

namespace plenar::tools {
namespace {

int16_t Clamp16(long v) { return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767)); }

// Rounds towards minus infinity for positive b, where plain division would round towards zero: -3
// over 2 gives -2, not -1.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int RoundDiv(double a) { return static_cast<int>(std::lround(a)); }

// Squared error of a synthesis of `coeffs` against `x`.
using Synthesis = std::function<void(const int16_t* in, int16_t* out, uint32_t n)>;

long long Error(const Synthesis& synth, const std::vector<int16_t>& coeffs, const int* x,
                uint32_t n, std::vector<int16_t>& scratch) {
  synth(coeffs.data(), scratch.data(), n);
  long long e = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const long long d = scratch[i] - x[i];
    e += d * d;
  }
  return e;
}

// Searches coefficients of the high half (with the low half solved again after every change
// by `solve`) and, for short lines, of the low half alone, keeping what lowers the error.
void Refine(const Synthesis& synth, const std::function<void(std::vector<int16_t>&)>& solve,
            std::vector<int16_t>& coeffs, const int* x, uint32_t n,
            const std::vector<uint32_t>& high_indices, bool search_low) {
  // Greedy search for up to three rounds that stops early at zero error or when a round gains
  // nothing. A trial replaces the coefficients only if the error strictly falls, so the result is
  // never worse than the starting estimate.
  std::vector<int16_t> scratch(n);
  const uint32_t half = n / 2;
  long long best = Error(synth, coeffs, x, n, scratch);
  for (int round = 0; round < 3 && best > 0; ++round) {
    bool improved = false;
    for (uint32_t j : high_indices) {
      // Deltas stay relative to this value even after a trial has been accepted, so one round
      // moves a coefficient by at most 4.
      const int16_t start = coeffs[half + j];
      for (int delta = -4; delta <= 4; ++delta) {
        if (delta == 0) continue;
        std::vector<int16_t> trial = coeffs;
        trial[half + j] = Clamp16(start + delta);
        // The low half depends on the details, so it has to be solved again before the trial can
        // be judged fairly.
        solve(trial);
        const long long e = Error(synth, trial, x, n, scratch);
        if (e < best) {
          best = e;
          coeffs = trial;
          improved = true;
        }
      }
    }
    // No solve here, as it would overwrite the low coefficient under test.
    if (search_low) {
      for (uint32_t j = 0; j < half; ++j) {
        const int16_t start = coeffs[j];
        for (int delta = -4; delta <= 4; ++delta) {
          if (delta == 0) continue;
          std::vector<int16_t> trial = coeffs;
          trial[j] = Clamp16(start + delta);
          const long long e = Error(synth, trial, x, n, scratch);
          if (e < best) {
            best = e;
            coeffs = trial;
            improved = true;
          }
        }
      }
    }
    if (!improved) break;
  }
}

// Each trial costs a whole synthesis, so only lines with up to four details have all of them
// searched. Longer lines try just the last two, next to the end where the formulas change.
std::vector<uint32_t> SearchIndices(uint32_t half) {
  std::vector<uint32_t> indices;
  if (half <= 4) {
    for (uint32_t j = 0; j < half; ++j) indices.push_back(j);
  } else {
    indices = {half - 2, half - 1};
  }
  return indices;
}

}  // namespace

void AnalyseRowA(const int* x, int16_t* out, uint32_t n, bool full) {
  const uint32_t half = n / 2;
  if (!full) {
    // The detail-free step doubles the averages back out: store sums of odd samples.
    for (uint32_t k = 0; k < half; ++k) {
      out[k] = Clamp16(2L * x[2 * k + 1]);
      out[half + k] = 0;
    }
    return;
  }
  const int m = static_cast<int>(half) - 1;
  std::vector<int16_t> c(n, 0);
  int16_t* s = c.data();
  int16_t* q = c.data() + half;
  // Picks averages that reproduce the odd samples for the given details. In the last pair, with x
  // = 10 and q = 3, s = floor((40 - 3) / 2) = 18, and (3 + 36 + 2) >> 2 gives 10 again.
  auto solve = [&x, half, m](std::vector<int16_t>& v) {
    int16_t* sv = v.data();
    const int16_t* qv = v.data() + half;
    for (int k = 0; k < m; ++k) sv[k] = Clamp16(FloorDiv(4 * x[2 * k + 1] - qv[k] - qv[k + 1], 2));
    sv[m] = Clamp16(FloorDiv(4 * x[2 * m + 1] - qv[m], 2));
  };
  if (n >= 4) {
    q[0] = Clamp16(RoundDiv((x[1] - x[0]) / 2.0));
    for (int k = 1; k <= m; ++k) {
      const int next = 2 * k + 1 < static_cast<int>(n) ? x[2 * k + 1] : x[2 * k - 1];
      q[k] = Clamp16(((x[2 * k - 1] + next + 1) >> 1) - x[2 * k]);
    }
    solve(c);
  } else {
    // Two samples: out1 = (q + 2 s + 2) >> 2 and out0 = ((5 s + 2 q + 4) >> 3) - q.
    s[0] = Clamp16(RoundDiv((x[0] + 3.0 * x[1]) * 8.0 / 17.0));
    // Follows from out1 = x[1]; putting it into out0 leaves about 17 s / 8 - 3 x[1], hence the
    // factor 8 / 17 above. For two samples of 100, s = 188 and q = 24, which synthesise to 100 and
    // 100.
    q[0] = Clamp16(4L * x[1] - 2L * s[0]);
  }
  const Synthesis synth = [](const int16_t* in, int16_t* o, uint32_t len) {
    SynthesizeRowA(in, o, len, true);
  };
  // A two-sample line gets an empty solve; its average is adjusted by the low search instead,
  // which runs for lines of up to 8 samples.
  Refine(
      synth,
      n >= 4 ? std::function<void(std::vector<int16_t>&)>(solve) : [](std::vector<int16_t>&) {}, c,
      x, n, SearchIndices(half), n <= 8);
  std::copy(c.begin(), c.end(), out);
}

void AnalyseColumnA(const int* x, int16_t* out, uint32_t n, bool full) {
  const uint32_t half = n / 2;
  if (!full) {
    for (uint32_t i = 0; i < half; ++i) {
      // Keeps the odd sample unscaled, unlike the row step, which stores it doubled.
      out[i] = Clamp16(x[2 * i + 1]);
      out[half + i] = 0;
    }
    return;
  }
  const int m = static_cast<int>(half) - 1;
  std::vector<int16_t> c(n, 0);
  int16_t* h = c.data() + half;
  // Subtracts the rounded mean of the two neighbouring details from each odd sample; the last one
  // has a single detail and uses half of it. Call it after any change to the high half.
  auto solve = [&x, half, m](std::vector<int16_t>& v) {
    int16_t* av = v.data();
    const int16_t* hv = v.data() + half;
    for (int i = 0; i < m; ++i) av[i] = Clamp16(x[2 * i + 1] - ((hv[i] + hv[i + 1] + 1) >> 1));
    av[m] = Clamp16(x[2 * m + 1] - ((hv[m] + 1) >> 1));
  };
  if (n >= 4) {
    h[0] = Clamp16(RoundDiv((x[1] - x[0]) / 4.0));
    for (int i = 1; i < m; ++i) {
      const int predicted = (x[2 * i - 1] + x[2 * i + 1] + 1) >> 1;
      h[i] = Clamp16(RoundDiv((predicted - x[2 * i]) / 2.0));
    }
    const int predicted = (x[n - 3] + x[n - 1] + 1) >> 1;
    h[m] = Clamp16(RoundDiv((predicted - x[n - 2]) / 1.75));
    solve(c);
  } else {
    // Two samples: out1 = a + ((h + 1) >> 1) and out0 = ((5 a - 2 h + 2) >> 2) - h.
    h[0] = Clamp16(RoundDiv((1.25 * x[1] - x[0]) / 2.125));
    // With a = x[1] - h / 2, out0 becomes about 1.25 x[1] - 2.125 h, which gives the estimate
    // above. For two samples of 100, h = 12 and a = 94, and both come back as 100.
    solve(c);
  }
  const Synthesis synth = [](const int16_t* in, int16_t* o, uint32_t len) {
    SynthesizeColumnsA(in, 1, o, 1, len, 1, true);
  };
  Refine(synth, solve, c, x, n, SearchIndices(half), n <= 8);
  std::copy(c.begin(), c.end(), out);
}

void AnalyseRowB(const int* x, int16_t* out, uint32_t n, bool full) {
  const uint32_t half = n / 2;
  if (!full) {
    for (uint32_t k = 0; k < half; ++k) {
      out[k] = Clamp16(x[2 * k]);
      out[half + k] = 0;
    }
    return;
  }
  const int m = static_cast<int>(half) - 1;
  // Details are predicted from the even samples, then the even samples are smoothed with those
  // details. The samples 10, 13, 12, 20 give details -2, -8 and averages 11, 14. Undoing the steps
  // in reverse order restores the line exactly unless a value was clamped to 16 bits.
  std::vector<int> q(half);
  for (int k = 1; k <= m; ++k) q[k - 1] = ((x[2 * k - 2] + x[2 * k] + 1) >> 1) - x[2 * k - 1];
  // The last odd sample has no even neighbour to its right, so the left one alone predicts it.
  q[m] = x[n - 2] - x[n - 1];
  out[0] = Clamp16(x[0] - ((q[0] + 1) >> 1));
  for (int k = 1; k <= m; ++k) out[k] = Clamp16(x[2 * k] - ((q[k - 1] + q[k] + 2) >> 2));
  for (uint32_t k = 0; k < half; ++k) out[half + k] = Clamp16(q[k]);
}

void AnalyseColumnB(const int* x, int16_t* out, uint32_t n, bool full) {
  const uint32_t half = n / 2;
  if (!full) {
    for (uint32_t i = 0; i < half; ++i) {
      out[i] = Clamp16(x[2 * i]);
      out[half + i] = 0;
    }
    return;
  }
  const int m = static_cast<int>(half) - 1;
  // Same scheme as the row step but with different rounding, so the two cannot be swapped: 10, 13,
  // 12, 20 gives averages 11, 15 here.
  std::vector<int> h(half);
  for (int i = 1; i <= m; ++i) h[i - 1] = ((x[2 * i - 2] + x[2 * i]) >> 1) - x[2 * i - 1];
  h[m] = x[n - 2] - x[n - 1];
  out[0] = Clamp16(x[0] - (h[0] >> 1));
  for (int i = 1; i <= m; ++i) out[i] = Clamp16(x[2 * i] - ((h[i - 1] + h[i] + 1) >> 2));
  for (uint32_t i = 0; i < half; ++i) out[half + i] = Clamp16(h[i]);
}

namespace {

using Analyse1D = void (*)(const int*, int16_t*, uint32_t, bool);

void AnalyseRows(int16_t* plane, size_t stride, uint32_t rows, uint32_t cols, bool full,
                 Analyse1D analyse) {
  // The line is copied out first because the analysis still reads neighbouring samples while it
  // writes results. The stride counts samples, not bytes.
  std::vector<int> line(cols);
  std::vector<int16_t> result(cols);
  for (uint32_t y = 0; y < rows; ++y) {
    int16_t* row = plane + y * stride;
    std::copy(row, row + cols, line.begin());
    analyse(line.data(), result.data(), cols, full);
    std::copy(result.begin(), result.end(), row);
  }
}

void AnalyseColumns(int16_t* plane, size_t stride, uint32_t rows, uint32_t cols, bool full,
                    Analyse1D analyse) {
  std::vector<int> line(rows);
  std::vector<int16_t> result(rows);
  for (uint32_t x = 0; x < cols; ++x) {
    for (uint32_t y = 0; y < rows; ++y) line[y] = plane[y * stride + x];
    analyse(line.data(), result.data(), rows, full);
    for (uint32_t y = 0; y < rows; ++y) plane[y * stride + x] = result[y];
  }
}

}  // namespace

void AnalyseLevelA(int16_t* plane, size_t stride, uint32_t rows, uint32_t cols, bool full) {
  // The decoder undoes the column step first, so the row step comes first here.
  AnalyseRows(plane, stride, rows, cols, full, AnalyseRowA);
  // After both passes the averages fill the top left quarter of the area and the details the other
  // three.
  AnalyseColumns(plane, stride, rows, cols, full, AnalyseColumnA);
}

void AnalyseLevelB(int16_t* plane, size_t stride, uint32_t rows, uint32_t cols, bool full) {
  // Opposite order to family A. Each pass rounds, so swapping the two would give different
  // coefficients; the pass applied last must be undone first.
  AnalyseColumns(plane, stride, rows, cols, full, AnalyseColumnB);
  AnalyseRows(plane, stride, rows, cols, full, AnalyseRowB);
}

}  // namespace plenar::tools
