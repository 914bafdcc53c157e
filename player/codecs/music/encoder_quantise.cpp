// Envelope and spectrum quantisation of the music encoder. Every quantiser works against
// the decoder's reconstruction and updates the decoder's histories through the decoder's
// own functions.
//
// Choices the format leaves open, fixed here:
// - LPC analysis: the frame-type-windowed 2N samples; since the decoded envelope
//   1/|A|^2 multiplies amplitudes, the autocorrelation is taken of the magnitude spectrum
//   (the cosine transform of |X|), in double; then the lag window, a white-noise correction
//   of 1.0001 on r[0], Levinson-Durbin, and the LSPs in radians from the polynomial's roots.
// - LSP search: for both history flags, the 4 first-stage rows nearest the target, each
//   with the best split row per split; the smallest squared LSP error wins.
// - Bark search errors are compared in the codebook's stored units (values x 2048), where
//   truncating them to integers decides the history flag; a silent block keeps flag 0.
// - The peak-weight factor r uses |residual| before the peak is removed as g*e.
#include <algorithm>
#include <cmath>

#include "player/codecs/dsp/fft.h"
#include "player/codecs/dsp/lpc.h"
#include "player/codecs/music/coefficients.h"
#include "player/codecs/music/envelopes.h"
#include "player/codecs/music/music_encoder.h"
#include "player/codecs/music/transform.h"
#include "player/codecs/music/vector_search.h"

namespace plenar::music {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr double kPi = 3.14159265358979323846;
constexpr int kLspCandidates = 4;

// Truncates to an index of the given width and clamps it: with 3 bits, 6.9 gives 6 and 9.2 gives
// 7. The negated comparison also sends NaN to 0. Gains are expanded from index + 0.5, the middle
// of the interval that truncation leaves.
int ClampIndex(float x, int bits) {
  const int top = (1 << bits) - 1;
  if (!(x > 0.0f)) return 0;
  if (x >= static_cast<float>(top)) return top;
  return static_cast<int>(x);
}

// The long-block window that the LPC analysis of a frame type uses.
void AnalysisSlopes(int type, int blocks, int* left, int* right) {
  // Types 1 and 2 are analysed with the slopes of type 0. The other types take the left slope of
  // their first block and the right slope of their last, as if one long block spanned the frame.
  if (type == 1 || type == 2) type = 0;
  int unused;
  BlockSlopes(type, 0, blocks, left, &unused);
  BlockSlopes(type, blocks - 1, blocks, &unused, right);
}

void QuantiseLspChannel(MusicEncoderState* e, FrameParameters* f, int channel, float* lsp) {
  // Derives the line spectral frequencies of one channel, searches their codebook indices and then
  // runs DecodeLsp, so that lsp holds what the decoder will see. The envelope must be built from
  // that output rather than from lsf.
  CoderCommon* s = &e->common;
  const MusicLayout& m = *s->layout;
  const MusicCoderParams& p = *m.params;
  const int n = m.frame_length;
  const int order = p.lpc_order;
  const int type = f->frame_type;
  int left, right;
  AnalysisSlopes(type, m.blocks[f->block_kind], &left, &right);
  double r[kMaxLpcOrder + 1] = {};
  {
    ArenaBuffer<float> x(&s->arena, 2 * n);
    const int frame = m.channels * n;
    for (int i = 0; i < n; ++i) {
      x[i] = e->history[channel * n + i];
      x[n + i] = e->history[frame + channel * n + i];
    }
    for (int i = 0; i < 2 * n; ++i) x[i] *= BlockWindowAt(*s, n, left, right, i);
    // The envelope multiplies amplitudes, so the predictor models the magnitude spectrum:
    // the "autocorrelation" is the cosine transform of |X| rather than of |X|^2.
    ArenaBuffer<float> spectrum(&s->arena, 2 * n + 2);
    std::copy_n(x.get(), 2 * n, spectrum.get());
    RealFft(spectrum.get(), m.log2_length[kLongBlock] + 1, kFftForward);
    ArenaBuffer<float> magnitude(&s->arena, n + 1);
    for (int k = 0; k <= n; ++k) {
      magnitude[k] =
          std::sqrt(spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]);
    }
    double sums[kMaxLpcOrder + 1] = {};
    // Sums the cosine transform over bins 0 to n. The first and last bins occur once in the full
    // 2n-point spectrum and the others twice, hence the weights 1 and 2.
    for (int k = 0; k <= n; ++k) {
      // cos(lag x theta) by the Chebyshev recurrence.
      const double weight = ((k == 0 || k == n) ? 1.0 : 2.0) * magnitude[k];
      const double c1 = std::cos(kPi * k / n);
      double previous = 1.0, current = c1;
      sums[0] += weight;
      for (int lag = 1; lag <= order; ++lag) {
        sums[lag] += weight * current;
        const double next = 2.0 * c1 * current - previous;
        previous = current;
        current = next;
      }
    }
    // The lag window damps the higher lags in double precision, before the values are narrowed to
    // float for the recursion.
    for (int lag = 0; lag <= order; ++lag) r[lag] = sums[lag] * e->lag_window[lag];
  }
  float lsf[kMaxLpcOrder];
  float rf[kMaxLpcOrder + 1];
  float a[kMaxLpcOrder + 1];
  // Silence has no energy to divide by in the recursion, so it gets the flat predictor A = 1
  // instead.
  if (r[0] > 0) {
    rf[0] = static_cast<float>(r[0] * 1.0001);
    for (int k = 1; k <= order; ++k) rf[k] = static_cast<float>(r[k]);
    LevinsonDurbin(rf, order, a, nullptr);
  } else {
    a[0] = 1.0f;
    for (int k = 1; k <= order; ++k) a[k] = 0.0f;
  }
  LpcToLsf(a, order, kTwoPi, lsf);

  // Targets of the residual for both history flags, as DecodeLsp predicts.
  const float* r_prev = s->lsp_residual + channel * 21;
  float best_error = INFINITY;
  int best_h = 0, best_a = 0;
  uint16_t best_split[kMaxLspSplits] = {};
  const int stage1_rows = 1 << p.lsp_stage1_bits;
  const int split_rows = 1 << p.lsp_split_bits;
  // Both history flags are tried in full. Without a usable previous frame (a depth other than 1)
  // they yield identical targets, and flag 0 wins because a later candidate must be strictly
  // better.
  for (int h = 0; h < 2; ++h) {
    float scale[kMaxLpcOrder], target[kMaxLpcOrder];
    for (int i = 0; i < order; ++i) {
      const float rho = s->predictor[h][i];
      const bool predicted = s->lsp_depth == 1;
      scale[i] = predicted ? 1.0f - rho : 1.0f;
      const float prediction = predicted ? rho * r_prev[i] : 0.0f;
      // Solves lsf = rho * previous + (1 - rho) * target for the target. With rho = 0.5, a
      // previous residual of 0.8 and lsf = 1.0, it is (1.0 - 0.4) / 0.5 = 1.2.
      target[i] = (lsf[i] - prediction) / scale[i];
    }
    TopK nearest(kLspCandidates);
    for (int row = 0; row < stage1_rows; ++row) {
      float err = 0;
      for (int i = 0; i < order; ++i) {
        // Multiplying by scale turns the residual error back into an error of the LSP itself, so
        // totals for the two flags can be compared.
        const float d = scale[i] * (target[i] - s->lsp_rows[row][i]);
        err += d * d;
      }
      // The error is negated because the nearest row has to get the highest score.
      nearest.Offer(row, -err);
    }
    const int count = nearest.count;
    const int* cand = nearest.item;
    for (int c = 0; c < count; ++c) {
      const float* first = s->lsp_rows[cand[c]];
      float total = 0;
      uint16_t split[kMaxLspSplits];
      // The splits share one set of rows and each uses only its own coefficient range. Squared
      // errors add up over the ranges, so every split can be searched on its own and the minima
      // summed.
      for (int k = 0; k < p.lsp_split_count; ++k) {
        float best = INFINITY;
        for (int row = 0; row < split_rows; ++row) {
          const float* v = s->lsp_rows[s->lsp_split_row0 + row];
          float err = 0;
          for (int i = m.split_begin[k]; i < m.split_end[k]; ++i) {
            const float d = scale[i] * (target[i] - first[i] - v[i]);
            err += d * d;
          }
          if (err < best) best = err, split[k] = static_cast<uint16_t>(row);
        }
        total += best;
      }
      if (total < best_error) {
        best_error = total;
        best_h = h;
        best_a = cand[c];
        std::copy_n(split, p.lsp_split_count, best_split);
      }
    }
  }
  f->lsp_history[channel] = static_cast<uint16_t>(best_h);
  f->lsp_stage1[channel] = static_cast<uint16_t>(best_a);
  std::copy_n(best_split, p.lsp_split_count, f->lsp_split[channel]);
  // DecodeLsp overwrites the residual history, so the values that the prediction used are saved
  // first for the observer.
  float previous[kMaxLpcOrder];
  std::copy_n(r_prev, order, previous);
  const int depth = s->lsp_depth;
  DecodeLsp(s, channel, best_h, best_a, best_split, lsp);
  if (e->observer != nullptr) {
    e->observer->OnLsp(lsf, previous, depth, s->lsp_residual + channel * 21, best_h);
  }
}

// Peak component of a long frame: chooses the period with the most residual energy on its
// harmonics, codes the shape and gain, subtracts the decoded component from the residual
// and leaves it in `component`.
void QuantisePeak(MusicEncoderState* e, FrameParameters* f, float* residual, float* component) {
  CoderCommon* s = &e->common;
  const MusicLayout& m = *s->layout;
  const MusicCoderParams& p = *m.params;
  const int n = m.frame_length;
  const int length = p.peak_shape_length;
  float shape[kMaxChannels * kMaxPeakShapeLength];
  float norm[kMaxChannels];
  int16_t positions[kMaxChannels][kMaxPeakShapeLength];
  for (int c = 0; c < m.channels; ++c) {
    const float* x = residual + c * n;
    // Starting below zero lets index 0 win even when the residual is all zero, so a valid period
    // is always chosen. Ties keep the lower index.
    float best = -1.0f;
    int best_index = 0;
    int16_t pos[kMaxPeakShapeLength];
    for (int index = 0; index < (1 << p.peak_period_bits); ++index) {
      PeakPositions(m, PeakPeriod(m, index), pos);
      float energy = 0;
      for (int i = 0; i < length; ++i) {
        // A negative position marks an entry of the shape that has no coefficient for this period.
        // It adds no energy here, is coded as 0 below and is skipped when the component is built.
        if (pos[i] >= 0) energy += x[pos[i]] * x[pos[i]];
      }
      if (energy > best) best = energy, best_index = index;
    }
    f->peak_period[c] = static_cast<uint16_t>(best_index);
    PeakPositions(m, PeakPeriod(m, best_index), positions[c]);
    float energy = 0;
    for (int i = 0; i < length; ++i) {
      const int at = positions[c][i];
      shape[c * length + i] = at >= 0 ? x[at] : 0.0f;
      energy += shape[c * length + i] * shape[c * length + i];
    }
    // The shape is divided by its RMS so that the codebook has to match only its form, while the
    // gain carries the level. The 0.001 keeps the divisor above zero for an empty shape.
    norm[c] = std::sqrt(energy / static_cast<float>(length) + 0.001f);
    for (int i = 0; i < length; ++i) shape[c * length + i] /= norm[c];
    const float compressed = MuLawCompress(norm[c], 25000.0f, static_cast<float>(p.peak_gain_mu));
    f->peak_gain[c] =
        static_cast<uint16_t>(ClampIndex(compressed / m.peak_gain_step, p.peak_gain_bits));
  }
  // Shape vectors, gathered through the peak interleave table.
  float decoded_shape[kMaxChannels * kMaxPeakShapeLength];
  const FieldList& list = m.fields[kLongBlock];
  // The peak pairs follow the long list's spectrum pairs, envelope, gain and LSP fields.
  int field = list.count - 2 * m.peak_vectors - 2 * m.channels - m.config->filler_count;
  float target[kMaxPeakShapeLength], weight[kMaxPeakShapeLength], out[kMaxPeakShapeLength];
  std::fill_n(weight, kMaxPeakShapeLength, 1.0f);
  // The first book's 64 rows come before the second book in the same table.
  const float* book_a = s->peak_book;
  const float* book_b = s->peak_book + 64 * m.peak_row_length;
  for (int j = 0; j < m.peak_vectors; ++j) {
    const int start = m.peak_vector_start[j];
    const int len = m.peak_vector_length[j];
    // The interleave table spreads each vector over the shapes of all channels, so every channel
    // must be normalised before the first search. The same table puts the decoded values back.
    for (int k = 0; k < len; ++k) target[k] = shape[m.peak_interleave[start + k]];
    SearchPair(book_a, book_b, m.peak_row_length, list.widths[field], list.widths[field + 1],
               p.peak_shape_candidates, target, weight, len, &f->peak_a[j], &f->peak_b[j], out);
    // Each vector uses two consecutive width fields, one for each index of the pair.
    field += 2;
    for (int k = 0; k < len; ++k) decoded_shape[m.peak_interleave[start + k]] = out[k];
    if (e->observer != nullptr)
      e->observer->OnPeakVector(j, target, len, f->peak_a[j], f->peak_b[j]);
  }
  std::fill(component, component + m.channels * n, 0.0f);
  // Gains are applied in a separate pass because a vector can hold values of several channels, so
  // a shape is complete only once all vectors are decoded.
  for (int c = 0; c < m.channels; ++c) {
    const float g = MuLawExpand((static_cast<float>(f->peak_gain[c]) + 0.5f) * m.peak_gain_step,
                                25000.0f, static_cast<float>(p.peak_gain_mu));
    for (int i = 0; i < length; ++i) {
      const int at = positions[c][i];
      if (at < 0) continue;
      component[c * n + at] = decoded_shape[c * length + i] * g;
      // The decoded value is subtracted, not the original, so the peak's quantisation error stays
      // in the residual for the spectrum vectors to code.
      residual[c * n + at] -= component[c * n + at];
    }
  }
}

// Bark envelope of every block; divides the residual by the decoded envelope.
void QuantiseBark(MusicEncoderState* e, FrameParameters* f, const bool* silent_channel,
                  float* residual, float* envelope) {
  CoderCommon* s = &e->common;
  const MusicLayout& m = *s->layout;
  const MusicCoderParams& p = *m.params;
  const int kind = f->block_kind;
  const int length = m.block_length[kind];
  const int bands = m.bark_bands[kind];
  const int* edges = m.bark_edges[kind];
  const int vectors = p.bark_vectors[kind];
  // The vectors interleave the bands: element d of vector v is band d * vectors + v. With 20 bands
  // and 4 vectors, vector 1 holds bands 1, 5, 9, 13 and 17.
  const int dim = bands / vectors;
  const int rows = 1 << p.bark_bits[kind];
  const float w = BarkHistoryWeight(kind);
  const float stored = 2048.0f;
  for (int c = 0; c < m.channels; ++c) {
    // The history belongs to the channel, not to the block, so each block is predicted from the
    // one decoded before it and the blocks must be coded in order.
    const float* history = s->bark_history[kind] + c * bands;
    for (int b = 0; b < m.blocks[kind]; ++b) {
      float* x = residual + (c * m.blocks[kind] + b) * length;
      double total_energy = 0;
      for (int k = 0; k < length; ++k) total_energy += static_cast<double>(x[k]) * x[k];
      const bool silent = silent_channel[c] || !(total_energy > 0);
      const double rms = std::sqrt(total_energy / length);
      float level[kMaxBands], weight[kMaxBands];
      int start = 0;
      for (int band = 0; band < bands; ++band) {
        double energy = 0;
        for (int k = start; k < edges[band]; ++k) energy += static_cast<double>(x[k]) * x[k];
        const int width = edges[band] - start;
        // The level is the band's RMS relative to the block's, so a flat spectrum gives 1 in each
        // band and the target below becomes 0. Silent blocks skip the division because their rms
        // may be 0.
        level[band] = silent ? 0.0f : static_cast<float>(std::sqrt(energy / width) / rms);
        weight[band] = kind == kLongBlock ? std::pow(level[band], 0.4f) : std::sqrt(level[band]);
        start = edges[band];
      }
      uint16_t chosen[2][4];
      float totals[2] = {0, 0};
      float targets[2][kMaxBands];
      for (int v = 0; v < vectors; ++v) {
        for (int variant = 0; variant < 2; ++variant) {
          float best = INFINITY;
          for (int row = 0; row < rows; ++row) {
            const float* cb = s->bark_books[kind] + row * dim;
            float err = 0;
            for (int d = 0; d < dim; ++d) {
              const int band = d * vectors + v;
              const float t = level[band] - 1.0f;
              // With the history flag, the target is what remains after the predicted part,
              // rescaled. For w = 0.5, a level of 1.4 and a history of 0.2, it is (0.4 - 0.1) /
              // 0.5 = 0.6.
              const float target = variant == 0 ? t : (t - w * history[band]) / (1.0f - w);
              targets[variant][band] = target;
              const float diff = (target - cb[d]) * stored;
              err += weight[band] * diff * diff;
            }
            // An error in the rescaled target counts only (1 - w) times in the envelope, so the
            // squared error is scaled to match variant 0 before the totals are compared.
            if (variant == 1) err *= (1.0f - w) * (1.0f - w);
            // A silent block has zero weights and therefore zero error for each row, so row 0 is
            // chosen throughout.
            if (err < best) best = err, chosen[variant][v] = static_cast<uint16_t>(row);
          }
          totals[variant] += best;
        }
      }
      // Totals that truncate to the same integer select the history: 12.9 against 12.1 gives flag
      // 1, while 11.9 against 12.1 gives flag 0.
      const int flag =
          silent || static_cast<int64_t>(totals[0]) < static_cast<int64_t>(totals[1]) ? 0 : 1;
      f->envelope_history[c][b] = static_cast<uint16_t>(flag);
      for (int v = 0; v < vectors; ++v) f->envelope[c][b][v] = chosen[flag][v];
      if (e->observer != nullptr) {
        float t[kMaxBands], wt[kMaxBands];
        // The observer's weights include the same factor that the search applied, so its targets
        // and weights reproduce the error being minimised.
        const float factor = flag ? (1.0f - w) * (1.0f - w) : 1.0f;
        for (int v = 0; v < vectors; ++v) {
          for (int d = 0; d < dim; ++d) {
            t[d] = targets[flag][d * vectors + v];
            wt[d] = weight[d * vectors + v] * factor;
          }
          e->observer->OnBarkVector(kind, t, wt, dim);
        }
      }
      float* env = envelope + (c * m.blocks[kind] + b) * length;
      // Decoding here moves the history forward for the next block and yields the envelope the
      // decoder will have. Dividing by that one, not by the measured levels, leaves the envelope's
      // coding error to the later stages.
      DecodeBarkBlock(s, kind, c, f->envelope[c][b], flag, env);
      for (int k = 0; k < length; ++k) x[k] /= env[k];
    }
  }
}

float BlockRms(const float* x, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += static_cast<double>(x[i]) * x[i];
  return static_cast<float>(std::sqrt(sum / count));
}

// First gain indices from the RMS of the residual, so the spectrum targets come out with
// an RMS near 1024.
void QuantiseGains(MusicEncoderState* e, FrameParameters* f, const float* residual) {
  const MusicLayout& m = *e->common.layout;
  const MusicCoderParams& p = *m.params;
  const int kind = f->block_kind;
  const int n = m.frame_length;
  const int length = m.block_length[kind];
  // The highest index also serves as the full-scale amplitude of the mu-law curve.
  const float limit = static_cast<float>((1 << p.gain_bits) - 1);
  const float sub_limit = static_cast<float>((1 << p.sub_gain_bits) - 1);
  for (int c = 0; c < m.channels; ++c) {
    const float rms = BlockRms(residual + c * n, n);
    f->gain[c] = static_cast<uint16_t>(
        ClampIndex(MuLawCompress(rms / m.gain_step, limit, p.gain_mu), p.gain_bits));
    // Long frames have a single gain per channel. The other kinds go on to refine it with one
    // sub-gain per block.
    if (kind == kLongBlock) continue;
    // This is the factor between an expanded sub-gain and the final block gain. It uses the
    // decoded channel gain, so the sub-gains also make up for its rounding. The divisor is 1024 *
    // 1024: one factor for the target level, one for the scale of the sub-gain.
    const float g = m.gain_step * m.sub_gain_step / 1048576.0f *
                    MuLawExpand(static_cast<float>(f->gain[c]) + 0.5f, limit, p.gain_mu);
    for (int b = 0; b < m.blocks[kind]; ++b) {
      const float block = BlockRms(residual + (c * m.blocks[kind] + b) * length, length);
      f->sub_gain[c][b] = static_cast<uint16_t>(
          ClampIndex(MuLawCompress(block / 1024.0f / g, sub_limit, p.gain_mu), p.sub_gain_bits));
    }
  }
}

}  // namespace

// Codes one frame in the order in which the decoder's values become known: LSP envelope, peak
// component, Bark envelope, gains, spectrum vectors. Each stage divides or subtracts its decoded
// result in place, so coefficients ends up as the residual before gain, not the spectrum passed
// in. The frame type and block kind must already be set in f, and because the histories advance, a
// frame can be coded only once.
void QuantiseFrame(MusicEncoderState* e, FrameParameters* f, float* coefficients) {
  CoderCommon* s = &e->common;
  const MusicLayout& m = *s->layout;
  const MusicCoderParams& p = *m.params;
  const int kind = f->block_kind;
  const int n = m.frame_length;
  const int length = m.block_length[kind];
  const int blocks = m.blocks[kind];
  const int total = m.channels * n;

  // One envelope per channel, which all blocks of that channel share.
  ArenaBuffer<float> lpc(&s->arena, kMaxChannels * length);
  // Must come before the channel loop, because the LSP history state it prepares for the frame is
  // read by each channel's search.
  BeginLspFrame(s);
  for (int c = 0; c < m.channels; ++c) {
    float lsp[kMaxLpcOrder];
    QuantiseLspChannel(e, f, c, lsp);
    LpcEnvelope(s, kind, lsp, lpc.get() + c * length);
  }
  for (int c = 0; c < m.channels; ++c) {
    for (int b = 0; b < blocks; ++b) {
      float* x = coefficients + (c * blocks + b) * length;
      for (int k = 0; k < length; ++k) x[k] /= lpc[c * length + k];
    }
  }

  // A channel of digital silence keeps its envelope flags at 0, whatever trace of the peak
  // component its residual then holds.
  bool silent[kMaxChannels];
  for (int c = 0; c < m.channels; ++c) {
    // Only exact zeros count as silence. The test has to run before QuantisePeak, which changes
    // the coefficients.
    silent[c] = std::all_of(coefficients + c * n, coefficients + (c + 1) * n,
                            [](float v) { return v == 0.0f; });
  }

  // aux: the peak component, then the search weights.
  ArenaBuffer<float> aux(&s->arena, total);
  std::fill(aux.get(), aux.get() + total, 0.0f);
  const bool has_peak =
      kind == kLongBlock && p.peak_period_bits + m.channels * p.peak_shape_bits > 0;
  // The residual from before the peak is removed is needed for the weights below. Frames without a
  // peak component request an empty buffer and never read it.
  ArenaBuffer<float> before(&s->arena, has_peak ? total : 0);
  if (has_peak) {
    std::copy_n(coefficients, total, before.get());
    QuantisePeak(e, f, coefficients, aux.get());
  } else {
    // Clears the peak fields so that no values from an earlier frame remain in f.
    std::fill_n(f->peak_a, kMaxPeakVectors, 0);
    std::fill_n(f->peak_b, kMaxPeakVectors, 0);
    std::fill_n(f->peak_period, kMaxChannels, 0);
    std::fill_n(f->peak_gain, kMaxChannels, 0);
  }
  for (int i = 0; i < total; ++i) {
    float r = 1.0f;
    if (has_peak) {
      const float ge = std::fabs(before[i]);
      const float y = aux[i];
      // Lowers the search weight where the peak component already covers the coefficient. With ge
      // = 100 and y = 80, r is 410.001 / 10010.001, about 0.04. The constant keeps small
      // coefficients from producing extreme ratios and the divisor from reaching zero, and the
      // clamp below means a weight is never raised.
      r = ((ge - y) * (ge - y) + 10.001f) / (ge * ge + 10.001f);
      if (r > 1.0f) r = 1.0f;
    }
    aux[i] = r;
  }

  ArenaBuffer<float> bark(&s->arena, total);
  // Must precede the gains, which are measured on the residual after the Bark envelope has been
  // divided out.
  QuantiseBark(e, f, silent, coefficients, bark.get());
  QuantiseGains(e, f, coefficients);
  float gains[kMaxChannels * kMaxBlocks];
  // The targets are scaled by the gains as the decoder reconstructs them, so the vectors absorb
  // the rounding of the indices.
  DecodeGains(*s, *f, gains);

  // Exponents of the two envelopes in the search weight. Being below 1, they flatten the
  // envelopes, so strong regions get more weight but less than in full proportion. Tonality
  // changes them for long and short blocks, while medium blocks keep the defaults.
  float alpha = 0.5f, beta = 0.6f;
  if (kind == kLongBlock && e->window.tonal) alpha = 0.6f, beta = 0.72f;
  if (kind == kShortBlock && e->window.tonal) alpha = 0.35f, beta = 0.72f;
  for (int c = 0; c < m.channels; ++c) {
    for (int b = 0; b < blocks; ++b) {
      const int offset = (c * blocks + b) * length;
      // The offset keeps a weight from vanishing when the decoded gain is very small.
      const float g = gains[c * blocks + b] + 0.1f;
      for (int k = 0; k < length; ++k) {
        aux[offset + k] *=
            std::pow(lpc[c * length + k], alpha) * std::pow(bark[offset + k], beta) * g;
      }
    }
  }

  // Spectrum vectors; `bark` now receives the decoded residual.
  float* decoded = bark.get();
  const FieldList& list = m.fields[kind];
  // Skips the fields ahead of the spectrum pairs: two where a post-filter field is present,
  // otherwise one.
  int field = m.has_post_filter && kind != kShortBlock ? 2 : 1;
  float target[64], weight[64], out[64];
  for (int j = 0; j < m.vectors[kind]; ++j) {
    const int start = m.vector_start[kind][j];
    const int len = m.vector_length[kind][j];
    for (int k = 0; k < len; ++k) {
      const int at = m.interleave[kind][start + k];
      // The interleave table can put several blocks and channels in one vector, so each
      // coefficient is divided by the gain of its own block. With a block length of 64, position
      // 200 belongs to block 3.
      target[k] = coefficients[at] / gains[at / length];
      weight[k] = aux[at];
    }
    SearchPair(s->spectrum_books[kind][0], s->spectrum_books[kind][1], m.row_length[kind],
               list.widths[field], list.widths[field + 1], p.spectrum_candidates[kind], target,
               weight, len, &f->spectrum_a[j], &f->spectrum_b[j], out);
    field += 2;
    // The vectors are stored before any gain is applied, so the refinement below can try new gains
    // without another search.
    for (int k = 0; k < len; ++k) decoded[m.interleave[kind][start + k]] = out[k];
    if (e->observer != nullptr)
      e->observer->OnSpectrumVector(kind, j, target, weight, len, f->spectrum_a[j],
                                    f->spectrum_b[j]);
  }

  // Gain refinement: the least-squares gain of each block for the chosen vectors,
  // re-quantised, then the best of that index and its two neighbours.
  const float limit = static_cast<float>((1 << p.gain_bits) - 1);
  const float sub_limit = static_cast<float>((1 << p.sub_gain_bits) - 1);
  // Weighted squared error of a range for a trial gain, with the same weights as the vector
  // search.
  auto error_of = [&](int offset, int count, float gain) {
    double err = 0;
    for (int i = offset; i < offset + count; ++i) {
      const double d = coefficients[i] - gain * decoded[i];
      err += aux[i] * d * d;
    }
    return err;
  };
  // The gain that minimises error_of: the weighted correlation divided by the weighted energy of
  // the decoded vector. For x = {2, 4}, decoded = {1, 2} and equal weights, it is 10 / 5 = 2. A
  // decoded range of zeros has no optimum and returns -1.
  auto optimum = [&](int offset, int count) {
    double num = 0, den = 0;
    for (int i = offset; i < offset + count; ++i) {
      num += aux[i] * coefficients[i] * decoded[i];
      den += aux[i] * decoded[i] * decoded[i];
    }
    return den > 0 ? static_cast<float>(num / den) : -1.0f;
  };
  for (int c = 0; c < m.channels; ++c) {
    if (kind == kLongBlock) {
      const float g = optimum(c * n, n);
      // A negative result means an empty decoded vector or one opposed to the residual. Neither
      // can be expressed as a gain index, so the first estimate stays.
      if (g < 0) continue;
      const int centre =
          ClampIndex(MuLawCompress(g * 1024.0f / m.gain_step, limit, p.gain_mu), p.gain_bits);
      double best = INFINITY;
      // Truncation on a curved scale need not give the index with the smallest error, so the
      // neighbours are tried too. The bounds keep idx within the gain field at both ends.
      for (int idx = std::max(0, centre - 1); idx <= std::min<int>(limit, centre + 1); ++idx) {
        const float gain = m.gain_step / 1024.0f * MuLawExpand(idx + 0.5f, limit, p.gain_mu);
        const double err = error_of(c * n, n, gain);
        if (err < best) best = err, f->gain[c] = static_cast<uint16_t>(idx);
      }
      continue;
    }
    // In frames with sub-gains the channel gain keeps its first value, because each sub-gain is
    // relative to it. Only the sub-gains are refined.
    const float g = m.gain_step * m.sub_gain_step / 1048576.0f *
                    MuLawExpand(static_cast<float>(f->gain[c]) + 0.5f, limit, p.gain_mu);
    for (int b = 0; b < blocks; ++b) {
      const int offset = (c * blocks + b) * length;
      const float opt = optimum(offset, length);
      if (opt < 0) continue;
      // Dividing by g gives the sub-gain's own scale, the inverse of the expansion used for the
      // trial gains below.
      const int centre = ClampIndex(MuLawCompress(opt / g, sub_limit, p.gain_mu), p.sub_gain_bits);
      double best = INFINITY;
      for (int idx = std::max(0, centre - 1); idx <= std::min<int>(sub_limit, centre + 1); ++idx) {
        const float gain = MuLawExpand(idx + 0.5f, sub_limit, p.gain_mu) * g;
        const double err = error_of(offset, length, gain);
        if (err < best) best = err, f->sub_gain[c][b] = static_cast<uint16_t>(idx);
      }
    }
  }
}

}  // namespace plenar::music
