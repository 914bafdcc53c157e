/*
 * Turns the coded indices of a frame into gains and spectral envelopes. Bark envelopes come
 * straight from codebook rows mixed with the previous block's values, while the LPC path runs in
 * two steps: DecodeLsp rebuilds a channel's LSPs and LpcEnvelope evaluates the spectrum they
 * describe. History lives in CoderCommon, so blocks and frames must be decoded in stream order,
 * with BeginLspFrame ahead of the first DecodeLsp.
 */
#include "player/codecs/music/envelopes.h"

#include <cmath>

namespace plenar::music {
namespace {

// The power-spectrum reciprocal of the LPC polynomial at x = cos(theta).
float EnvelopeAt(const float* q, int order, float x) {
  // Even entries of q go into one product and odd entries into the other; q must already hold
  // 2cos(lsp), as LpcEnvelope prepares it.
  float p = 1.0f;
  float qq = 1.0f;
  const float two_x = 2.0f * x;
  for (int i = 0; i < order; i += 2) p *= two_x - q[i];
  for (int i = 1; i < order; i += 2) qq *= two_x - q[i];
  return 1.0f / (qq * qq * (1.0f - x) + p * p * (1.0f + x));
}

// cos(pi (m + 1/2) / L) from the state's table.
float CentreCos(const CoderCommon& s, int m, int length) {
  const int n = s.layout->frame_length;
  // Entry i - 1 of the table serves as cos(pi i / 4n), so length must divide 2n. With n = length =
  // 512, m = 0 gives i = 2 and entry 1; m = 511 gives i = 2046 and again entry 1, negated.
  const int i = (2 * m + 1) * (2 * n / length);
  if (m < length / 2) return s.cos_table[i - 1];
  return -s.cos_table[4 * n - i - 1];
}

void FillLinear(float* p, int b, int step) {
  for (int k = 1; k < step; ++k) {
    const float w = static_cast<float>(k) / static_cast<float>(step);
    p[b + k] = (1.0f - w) * p[b] + w * p[b + step];
  }
}

// Evaluates the envelope on a grid of `fine` below L/2 and `coarse` from L/2 on,
// refining an interval at its midpoint where the curve bends towards a peak.
void InterpolatedEnvelope(const CoderCommon& s, const float* q, int order, int length, int fine,
                          int coarse, float* p) {
  const int half = length / 2;
  // All grid points are computed before any filling, because the last fine interval ends on
  // p[half], which the coarse loop writes.
  for (int m = 0; m < half; m += fine) p[m] = EnvelopeAt(q, order, CentreCos(s, m, length));
  int last = half;
  for (int m = half; m < length; m += coarse) {
    p[m] = EnvelopeAt(q, order, CentreCos(s, m, length));
    last = m;
  }
  auto refine_or_fill = [&](int b, int step, bool may_refine) {
    // Refines when the next grid point exceeds the mean of its neighbours by more than about 2.6%
    // (2 / 1.95) and the curve is higher on the left. The test reads two steps ahead, hence
    // may_refine near the end of each region.
    if (may_refine && p[b] + p[b + 2 * step] < 1.95f * p[b + step] && p[b] > p[b + 2 * step]) {
      const int mid = b + step / 2;
      p[mid] = EnvelopeAt(q, order, CentreCos(s, mid, length));
      FillLinear(p, b, step / 2);
      FillLinear(p, mid, step / 2);
    } else {
      FillLinear(p, b, step);
    }
  };
  for (int b = 0; b + fine <= half; b += fine) refine_or_fill(b, fine, b + fine < half);
  for (int b = half; b + coarse <= last; b += coarse) {
    refine_or_fill(b, coarse, b + 2 * coarse < length && b + coarse < last);
  }
  // Nothing lies to the right to interpolate towards: with length 512 and a coarse step of 16,
  // last is 496 and 497..511 repeat its value.
  for (int m = last + 1; m < length; ++m) p[m] = p[last];
}

}  // namespace

float MuLawExpand(float x, float limit, float mu) {
  if (x > limit) x = limit;
  if (x < -limit) x = -limit;
  const float magnitude = std::fabs(x);
  // The power of (1 + mu) is taken through base 2. With limit 1, mu 3 and x 0.5 it is 2^(2 * 0.5)
  // = 2, giving 1/3; MuLawCompress maps 1/3 back to 0.5.
  const float power = std::exp2(std::log2(1.0f + mu) * magnitude / limit);
  const float e = limit * (power - 1.0f) / mu;
  return x < 0 ? -e : e;
}

float MuLawCompress(float x, float limit, float mu) {
  // There is no clamp here, unlike in the expander, so an input beyond the limit yields a result
  // beyond it.
  const float magnitude = std::fabs(x);
  const float c = limit * std::log2(1.0f + mu * magnitude / limit) / std::log2(1.0f + mu);
  return x < 0 ? -c : c;
}

void DecodeGains(const CoderCommon& s, const FrameParameters& f, float* gains) {
  const MusicLayout& m = *s.layout;
  const MusicCoderParams& p = *m.params;
  const int kind = f.block_kind;
  const float limit = static_cast<float>((1 << p.gain_bits) - 1);
  const float sub_limit = static_cast<float>((1 << p.sub_gain_bits) - 1);
  for (int c = 0; c < m.channels; ++c) {
    // The added 0.5 picks the middle of an index's cell. For the top index the sum passes the
    // limit and the expander clamps it, so with 3 bits index 7 becomes 7.5 and then 7.
    const float e = MuLawExpand(static_cast<float>(f.gain[c]) + 0.5f, limit, p.gain_mu);
    if (kind == kLongBlock) {
      gains[c] = (m.gain_step / 1024.0f) * e;
      continue;
    }
    // The frame gain and the sub-gain each carry a step scaled by 1/1024, so their product is
    // divided by 1024 * 1024.
    const float factor = m.gain_step * m.sub_gain_step / 1048576.0f;
    const float g = factor * e;
    for (int b = 0; b < m.blocks[kind]; ++b) {
      gains[c * m.blocks[kind] + b] =
          MuLawExpand(static_cast<float>(f.sub_gain[c][b]) + 0.5f, sub_limit, p.gain_mu) * g;
    }
  }
}

float BarkHistoryWeight(int kind) {
  static constexpr float kWeights[3] = {0.28f, 0.35f, 0.4f};
  return kWeights[kind];
}

void BarkBandValues(const CoderCommon& s, int kind, const uint16_t* indices, float* values) {
  const MusicLayout& m = *s.layout;
  const int vectors = m.params->bark_vectors[kind];
  const int bands = m.bark_bands[kind];
  const int d = bands / vectors;
  const int rows = 1 << m.params->bark_bits[kind];
  for (int i = 0; i < vectors; ++i) {
    const float* row = s.bark_books[kind] + (indices[i] % rows) * d;
    // Vectors are interleaved over the bands: with 3 vectors and 12 bands, vector 1 fills bands 1,
    // 4, 7 and 10. The band count must be a multiple of the vector count for every band to be set.
    for (int n = 0; n < d; ++n) values[n * vectors + i] = row[n];
  }
}

void DecodeBarkBlock(CoderCommon* s, int kind, int channel, const uint16_t* indices,
                     int history_flag, float* out) {
  const MusicLayout& m = *s->layout;
  const int bands = m.bark_bands[kind];
  const int* edges = m.bark_edges[kind];
  float* history = s->bark_history[kind] + channel * bands;
  float values[kMaxBands];
  BarkBandValues(*s, kind, indices, values);
  const float w = static_cast<float>(history_flag & 1) * BarkHistoryWeight(kind);
  int start = 0;
  for (int band = 0; band < bands; ++band) {
    // With the flag clear w is 0 and history drops out. With w = 0.28, value 0.5 and history -0.2
    // the result is 0.36 - 0.056 + 1 = 1.304.
    float e = (1.0f - w) * values[band] + w * history[band] + 1.0f;
    if (e <= 0.1f) e = 0.1f;
    for (int k = start; k < edges[band]; ++k) out[k] = e;
    start = edges[band];
    // Stores the codebook value, not the mixed one, so a block influences only the next block of
    // its kind. It must follow the mixing above, which still needs the old value.
    history[band] = values[band];
  }
}

void DecodeBarkEnvelope(CoderCommon* s, const FrameParameters& f, float* envelope) {
  const MusicLayout& m = *s->layout;
  const int kind = f.block_kind;
  const int length = m.block_length[kind];
  for (int c = 0; c < m.channels; ++c) {
    for (int b = 0; b < m.blocks[kind]; ++b) {
      DecodeBarkBlock(s, kind, c, f.envelope[c][b], f.envelope_history[c][b],
                      envelope + (c * m.blocks[kind] + b) * length);
    }
  }
}

void BeginLspFrame(CoderCommon* s) {
  // DecodeLsp predicts only at a depth of exactly 1, so this has to run before it.
  if (s->lsp_depth < 1) ++s->lsp_depth;
}

void SpaceLsp(float* r, int order) {
  for (int i = 1; i < order; ++i) {
    const float gap = r[i] - r[i - 1];
    if (gap < 0.0001f) {
      // Each neighbour takes half the shortfall, which keeps their mean and also reorders a
      // swapped pair: 0.6 and 0.5 become 0.54995 and 0.55005.
      const float half = (0.0001f - gap) * 0.5f;
      r[i - 1] -= half;
      r[i] += half;
    }
  }
}

void DecodeLsp(CoderCommon* s, int channel, int h, int stage1, const uint16_t* splits, float* lsp) {
  const MusicLayout& m = *s->layout;
  const MusicCoderParams& p = *m.params;
  const int order = p.lpc_order;
  float* r_prev = s->lsp_residual + channel * 21;
  float* lsp_prev = s->lsp_previous + channel * 21;
  const float* rho = s->predictor[h & 1];
  const float lambda = static_cast<float>(s->concealed);
  float scale[kMaxLpcOrder];
  float prediction[kMaxLpcOrder];
  for (int i = 0; i < order; ++i) {
    if (s->lsp_depth == 1) {
      if (s->concealed == 0) {
        scale[i] = 1.0f - rho[i];
        prediction[i] = rho[i] * r_prev[i];
      } else {
        // After concealment the stored residual no longer matches the last LSPs, so the missing
        // one is solved from lsp_prev = (1 - g) r + g r_prev and weighted by g. A larger concealed
        // count trusts it less: rho 0.5 and count 2 give g = 0.25.
        const float g = rho[i] / lambda;
        scale[i] = 1.0f - g;
        prediction[i] = g * (lsp_prev[i] - r_prev[i] * g) / (1.0f - g);
      }
    } else {
      scale[i] = 1.0f;
      prediction[i] = 0.0f;
    }
  }
  const float* first = s->lsp_rows[stage1 % (1 << p.lsp_stage1_bits)];
  float r[kMaxLpcOrder];
  for (int k = 0; k < p.lsp_split_count; ++k) {
    // Split rows follow the first-stage rows in one table, and the modulo keeps an index inside
    // its section. The split ranges together must cover 0..order - 1, or parts of r stay unset.
    const float* split = s->lsp_rows[s->lsp_split_row0 + splits[k] % (1 << p.lsp_split_bits)];
    for (int i = m.split_begin[k]; i < m.split_end[k]; ++i) r[i] = first[i] + split[i];
  }
  SpaceLsp(r, order);
  // The spaced residual is saved without prediction, and only now, since the prediction above was
  // built from the previous one.
  for (int i = 0; i < order; ++i) r_prev[i] = r[i];
  for (int i = 0; i < order; ++i) lsp[i] = scale[i] * r[i] + prediction[i];
  SpaceLsp(lsp, order);
  for (int i = 0; i < order; ++i) lsp_prev[i] = lsp[i];
}

void LpcEnvelope(CoderCommon* s, int kind, const float* lsp, float* envelope) {
  const MusicLayout& m = *s->layout;
  const int order = m.params->lpc_order;
  const int length = m.block_length[kind];
  float q[kMaxLpcOrder];
  for (int i = 0; i < order; ++i) q[i] = 2.0f * std::cos(lsp[i]);
  if (kind == kShortBlock) {
    for (int k = 0; k < length / 2; ++k) {
      // The centre mirrored about the middle of the spectrum has the negated cosine, so one lookup
      // serves two coefficients.
      const float x = CentreCos(*s, k, length);
      envelope[k] = EnvelopeAt(q, order, x);
      envelope[length - 1 - k] = EnvelopeAt(q, order, -x);
    }
    return;
  }
  if (kind == kLongBlock) {
    InterpolatedEnvelope(*s, q, order, length, 8, 16, envelope);
    // A single value above 500 while concealed is nonzero discards the whole long envelope in
    // favour of a flat one.
    if (s->concealed > 0) {
      bool too_high = false;
      for (int k = 0; k < length; ++k) too_high |= envelope[k] > 500.0f;
      if (too_high) {
        for (int k = 0; k < length; ++k) envelope[k] = 1.0f;
      }
    }
    return;
  }
  InterpolatedEnvelope(*s, q, order, length, 2, 4, envelope);
}

}  // namespace plenar::music
