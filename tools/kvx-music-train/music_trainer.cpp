/*
 * Trains the tables by alternating between encoding and updating. TrainClass seeds one table set
 * per parameter set, and in each pass Collect runs the encoder with the current tables while a
 * Collector, acting as its observer, stores the targets. UpdatePair, UpdateSingle and UpdateLsp
 * then move the tables towards those targets. Spectrum books belong to one parameter set, while
 * bark, peak and LSP tables are trained in the first set and copied to the others. Updates
 * overwrite whole tables, so PinFixedValues has to follow them in every pass. Repeatable results
 * rest on the fixed seeds and on visiting inputs in order.
 */
#include "tools/kvx-music-train/music_trainer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>

#include "player/codecs/music/music_config.h"
#include "player/codecs/music/music_encoder.h"

namespace plenar::music {
namespace {

// At 0.5 the feedback factor rho / (1 - rho) described in UpdateLsp is exactly 1; at 0.6 it would
// already be 1.5.
constexpr double kMaxPredictor = 0.5;

// A bounded, deterministic sample of fixed-stride vectors (reservoir sampling with a fixed
// seed): targets, weights, lengths and the encoder's choice per entry.
class VectorStore {
 public:
  VectorStore(int stride, size_t capacity, uint32_t seed)
      : stride_(stride), capacity_(capacity), random_(seed) {}

  // Until the store is full every vector is appended. After that the n-th one gets in with
  // probability capacity / n, replacing a random slot: with room for 200000, the 400000th has an
  // even chance. The length must not exceed the stride.
  void Add(const float* target, const float* weight, int length, int choice) {
    // Counted before the draw, so that the new vector is part of the range and the modulus is
    // never zero.
    ++seen_;
    size_t slot = count();
    if (slot == capacity_) {
      const uint64_t pick = random_() % seen_;
      if (pick >= capacity_) return;
      slot = static_cast<size_t>(pick);
    } else {
      targets_.resize((slot + 1) * stride_);
      weights_.resize((slot + 1) * stride_);
      lengths_.push_back(0);
      choices_.push_back(0);
    }
    // Clears the whole slot first, since a replaced entry may have been longer. UpdateSingle reads
    // full rows without asking for the length, so the tail has to be zero.
    std::fill_n(&targets_[slot * stride_], stride_, 0.0f);
    std::fill_n(&weights_[slot * stride_], stride_, 0.0f);
    std::copy_n(target, length, &targets_[slot * stride_]);
    if (weight != nullptr) {
      std::copy_n(weight, length, &weights_[slot * stride_]);
    } else {
      // Without weights every coefficient inside the length counts equally, and the tail keeps its
      // zero weight.
      std::fill_n(&weights_[slot * stride_], length, 1.0f);
    }
    lengths_[slot] = length;
    choices_[slot] = choice;
  }

  size_t count() const { return lengths_.size(); }
  const float* target(size_t i) const { return &targets_[i * stride_]; }
  const float* weight(size_t i) const { return &weights_[i * stride_]; }
  int length(size_t i) const { return lengths_[i]; }
  // The encoder's indices: A in bits 0..7, B in bits 8..15.
  int choice(size_t i) const { return choices_[i]; }

 private:
  int stride_;
  size_t capacity_;
  std::mt19937 random_;
  // Counts discarded vectors too, which is what keeps the sample even over the whole input.
  uint64_t seen_ = 0;
  std::vector<float> targets_, weights_;
  std::vector<int> lengths_, choices_;
};

// One channel's LSP analysis of one frame.
struct LspSample {
  // Only the first lpc_order entries of the three arrays are filled; the rest are left unset.
  float lsf[kMaxLpcOrder];
  float previous[kMaxLpcOrder];
  float residual[kMaxLpcOrder];
  // Only the value 1 marks a predicted sample in UpdateLsp; with other values the frequencies
  // themselves are the target.
  int depth;
  // Picks the predictor row, 0 or 1, and is also used as an index into rho.
  int flag;
};

// Gathers the encoder's targets: spectrum vectors for the current parameter set, the
// envelope, peak and LSP targets for the class's shared tables. Two-codebook vectors carry
// the indices the encoder chose, which are their partition.
class Collector : public EncoderObserver {
 public:
  // Every store gets its own seed, so their random draws are separate but repeat from run to run.
  // A bark vector's width is the number of bands divided among the vectors of that block kind.
  Collector(const MusicLayout& m, int order) : order_(order) {
    for (int kind = 0; kind < 3; ++kind) {
      spectrum_.emplace_back(m.row_length[kind], 200000, 11 + kind);
      bark_.emplace_back(m.bark_bands[kind] / m.params->bark_vectors[kind], 100000, 21 + kind);
    }
    peak_ = std::make_unique<VectorStore>(m.peak_row_length, 60000, 31);
  }

  void OnSpectrumVector(int kind, int vector, const float* target, const float* weight, int length,
                        uint16_t index_a, uint16_t index_b) override {
    // Packs both choices into one int, which needs index_a to fit in 8 bits; UpdatePair takes them
    // apart again.
    spectrum_[kind].Add(target, weight, length, index_a | index_b << 8);
  }
  void OnBarkVector(int kind, const float* target, const float* weight, int length) override {
    // No choice is recorded, because UpdateSingle searches for the nearest row itself.
    bark_[kind].Add(target, weight, length, 0);
  }
  void OnPeakVector(int vector, const float* target, int length, uint16_t index_a,
                    uint16_t index_b) override {
    peak_->Add(target, nullptr, length, index_a | index_b << 8);
  }
  void OnLsp(const float* lsp, const float* previous, int depth, const float* residual,
             int flag) override {
    // The same sampling as in VectorStore::Add, but over whole structures. The slot pointer is
    // used only within this call, so later growth of the vector can't leave it dangling.
    ++lsp_seen_;
    LspSample* slot;
    if (lsp_.size() < 60000) {
      slot = &lsp_.emplace_back();
    } else {
      const uint64_t pick = lsp_random_() % lsp_seen_;
      if (pick >= lsp_.size()) return;
      slot = &lsp_[pick];
    }
    std::copy_n(lsp, order_, slot->lsf);
    std::copy_n(previous, order_, slot->previous);
    std::copy_n(residual, order_, slot->residual);
    slot->depth = depth;
    slot->flag = flag;
  }

  // The stores are public because TrainClass swaps them between collectors and hands them straight
  // to the update steps.
  std::vector<VectorStore> spectrum_;
  std::vector<VectorStore> bark_;
  std::unique_ptr<VectorStore> peak_;
  std::vector<LspSample> lsp_;

 private:
  int order_;
  std::mt19937 lsp_random_{41};
  uint64_t lsp_seen_ = 0;
};

// Rounds to the nearest integer and clamps symmetrically. Leaving out -32768 means that a stored
// value can also be negated within 16 bits.
int16_t ToStored(double v) {
  return static_cast<int16_t>(std::clamp(std::nearbyint(v), -32767.0, 32767.0));
}

// The rows and signs (+-1) of a coded pair.
struct Choice {
  int a, b;
  float sa, sb;
};

// One partition step and the two centroid steps of a two-codebook table. `scale` is the
// factor from stored values to the search's values.
void UpdatePair(const VectorStore& store, std::vector<int16_t>* stored_a,
                std::vector<int16_t>* stored_b, int stride, float scale) {
  // An index has six row bits, hence 64 rows; both tables must hold 64 * stride values.
  const int rows = 64;
  // With no targets the tables stay as they are, and the modulus used for reseeding is never zero.
  if (store.count() == 0) return;
  std::vector<float> a(stored_a->begin(), stored_a->end());
  std::vector<float> b(stored_b->begin(), stored_b->end());
  for (float& v : a) v *= scale;
  for (float& v : b) v *= scale;
  // The partition is the encoder's own choice with these tables.
  std::vector<Choice> choice(store.count());
  for (size_t i = 0; i < store.count(); ++i) {
    // Bits 0 to 5 are the row and bit 6 is the sign. A choice of 1347 splits into A = 67 and B =
    // 5: row 3 negated, and row 5 as it stands.
    const int a_index = store.choice(i) & 0xFF;
    const int b_index = store.choice(i) >> 8;
    choice[i] = {a_index & 63, b_index & 63, (a_index & 64) ? -1.0f : 1.0f,
                 (b_index & 64) ? -1.0f : 1.0f};
  }
  // A with B fixed, then B with the new A.
  for (int pass = 0; pass < 2; ++pass) {
    // These are references, so the second round already sees the A rows computed in the first,
    // before any rounding to stored values.
    std::vector<float>& book = pass == 0 ? a : b;
    const std::vector<float>& other = pass == 0 ? b : a;
    std::vector<double> num(rows * stride, 0.0), den(rows * stride, 0.0);
    for (size_t i = 0; i < store.count(); ++i) {
      const Choice& c = choice[i];
      const int row = pass == 0 ? c.a : c.b;
      const int other_row = pass == 0 ? c.b : c.a;
      const float sign = pass == 0 ? c.sa : c.sb;
      const float other_sign = pass == 0 ? c.sb : c.sa;
      for (int k = 0; k < store.length(i); ++k) {
        // The pair stands for the mean of its two signed rows, so this row should supply twice the
        // target minus the other row. For a target of 10 and another row of 8 with sign -1, x is
        // 20 + 8 = 28, and (28 - 8) / 2 gives 10 again.
        const double x = 2.0 * store.target(i)[k] - other_sign * other[other_row * stride + k];
        // Multiplying by the sign undoes it, so vectors that use the row negated still pull it the
        // right way.
        num[row * stride + k] += store.weight(i)[k] * sign * x;
        den[row * stride + k] += store.weight(i)[k];
      }
    }
    for (int r = 0; r < rows; ++r) {
      bool empty = true;
      // A row also counts as empty when it was chosen but all its weights were zero.
      for (int k = 0; k < stride; ++k) empty &= den[r * stride + k] <= 0;
      if (empty) {
        // Reseed from a target spread over the store.
        const size_t pick = (static_cast<size_t>(r) * 7919 + pass * 104729) % store.count();
        for (int k = 0; k < stride; ++k) {
          book[r * stride + k] = 1.4142f * store.target(pick)[k];
        }
        continue;
      }
      for (int k = 0; k < stride; ++k) {
        // Columns that no weighted vector reached, such as the tail beyond short vectors, keep
        // their old value.
        if (den[r * stride + k] > 0)
          book[r * stride + k] = num[r * stride + k] / den[r * stride + k];
      }
    }
  }
  for (size_t i = 0; i < a.size(); ++i) (*stored_a)[i] = ToStored(a[i] / scale);
  for (size_t i = 0; i < b.size(); ++i) (*stored_b)[i] = ToStored(b[i] / scale);
}

// Partition and weighted centroids of a single codebook (the bark tables).
void UpdateSingle(const VectorStore& store, std::vector<int16_t>* stored, int dim, float scale) {
  if (store.count() == 0) return;
  // The row count follows from the table's size, so dim must be the width the table was built
  // with.
  const int rows = static_cast<int>(stored->size()) / dim;
  std::vector<float> book(stored->begin(), stored->end());
  for (float& v : book) v *= scale;
  std::vector<double> num(rows * dim, 0.0), den(rows * dim, 0.0);
  std::vector<int> used(rows, 0);
  for (size_t i = 0; i < store.count(); ++i) {
    const float* t = store.target(i);
    const float* w = store.weight(i);
    int best = 0;
    float best_err = INFINITY;
    for (int r = 0; r < rows; ++r) {
      float err = 0;
      for (int d = 0; d < dim; ++d) {
        const float diff = t[d] - book[r * dim + d];
        err += w[d] * diff * diff;
      }
      // The strict comparison gives ties to the lowest row. A target whose weights are all zero
      // has error 0 everywhere and so lands in row 0.
      if (err < best_err) best_err = err, best = r;
    }
    ++used[best];
    for (int d = 0; d < dim; ++d) {
      // A tiny floor keeps zero-weight targets (silent bands) from leaving a row unset.
      const double wd = w[d] + 1e-6;
      num[best * dim + d] += wd * t[d];
      den[best * dim + d] += wd;
    }
  }
  for (int r = 0; r < rows; ++r) {
    // Decided by the count of vectors, since the weight floor makes the denominator positive for
    // any row that was used, even by silent bands alone.
    if (used[r] == 0) {
      const size_t pick = (static_cast<size_t>(r) * 7919) % store.count();
      for (int d = 0; d < dim; ++d) book[r * dim + d] = store.target(pick)[d];
      continue;
    }
    for (int d = 0; d < dim; ++d) book[r * dim + d] = num[r * dim + d] / den[r * dim + d];
  }
  for (size_t i = 0; i < book.size(); ++i) (*stored)[i] = ToStored(book[i] / scale);
}

// Predictors, then the first-stage and split rows of the LSP tables.
void UpdateLsp(const std::vector<LspSample>& samples, const MusicLayout& m,
               std::vector<float>* lsp) {
  if (samples.empty()) return;
  const MusicCoderParams& p = *m.params;
  const int order = p.lpc_order;
  const int stage1_rows = 1 << p.lsp_stage1_bits;
  const int split_rows = 1 << p.lsp_split_bits;
  // The vector holds three blocks in a row: first-stage rows, split rows, then two predictor rows
  // of `order` values. The pointers lead into it, so the updates happen in place.
  float* stage1 = lsp->data();
  float* split = stage1 + stage1_rows * order;
  float* rho = split + split_rows * order;
  // Predictors: with the quantised residual fixed, the least-squares rho of
  // lsf = (1 - rho) r + rho r_prev, per flag and coefficient. The encoder's residual follows
  // r_t = (lsf - rho r_(t-1)) / (1 - rho), which feeds a quantisation error back with the
  // factor rho / (1 - rho): above 0.5 the errors would grow from frame to frame, so the
  // predictors stay at or below kMaxPredictor, well inside [0, 0.9].
  for (int h = 0; h < 2; ++h) {
    for (int i = 0; i < order; ++i) {
      double num = 0, den = 0;
      for (const LspSample& s : samples) {
        if (s.depth != 1 || s.flag != h) continue;
        // Rewriting the model as lsf - r = rho (r_prev - r) makes rho the sum of products over the
        // sum of squares. With lsf 0.5, r 0.4 and r_prev 0.6, that is 0.02 / 0.04 = 0.5.
        const double x = s.previous[i] - s.residual[i];
        num += (s.lsf[i] - s.residual[i]) * x;
        den += x * x;
      }
      // A flag with no predicted samples, or with no difference to learn from, keeps its old
      // predictor.
      if (den > 0)
        rho[h * order + i] = static_cast<float>(std::clamp(num / den, 0.0, kMaxPredictor));
    }
  }
  // Residual targets under the new predictors.
  std::vector<float> targets(samples.size() * order);
  std::vector<float> weights(samples.size() * order);
  for (size_t n = 0; n < samples.size(); ++n) {
    const LspSample& s = samples[n];
    for (int i = 0; i < order; ++i) {
      const float r = rho[s.flag * order + i];
      const bool predicted = s.depth == 1;
      // An error in the residual reaches the frequency multiplied by 1 - r, so its square is
      // weighted by (1 - r)^2. With r 0.5, lsf 0.5 and previous 0.6, the target is (0.5 - 0.3) /
      // 0.5 = 0.4 and the weight 0.25. The division needs r below 1.
      const float scale = predicted ? 1.0f - r : 1.0f;
      targets[n * order + i] = predicted ? (s.lsf[i] - r * s.previous[i]) / scale : s.lsf[i];
      weights[n * order + i] = scale * scale;
    }
  }
  // The partition is greedy: the best first-stage row over all coefficients, then for each split
  // range the best row for what remains. Both searches use the tables from before this update.
  std::vector<int> first(samples.size());
  std::vector<std::array<int, kMaxLspSplits>> splits(samples.size());
  for (size_t n = 0; n < samples.size(); ++n) {
    const float* t = &targets[n * order];
    const float* w = &weights[n * order];
    float best = INFINITY;
    for (int r = 0; r < stage1_rows; ++r) {
      float err = 0;
      for (int i = 0; i < order; ++i) {
        const float d = t[i] - stage1[r * order + i];
        err += w[i] * d * d;
      }
      if (err < best) best = err, first[n] = r;
    }
    for (int k = 0; k < p.lsp_split_count; ++k) {
      float best_split = INFINITY;
      for (int r = 0; r < split_rows; ++r) {
        float err = 0;
        // Every range chooses its own row from the same split table and uses only the columns from
        // split_begin to split_end.
        for (int i = m.split_begin[k]; i < m.split_end[k]; ++i) {
          const float d = t[i] - stage1[first[n] * order + i] - split[r * order + i];
          err += w[i] * d * d;
        }
        if (err < best_split) best_split = err, splits[n][k] = r;
      }
    }
  }
  // Finds the range holding coefficient i. The loop has no other bound, so the ranges must be in
  // rising order and reach up to `order`: with ends 3, 6 and 10, coefficient 4 falls in range 1.
  auto range_of = [&](int i) {
    int k = 0;
    while (i >= m.split_end[k]) ++k;
    return k;
  };
  // First stage with the splits fixed, then the splits with the new first stage.
  std::vector<double> num(stage1_rows * order, 0.0), den(stage1_rows * order, 0.0);
  for (size_t n = 0; n < samples.size(); ++n) {
    for (int i = 0; i < order; ++i) {
      const int s = splits[n][range_of(i)];
      num[first[n] * order + i] +=
          weights[n * order + i] * (targets[n * order + i] - split[s * order + i]);
      den[first[n] * order + i] += weights[n * order + i];
    }
  }
  for (int r = 0; r < stage1_rows; ++r) {
    // The first column speaks for the whole row, because each sample adds weight to all its
    // coefficients.
    if (den[r * order] <= 0) {
      const size_t pick = (static_cast<size_t>(r) * 7919) % samples.size();
      std::copy_n(&targets[pick * order], order, stage1 + r * order);
      continue;
    }
    for (int i = 0; i < order; ++i) stage1[r * order + i] = num[r * order + i] / den[r * order + i];
  }
  // First-stage rows stay ordered frequencies inside (0, pi), so that every row alone
  // already gives a stable, not too sharp envelope.
  for (int r = 0; r < stage1_rows; ++r) {
    float* row = stage1 + r * order;
    // Sorting comes first because the spacing step assumes rising values. A row starting 0.005,
    // 0.006 becomes 0.01, 0.02.
    std::sort(row, row + order);
    row[0] = std::max(row[0], 0.01f);
    for (int i = 1; i < order; ++i) row[i] = std::max(row[i], row[i - 1] + 0.01f);
    for (int i = order - 1; i >= 0; --i) {
      // The limits themselves rise by 0.01 per coefficient, so capping keeps the spacing made
      // above. With order 10 the last value stays at or below 3.13 and the first at or below 3.04.
      row[i] = std::min(row[i], 3.13f - 0.01f * (order - 1 - i));
    }
  }
  // Has to come after the ordering step, so that the splits make up for the first-stage rows as
  // they will really be used.
  std::vector<double> snum(split_rows * order, 0.0), sden(split_rows * order, 0.0);
  for (size_t n = 0; n < samples.size(); ++n) {
    for (int i = 0; i < order; ++i) {
      const int s = splits[n][range_of(i)];
      snum[s * order + i] +=
          weights[n * order + i] * (targets[n * order + i] - stage1[first[n] * order + i]);
      sden[s * order + i] += weights[n * order + i];
    }
  }
  for (int r = 0; r < split_rows; ++r) {
    for (int i = 0; i < order; ++i) {
      // An unused split row becomes zero and so adds nothing to the first stage; these rows are
      // not reseeded.
      split[r * order + i] =
          sden[r * order + i] > 0 ? snum[r * order + i] / sden[r * order + i] : 0.0f;
    }
  }
}

// Returns the first matching configuration, or 0 if there is none. Collect leaves out an input
// when EncoderInit returns null for the id.
uint32_t ConfigurationFor(int param_set, int channels) {
  for (int i = 0; i < kConfigurationCount; ++i) {
    const MusicConfiguration& c = ConfigurationAt(i);
    if (c.param_set == param_set && c.channels == channels) return c.id;
  }
  return 0;
}

// Runs the encoder of one parameter set over every input, collecting targets.
void Collect(const MusicCodebooks& view, int param_set, const std::vector<TrainingInput>& inputs,
             Collector* collector) {
  for (const TrainingInput& input : inputs) {
    // A new encoder for each input keeps the history of one recording from leaking into the next.
    MusicEncoderState* e = EncoderInit(ConfigurationFor(param_set, input.channels), &view);
    if (e == nullptr) continue;
    // From here on each coded frame reports its targets to the collector, which must outlive the
    // encoder.
    e->observer = collector;
    const MusicLayout& m = *e->common.layout;
    const size_t frame = static_cast<size_t>(m.frame_length) * m.channels;
    std::vector<int16_t> pcm(frame);
    // Rounds the bits up to bytes and adds one spare: 1001 bits give 126 + 1 = 127 bytes.
    std::vector<uint8_t> coded((m.frame_bits + 7) / 8 + 1);
    for (size_t start = 0; start < input.samples.size(); start += frame) {
      // The last frame may be short and is filled up with silence. With frames of 1000 samples and
      // 2500 in the input, the third holds 500 samples and 500 zeros.
      std::fill(pcm.begin(), pcm.end(), 0);
      std::copy_n(input.samples.begin() + start, std::min(frame, input.samples.size() - start),
                  pcm.begin());
      PcmToHistory(e, pcm.data());
      // The cursor starts over for each frame and overwrites the last one, because the coded bytes
      // are discarded and only the observer's targets matter.
      BitCursor cursor{coded.data(), static_cast<uint32_t>(coded.size()), 0, 0};
      EncodeFrameCore(e, &cursor);
    }
    EncoderDestroy(e);
  }
}

}  // namespace

std::vector<int> ClassParamSets(int rate_class) {
  std::vector<int> sets;
  const int rate = ClassRate(rate_class);
  // The rising order matters: the first set listed is the one whose bark, peak and LSP tables
  // TrainClass trains for the class.
  for (int s = 0; s < kParamSetCount; ++s) {
    if (rate != 0 && static_cast<int>(ParamSet(s).sample_rate) == rate) sets.push_back(s);
  }
  return sets;
}

}  // namespace plenar::music

namespace plenar::music {

void PinFixedValues(int rate_class, std::vector<OwnedCodebooks>* sets) {
  for (OwnedCodebooks& b : *sets) {
    // Only the first values of the first row are replaced, and the rest stays as trained. Classes
    // 16 and 44 have no branch here and pass through unchanged.
    int16_t* long_a = b.spectrum[kLongBlock][0].data();
    if (rate_class == 8) {
      const int16_t first[4] = {24, -3148, -3111, 106};
      std::copy_n(first, 4, long_a);
      b.bark[kLongBlock][0] = -1269;  // -0.6196 and -0.7993 after scaling by 2^-11
      b.bark[kLongBlock][1] = -1637;
      const float lsp[3] = {0.2702f, 0.5096f, 0.6437f};
      std::copy_n(lsp, 3, b.lsp.data());
    } else if (rate_class == 11) {
      const float lsp[3] = {0.1103f, 0.3862f, 0.6863f};
      std::copy_n(lsp, 3, b.lsp.data());
    } else if (rate_class == 22) {
      const int16_t first[4] = {-3113, 97, 229, 309};
      std::copy_n(first, 4, long_a);
    }
  }
}

std::vector<OwnedCodebooks> TrainClass(int rate_class, const std::vector<TrainingInput>& inputs,
                                       int passes) {
  std::vector<OwnedCodebooks> sets;
  const std::vector<int> params = ClassParamSets(rate_class);
  for (size_t i = 0; i < params.size(); ++i) {
    // The random seed depends on the class alone, so each run starts from the same tables.
    sets.push_back(SeedCodebooks(params[i], 1000 + rate_class));
    // One envelope, peak and LSP set serves the whole class.
    if (i > 0) {
      for (int kind = 0; kind < 3; ++kind) sets[i].bark[kind] = sets[0].bark[kind];
      sets[i].peak = sets[0].peak;
      sets[i].lsp = sets[0].lsp;
    }
  }
  PinFixedValues(rate_class, &sets);
  // An unknown class has no parameter sets and must leave here, before params[0] is read.
  if (sets.empty()) return sets;
  MusicLayout shared_layout;
  // The strides come from the one-channel layout, so vectors collected from stereo input have to
  // fit the same widths.
  DeriveLayout(ConfigurationFor(params[0], 1), &shared_layout);
  for (int pass = 0; pass < passes; ++pass) {
    // Envelope, peak and LSP targets pool over the sets; spectrum targets stay per set.
    Collector shared(shared_layout, shared_layout.params->lpc_order);
    for (OwnedCodebooks& b : sets) {
      MusicLayout layout;
      DeriveLayout(ConfigurationFor(b.param_set, 1), &layout);
      Collector own(layout, layout.params->lpc_order);
      const MusicCodebooks view = b.View();
      // Collection finishes before these tables change, so the recorded indices still belong to
      // the rows that UpdatePair is about to move.
      Collect(view, b.param_set, inputs, &own);
      for (int kind = 0; kind < 3; ++kind) {
        UpdatePair(own.spectrum_[kind], &b.spectrum[kind][0], &b.spectrum[kind][1],
                   layout.row_length[kind], 1.0f);
      }
      // The swap hands over the first set's bark, peak and LSP targets without copying. Those of
      // the other sets are dropped with their collector.
      if (&b == &sets[0]) {
        std::swap(shared.bark_, own.bark_);
        std::swap(shared.peak_, own.peak_);
        std::swap(shared.lsp_, own.lsp_);
      }
    }
    OwnedCodebooks& first = sets[0];
    for (int kind = 0; kind < 3; ++kind) {
      UpdateSingle(shared.bark_[kind], &first.bark[kind],
                   shared_layout.bark_bands[kind] / shared_layout.params->bark_vectors[kind],
                   1.0f / 2048.0f);
    }
    // The peak table stores A in its first half and B in its second, so it is cut in two for
    // UpdatePair and joined again afterwards.
    std::vector<int16_t> peak_a(first.peak.begin(), first.peak.begin() + first.peak.size() / 2);
    std::vector<int16_t> peak_b(first.peak.begin() + first.peak.size() / 2, first.peak.end());
    UpdatePair(*shared.peak_, &peak_a, &peak_b, shared_layout.peak_row_length, 1.0f / 2048.0f);
    std::copy(peak_a.begin(), peak_a.end(), first.peak.begin());
    std::copy(peak_b.begin(), peak_b.end(), first.peak.begin() + peak_a.size());
    UpdateLsp(shared.lsp_, shared_layout, &first.lsp);
    // The other sets take over the new shared tables now, so the next pass encodes every set with
    // the same ones.
    for (size_t i = 1; i < sets.size(); ++i) {
      for (int kind = 0; kind < 3; ++kind) sets[i].bark[kind] = first.bark[kind];
      sets[i].peak = first.peak;
      sets[i].lsp = first.lsp;
    }
    // The update steps may have moved the fixed values; writing them again here means that both
    // the next pass and the returned tables have them.
    PinFixedValues(rate_class, &sets);
  }
  return sets;
}

}  // namespace plenar::music
