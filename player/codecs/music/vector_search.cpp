/*
 * Finds the row pair and signs whose half sum lies closest to a weighted target. Each book is
 * first cut down to a short list by correlation, and the surviving pairs are then compared by
 * their exact error, built from stored correlations and energies plus one cross term per pair. The
 * winning signs are kept already halved, so they serve both the index bits and the decoded vector.
 */
#include "player/codecs/music/vector_search.h"

#include <cmath>

namespace plenar::music {
namespace {

struct FieldRange {
  int rows;
  bool sign;
};

// Width 5 gives 32 unsigned rows, 6 gives 64 unsigned rows, and 7 gives 64 rows with a sign.
FieldRange RangeOf(int width) { return {width >= 6 ? 64 : 1 << width, width >= 7}; }

}  // namespace

// On equal scores the item offered first stays ahead. A full list drops its last item, so capacity
// must be at least 1.
void TopK::Offer(int id, float s) {
  if (count == capacity && s <= score[count - 1]) return;
  int at = count < capacity ? count++ : capacity - 1;
  while (at > 0 && score[at - 1] < s) {
    score[at] = score[at - 1];
    item[at] = item[at - 1];
    --at;
  }
  score[at] = s;
  item[at] = id;
}

void SearchPair(const float* book_a, const float* book_b, int stride, int width_a, int width_b,
                int candidates, const float* target, const float* weight, int length,
                uint16_t* index_a, uint16_t* index_b, float* decoded) {
  const FieldRange ra = RangeOf(width_a);
  const FieldRange rb = RangeOf(width_b);
  // The length may be at most 64.
  float wt[64];
  for (int k = 0; k < length; ++k) wt[k] = weight[k] * target[k];
  // Correlations C = sum w t v and energies E = sum w v^2 of the pre-selected rows.
  auto preselect = [&](const float* book, const FieldRange& r, TopK* top, float* corr,
                       float* energy) {
    float all[64];
    for (int row = 0; row < r.rows; ++row) {
      const float* v = book + row * stride;
      float c = 0;
      for (int k = 0; k < length; ++k) c += wt[k] * v[k];
      all[row] = c;
      // A signed row can be negated, so a strong negative correlation is as useful as a positive
      // one.
      top->Offer(row, r.sign ? std::fabs(c) : c);
    }
    for (int i = 0; i < top->count; ++i) {
      const float* v = book + top->item[i] * stride;
      float e = 0;
      for (int k = 0; k < length; ++k) e += weight[k] * v[k] * v[k];
      corr[i] = all[top->item[i]];
      energy[i] = e;
    }
  };
  TopK top_a(candidates);
  TopK top_b(candidates);
  float ca[64], ea[64], cb[64], eb[64];
  preselect(book_a, ra, &top_a, ca, ea);
  preselect(book_b, rb, &top_b, cb, eb);
  // The error less the constant sum w t^2, with p = (sa a + sb b) / 2:
  //   -(sa Ca + sb Cb) + (Ea + Eb + 2 sa sb Xab) / 4.
  float best = INFINITY;
  int best_i = 0, best_j = 0;
  float best_sa = 0.5f, best_sb = 0.5f;
  for (int i = 0; i < top_a.count; ++i) {
    const float* a = book_a + top_a.item[i] * stride;
    for (int j = 0; j < top_b.count; ++j) {
      const float* b = book_b + top_b.item[j] * stride;
      float x = 0;
      for (int k = 0; k < length; ++k) x += weight[k] * a[k] * b[k];
      for (int si = 0; si < (ra.sign ? 2 : 1); ++si) {
        const float sa = si ? -1.0f : 1.0f;
        for (int sj = 0; sj < (rb.sign ? 2 : 1); ++sj) {
          const float sb = sj ? -1.0f : 1.0f;
          // With one element, w = 1, t = 3, a = 4, b = 2 and both signs positive, this gives -(12
          // + 6) + (16 + 4 + 16) / 4 = -9. Adding back w t^2 = 9 leaves 0, as (4 + 2) / 2 hits the
          // target.
          const float err = -(sa * ca[i] + sb * cb[j]) + 0.25f * (ea[i] + eb[j] + 2 * sa * sb * x);
          if (err < best) {
            best = err;
            best_i = i, best_j = j;
            best_sa = 0.5f * sa, best_sb = 0.5f * sb;
          }
        }
      }
    }
  }
  const int row_a = top_a.item[best_i];
  const int row_b = top_b.item[best_j];
  *index_a = static_cast<uint16_t>(row_a | (best_sa < 0 ? 64 : 0));
  *index_b = static_cast<uint16_t>(row_b | (best_sb < 0 ? 64 : 0));
  if (decoded == nullptr) return;
  const float* a = book_a + row_a * stride;
  const float* b = book_b + row_b * stride;
  for (int k = 0; k < length; ++k) decoded[k] = best_sa * a[k] + best_sb * b[k];
}

}  // namespace plenar::music
