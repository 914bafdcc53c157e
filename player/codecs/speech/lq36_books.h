// The LQ36 code books and fixed tables: gain and voicing levels, the envelope angles'
// means and two-stage books, prediction matrices, refinement books, the phase book and
// its permutation. Immutable and shared by every handle.
//
// The angle books below pairs' first rows, the factors, the books of pairs 4 and 5, the
// prediction matrices of pairs 2-5 and the phase book past its first rows are the
// project's own: trained on speech by scripts/train-lq36-books into lq36_books.inc,
// starting from seed tables (regular grids around the kept first rows), which serve
// alone when that file is absent.
#pragma once

#include <cstdint>

namespace plenar {

inline constexpr int kLq36Angles = 12;
inline constexpr int kLq36FirstStage = 32;

struct LQ36Vector {
  float x, y;
};

// One two-stage pair (0-3) of one set.
struct LQ36TwoStageBook {
  LQ36Vector first[kLq36FirstStage];
  LQ36Vector factor[kLq36FirstStage];  // complex a + ib per first index
  LQ36Vector second[32];               // default second stage, `secondSize` used
  LQ36Vector alternative[32];
  int secondSize;
  bool useAlternative[kLq36FirstStage];  // first indices selecting the alternative book
};

struct LQ36Books {
  float gain[64];  // log2
  float voicing[8];
  float mean[2][kLq36Angles];  // [voiced above 0.8, other]
  float backgroundAngles[kLq36Angles];
  LQ36Vector refinement[2][8];
  // Pair 0 has a voiced and an other set; pairs 1-3 one each: [0] voiced pair 0,
  // [1] other pair 0, [2..4] pairs 1-3.
  LQ36TwoStageBook twoStage[5];
  LQ36Vector single[2][32];  // pairs 4 and 5
  // Prediction of pair s (1-5) from the 2s elements before it: 2 rows of 2s columns,
  // row-major, per set [voiced, other].
  float prediction[2][6][2 * 10];
  LQ36Vector phase[48];  // (u, phi)
  uint8_t permutation[64];
};

// The books in force (built once, then read-only).
const LQ36Books& GetLq36Books();
// The seed books: the given rows and regular grids for the rest; where training starts.
LQ36Books Lq36SeedBooks();

// Calls f(floats, count) on each trained table in the order lq36_books.inc holds them:
// per two-stage book its first stage, factors, default and alternative second stages;
// the books of pairs 4 and 5; the prediction matrices of pairs 2-5, voiced set first;
// the phase book. `Books` is LQ36Books, const or not.
template <typename Books, typename F>
void VisitTrainedTables(Books& b, F f) {
  for (auto& book : b.twoStage) {
    f(&book.first[0].x, 2 * kLq36FirstStage);
    f(&book.factor[0].x, 2 * kLq36FirstStage);
    f(&book.second[0].x, 2 * book.secondSize);
    f(&book.alternative[0].x, 2 * book.secondSize);
  }
  f(&b.single[0][0].x, 64);
  f(&b.single[1][0].x, 64);
  for (int set = 0; set < 2; ++set) {
    for (int s = 2; s < 6; ++s) f(b.prediction[set][s], 4 * s);
  }
  f(&b.phase[0].x, 96);
}
// The two-stage book of pair 0-3 for a frame, by its end-point voicing set.
const LQ36TwoStageBook& TwoStageBookOf(const LQ36Books& books, int pair, bool voiced);

}  // namespace plenar
