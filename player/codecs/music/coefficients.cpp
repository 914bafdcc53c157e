/*
 * Turns the fields of a frame into transform coefficients. DequantiseSpectrum must run first, as
 * ReconstructSpectrum takes its residual in the same buffer and overwrites it with the shaped
 * spectrum. That second step decodes the peak component and the envelopes, combines them with the
 * residual, cuts each block at the bandwidth and, for long and medium blocks, may zero the weakest
 * coefficients. Blocks lie channel by channel, then block by block. It also advances the LSP and
 * envelope histories in the shared state, so it should run once per frame, in frame order.
 */
#include "player/codecs/music/coefficients.h"

#include <algorithm>
#include <cmath>

#include "player/codecs/music/envelopes.h"

namespace plenar::music {
namespace {

// Rounds to the nearest 1/400: 1.2345 becomes 493.8, then 494, then 1.235. The cast truncates
// towards zero, so this holds only for x of 0 or more.
float Round400(float x) {
  return static_cast<float>(static_cast<int>(x * 400.0f + 0.5f)) * 0.0025f;
}

int HarmonicFactor(const MusicLayout& m) {
  switch (m.rate_class) {
    case 8:
      return 2;
    case 11:
    case 16:
      return 3;
    case 22:
      return m.params->bit_rate == 32000 ? 2 : 4;
    default:
      return 8;
  }
}

}  // namespace

// The low six bits of an index choose a row and bit 6 its sign: 0x45 is row 5 with weight -1/2.
// The sum is thus the mean of two signed rows.
void DequantiseSpectrum(const CoderCommon& s, const FrameParameters& f, float* spectrum) {
  const MusicLayout& m = *s.layout;
  const int kind = f.block_kind;
  const int stride = m.row_length[kind];
  const float* book_a = s.spectrum_books[kind][0];
  const float* book_b = s.spectrum_books[kind][1];
  const int16_t* table = m.interleave[kind];
  // Runs on across the vectors, so the interleave table lists target positions for all vectors
  // back to back.
  int element = 0;
  for (int j = 0; j < m.vectors[kind]; ++j) {
    const float* a = book_a + (f.spectrum_a[j] & 63) * stride;
    const float* b = book_b + (f.spectrum_b[j] & 63) * stride;
    const float sa = IndexSign(f.spectrum_a[j]);
    const float sb = IndexSign(f.spectrum_b[j]);
    for (int k = 0; k < m.vector_length[kind][j]; ++k) {
      spectrum[table[element++]] = sb * b[k] + sa * a[k];
    }
  }
}

// Spaces the periods evenly from one to six times the base. With N = 1024 and class 16 the base is
// 12.8, so index 0 gives 12.8 and the highest index 76.8. The period field needs at least one bit,
// or steps would be 0.
float PeakPeriod(const MusicLayout& m, int index) {
  const float base = static_cast<float>(m.frame_length) * 0.2f / static_cast<float>(m.rate_class);
  const float lo = Round400(base);
  const float hi = Round400(6.0f * base);
  const float steps = static_cast<float>((1 << m.params->peak_period_bits) - 1);
  return Round400(lo + (hi - lo) * static_cast<float>(index) / steps);
}

int PeakWidth(const MusicLayout& m, float period) {
  const float h = static_cast<float>(HarmonicFactor(m));
  const float length = static_cast<float>(m.params->peak_shape_length);
  const float n = static_cast<float>(m.frame_length);
  if (m.rate_class == 22 && m.params->bit_rate == 32000) {
    // Multiplied out, this is h * length * (period + 2) / n, rounded to nearest, whereas the other
    // modes truncate.
    return static_cast<int>((2.0f / period + 1.0f) * h * length * period / n + 0.5f);
  }
  return static_cast<int>(h * length * period / n);
}

// Fills exactly peak_shape_length entries. For width 3 and period 10.4 they are 0, then 9 to 11
// around 10, then 20 to 22 around 21. A peak at zero has only its upper half.
void PeakPositions(const MusicLayout& m, float period, int16_t* positions) {
  const int length = m.params->peak_shape_length;
  const int n = m.frame_length;
  const int w = PeakWidth(m, period);
  int placed = 0;
  for (int i = 0; i < w / 2 && placed < length; ++i) positions[placed++] = static_cast<int16_t>(i);
  for (int k = 1; k <= length && placed < length; ++k) {
    const int centre = static_cast<int>(static_cast<float>(k) * period + 0.5f);
    // Width 0 still places the centre, because (0 - 1) / 2 truncates to 0. So each k uses at least
    // one entry.
    for (int pos = centre - w / 2; pos <= centre + (w - 1) / 2 && placed < length; ++pos) {
      // A position outside the spectrum still uses up its shape value, which keeps later values
      // lined up with their own peaks.
      positions[placed++] = static_cast<int16_t>(pos >= 0 && pos < n ? pos : -1);
    }
  }
  while (placed < length) positions[placed++] = -1;
}

void DecodePeakComponent(const CoderCommon& s, const FrameParameters& f, float* out) {
  const MusicLayout& m = *s.layout;
  const MusicCoderParams& p = *m.params;
  const int n = m.frame_length;
  // Cleared before the early returns, so that the caller can add the result for any block kind.
  std::fill(out, out + m.channels * n, 0.0f);
  if (f.block_kind != kLongBlock) return;
  if (p.peak_period_bits + m.channels * p.peak_shape_bits + p.peak_gain_bits == 0) return;
  const int stride = m.peak_row_length;
  const int length = p.peak_shape_length;
  float shape[kMaxChannels * kMaxPeakShapeLength];
  int element = 0;
  for (int j = 0; j < m.peak_vectors; ++j) {
    const float* a = s.peak_book + (f.peak_a[j] & 63) * stride;
    // Both peak books share one array: rows 0 to 63 are A, and B starts at row 64.
    const float* b = s.peak_book + (64 + (f.peak_b[j] & 63)) * stride;
    const float sa = IndexSign(f.peak_a[j]);
    const float sb = IndexSign(f.peak_b[j]);
    for (int k = 0; k < m.peak_vector_length[j]; ++k) {
      shape[m.peak_interleave[element++]] = sb * b[k] + sa * a[k];
    }
  }
  const float gain_limit = 25000.0f;
  int16_t positions[kMaxPeakShapeLength];
  for (int c = 0; c < m.channels; ++c) {
    const int index = f.peak_period[c] & ((1 << p.peak_period_bits) - 1);
    PeakPositions(m, PeakPeriod(m, index), positions);
    // Adding one half takes the middle of the quantiser step, so gain index 0 does not expand from
    // zero.
    const float g = MuLawExpand((static_cast<float>(f.peak_gain[c]) + 0.5f) * m.peak_gain_step,
                                gain_limit, static_cast<float>(p.peak_gain_mu));
    float* channel = out + c * n;
    for (int i = 0; i < length; ++i) {
      if (positions[i] >= 0) channel[positions[i]] = shape[c * length + i] * g;
    }
  }
}

// Level 1 keeps 70 percent, and each further level 20 points less: bandwidth 512 at level 1 gives
// 358.4, cut to 358.
int PostFilterKeep(int bandwidth, int level) {
  const float x = 0.9f - 0.2f * static_cast<float>(level);
  return static_cast<int>(static_cast<float>(bandwidth) * x);
}

void PostFilterBlock(float* block, int length, int keep, float* keys, int16_t* order) {
  // Ranked: index 0, then L-1 down to 2; among equal magnitudes the later one is smaller.
  // Non-numbers rank as 0 so the ordering stays strict and weak.
  int count = 0;
  order[count++] = 0;
  for (int i = length - 1; i >= 2; --i) order[count++] = static_cast<int16_t>(i);
  for (int i = 0; i < length; ++i) {
    const float v = std::fabs(block[i]);
    keys[i] = std::isnan(v) ? 0.0f : v;
  }
  // Counted over the whole block, although keep comes from the bandwidth: the zeros above the
  // bandwidth rank lowest and use up their share of the drops first.
  const int drop = length - keep;
  if (drop <= 0) return;
  // Position in the insertion order: 0 first, then L-1 as 1, ..., 2 as L-2.
  auto rank = [length](int i) { return i == 0 ? 0 : length - i; };
  auto smaller = [&](int16_t a, int16_t b) {
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return rank(a) > rank(b);
  };
  // With coefficient 1 left out, count is length - 1, so a keep of 0 would otherwise run one past
  // the list.
  const int zeroed = drop < count ? drop : count;
  // Only which entries are smallest matters, not their order, so a partial selection is enough.
  // When all are dropped it is not needed.
  if (zeroed < count) std::nth_element(order, order + zeroed, order + count, smaller);
  for (int i = 0; i < zeroed; ++i) block[order[i]] = 0.0f;
}

void ReconstructSpectrum(CoderCommon* s, const FrameParameters& f, float* spectrum) {
  const MusicLayout& m = *s->layout;
  const int kind = f.block_kind;
  const int total = m.channels * m.frame_length;
  const int length = m.block_length[kind];
  const int blocks = m.blocks[kind];
  ScratchArena* arena = &s->arena;
  ArenaBuffer<float> peak(arena, total);
  ArenaBuffer<float> bark(arena, total);
  ArenaBuffer<float> lpc(arena, kMaxChannels * length);
  float gains[kMaxChannels * kMaxBlocks];
  DecodePeakComponent(*s, f, peak.get());
  DecodeBarkEnvelope(s, f, bark.get());
  DecodeGains(*s, f, gains);
  // Called once per frame, ahead of the channel loop, because both channels' LSPs belong to the
  // same step of the history.
  BeginLspFrame(s);
  float lsp[kMaxLpcOrder];
  for (int c = 0; c < m.channels; ++c) {
    DecodeLsp(s, c, f.lsp_history[c], f.lsp_stage1[c], f.lsp_split[c], lsp);
    LpcEnvelope(s, kind, lsp, lpc.get() + c * length);
  }
  for (int c = 0; c < m.channels; ++c) {
    const float* envelope = lpc.get() + c * length;
    for (int b = 0; b < blocks; ++b) {
      const int offset = (c * blocks + b) * length;
      const float gain = gains[c * blocks + b];
      for (int k = 0; k < length; ++k) {
        const int i = offset + k;
        // The gain and bark envelope shape only the residual; the peak part has its own gain, and
        // the LPC envelope applies to both. All blocks of a channel share that one envelope.
        spectrum[i] = envelope[k] * (peak[i] + bark[i] * (spectrum[i] * gain));
      }
    }
  }
  const int bandwidth = m.bandwidth[kind];
  for (int blk = 0; blk < m.channels * blocks; ++blk) {
    std::fill(spectrum + blk * length + bandwidth, spectrum + (blk + 1) * length, 0.0f);
  }
  // Must follow the bandwidth cut, since the post-filter counts on the coefficients above it being
  // zero.
  if (kind == kShortBlock || f.post_filter == 0) return;
  const int keep = PostFilterKeep(bandwidth, f.post_filter);
  ArenaBuffer<float> keys(arena, length);
  ArenaBuffer<int16_t> order(arena, length);
  for (int blk = 0; blk < m.channels * blocks; ++blk) {
    PostFilterBlock(spectrum + blk * length, length, keep, keys.get(), order.get());
  }
}

}  // namespace plenar::music
