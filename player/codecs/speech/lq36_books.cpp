/*
 * Builds the codebook set once and hands out references to it. The seed set takes fixed tables and
 * known first rows as they are and fills the remaining rows with regular grids and rings. When the
 * trained include file is present at compile time, its values are then copied over the seeds in
 * the order in which VisitTrainedTables walks the tables; otherwise the seeds are used alone. A
 * two-stage book is picked by pair, and by voicing for the first pair only.
 */
#include "player/codecs/speech/lq36_books.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace plenar {
namespace {

// Ascending, with steps of about 0.16 in the middle that widen to 0.86 at the bottom and 0.5 at
// the top.
constexpr float kGain[64] = {
    -2.6785f, -1.8227f, -1.3837f, -1.0736f, -0.7596f, -0.4692f, -0.1930f, 0.0963f,
    0.3373f,  0.5505f,  0.7487f,  0.9634f,  1.1878f,  1.4111f,  1.6634f,  1.9264f,
    2.1718f,  2.3518f,  2.5169f,  2.6869f,  2.8492f,  3.0165f,  3.1950f,  3.3850f,
    3.5814f,  3.7720f,  3.9438f,  4.1187f,  4.2966f,  4.4657f,  4.6339f,  4.8229f,
    4.9862f,  5.1613f,  5.3268f,  5.5057f,  5.6710f,  5.8348f,  6.0048f,  6.1616f,
    6.3285f,  6.4912f,  6.6554f,  6.8314f,  7.0066f,  7.1881f,  7.3640f,  7.5506f,
    7.7288f,  7.9083f,  8.0860f,  8.2684f,  8.4580f,  8.6523f,  8.8719f,  9.1038f,
    9.3400f,  9.5891f,  9.8576f,  10.1507f, 10.4538f, 10.8127f, 11.2283f, 11.7260f};
// Multiples of 1/7, rounded to three decimals.
constexpr float kVoicing[8] = {0.0f, 0.143f, 0.286f, 0.429f, 0.571f, 0.714f, 0.857f, 1.0f};
constexpr float kMean[2][kLq36Angles] = {{1.0303f, -0.7667f, 0.2321f, -0.3457f, 0.1043f, -0.0944f,
                                          0.1424f, -0.1151f, 0.0550f, -0.1067f, 0.0604f, -0.1017f},
                                         {0.8053f, -0.3096f, 0.1103f, -0.2070f, 0.0065f, -0.1164f,
                                          0.0594f, -0.0918f, 0.0206f, -0.0976f, 0.0441f, -0.0838f}};
constexpr float kBackground[kLq36Angles] = {-0.1329f, 0.0523f,  -0.1200f, -0.0834f,
                                            -0.1487f, -0.1051f, -0.0869f, 0.0473f,
                                            -0.0577f, -0.0852f, 0.0438f,  0.0208f};
constexpr LQ36Vector kRefinement[2][8] = {{{0.0031f, 0.0022f},
                                           {-0.0523f, -0.0000f},
                                           {-0.0246f, -0.0488f},
                                           {-0.0152f, -0.0120f},
                                           {0.0426f, 0.0028f},
                                           {-0.0202f, 0.0311f},
                                           {0.0216f, 0.0422f},
                                           {0.0203f, -0.0321f}},
                                          {{-0.0031f, -0.0023f},
                                           {0.0161f, 0.0514f},
                                           {0.0574f, 0.0088f},
                                           {0.0171f, 0.0115f},
                                           {0.0261f, -0.0288f},
                                           {-0.0446f, -0.0075f},
                                           {-0.0140f, -0.0421f},
                                           {-0.0225f, 0.0290f}}};
// Holds each of 0 to 31 once, as two rising runs, 0 to 15 and 16 to 31, merged together.
constexpr uint8_t kPermutation32[32] = {0,  16, 1,  17, 2,  3,  4,  5,  18, 19, 6,
                                        20, 7,  21, 8,  9,  22, 23, 10, 24, 11, 25,
                                        12, 13, 26, 27, 28, 29, 14, 30, 15, 31};

// The given facts of each two-stage book: second-stage size, the first indices that
// select the alternative book, and the first rows (first stage; factor; default;
// alternative).
struct TwoStageFacts {
  int size;
  // Only the first alternative_count entries are valid. The unused tail is zero, which is also a
  // real index, so the count has to match the list.
  int alternative[14];
  int alternative_count;
  LQ36Vector rows[4];
};
// Entries 0 and 1 are the voiced and unvoiced books of pair 0, and entries 2 to 4 serve pairs 1 to
// 3, the order TwoStageBookOf relies on.
constexpr TwoStageFacts kTwoStage[5] = {
    {32,
     {5, 7, 10, 12, 14, 15, 21, 23, 26, 30, 31},
     11,
     {{0.2914f, -0.2145f}, {16.5434f, 1.0408f}, {1.1830f, 1.0582f}, {1.0134f, 1.4405f}}},
    {32,
     {3, 5, 6, 7, 8, 13, 15, 23, 24, 25, 29},
     11,
     {{0.5346f, -0.0266f}, {11.9762f, 0.0000f}, {-0.3689f, 0.7285f}, {0.9467f, -0.7965f}}},
    {16,
     {0, 1, 2, 3, 8, 10, 14, 17, 21, 26, 28, 29, 30, 31},
     14,
     {{-0.2167f, -0.3711f}, {-5.5079f, -9.4322f}, {1.2693f, 0.3115f}, {-0.0425f, 1.0697f}}},
    {8,
     {0, 2, 3, 4, 10, 11, 20, 21, 25, 27, 28, 29, 31},
     13,
     {{0.5729f, -0.0444f}, {9.8922f, -0.7668f}, {0.0427f, 0.0161f}, {-0.4612f, -0.7579f}}},
    {4,
     {1, 6, 8, 12, 13, 14, 17, 18, 19, 22, 25, 30},
     12,
     {{-0.0250f, 0.0366f}, {-11.2588f, 16.5231f}, {-0.7781f, -0.2477f}, {-0.3206f, 0.6348f}}}};
constexpr LQ36Vector kSingleFirstRows[2] = {{-0.0865f, -0.0629f}, {-0.0064f, -0.1580f}};
constexpr float kPair1Prediction[2][4] = {{-0.5256f, -0.4808f, 0.1806f, -0.3794f},
                                          {-0.1282f, -0.0653f, -0.0863f, -0.0401f}};
constexpr LQ36Vector kPhaseFirstRows[3] = {
    {0.4410f, 4.4514f}, {0.4346f, 1.5677f}, {0.4796f, 5.5283f}};

// Seed grids: a 6 x 6 lattice of spacing `step` centred on the origin for first
// stages and single books; rings of radius 0.7 and 1.3 (unit RMS) for second stages.
LQ36Vector Lattice(int i, float step) {
  // Point 7 with step 0.3 is column 1, row 1, which gives (-0.45, -0.45). Indices from 36 on would
  // repeat the grid; 32 points leave its last row with two.
  return {(float(i % 6) - 2.5f) * step, (float(i / 6 % 6) - 2.5f) * step};
}
LQ36Vector Ring(int j, int size) {
  // The half step keeps points off the axis at angle 0: for size 4 the angles are 45, 135, 225 and
  // 315 degrees, with radii 0.7 and 1.3 in turn.
  const double a = 2.0 * std::numbers::pi * (j + 0.5) / size;
  const float r = j % 2 == 0 ? 0.7f : 1.3f;
  return {r * float(std::cos(a)), r * float(std::sin(a))};
}

}  // namespace

LQ36Books Lq36SeedBooks() {
  LQ36Books b{};
  std::copy(std::begin(kGain), std::end(kGain), b.gain);
  std::copy(std::begin(kVoicing), std::end(kVoicing), b.voicing);
  for (int s = 0; s < 2; ++s) {
    std::copy(std::begin(kMean[s]), std::end(kMean[s]), b.mean[s]);
    std::copy(std::begin(kRefinement[s]), std::end(kRefinement[s]), b.refinement[s]);
  }
  std::copy(std::begin(kBackground), std::end(kBackground), b.backgroundAngles);
  // Spreads shrink with the pair: later angles vary less.
  constexpr float kStep[5] = {1.2f, 0.8f, 0.45f, 0.3f, 0.25f};
  for (int p = 0; p < 5; ++p) {
    const TwoStageFacts& f = kTwoStage[p];
    LQ36TwoStageBook& book = b.twoStage[p];
    book.secondSize = f.size;
    for (int i = 0; i < kLq36FirstStage; ++i) {
      book.first[i] = i == 0 ? f.rows[0] : Lattice(i, kStep[p]);
      // The factor's inverse scales unit-RMS second-stage vectors to the cell's spread.
      book.factor[i] = i == 0 ? f.rows[1] : LQ36Vector{2.0f / kStep[p], 0.0f};
    }
    for (int j = 0; j < f.size; ++j) {
      book.second[j] = j == 0 ? f.rows[2] : Ring(j, f.size);
      // Adding half the size turns the point by 180 degrees. Half of each size used here is even,
      // so the radius stays the same and, after row 0, the alternative is the negative of the
      // second-stage row up to rounding. For size 8 and j = 1 the angles are 67.5 and 247.5
      // degrees.
      book.alternative[j] = j == 0 ? f.rows[3] : Ring(j + f.size / 2, f.size);
    }
    for (int k = 0; k < f.alternative_count; ++k) book.useAlternative[f.alternative[k]] = true;
  }
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 32; ++i) b.single[s][i] = i == 0 ? kSingleFirstRows[s] : Lattice(i, 0.25f);
    // Only entry 1 of each prediction set is filled here; the others stay as b was initialised.
    std::copy(std::begin(kPair1Prediction[s]), std::end(kPair1Prediction[s]), b.prediction[s][1]);
  }
  for (int i = 0; i < 48; ++i) {
    // After three given rows, a grid of five columns by ten rows, the last one cut to three
    // points. Entry 12 is column 2, row 2: 0.39 + 1.23 = 1.62 and 0.22 + 5.82 * 2 / 9, about 1.51.
    b.phase[i] = i < 3 ? kPhaseFirstRows[i]
                       : LQ36Vector{0.39f + 0.615f * float(i % 5),
                                    0.22f + (6.04f - 0.22f) * float(i / 5) / 9.0f};
  }
  // From 32 on the mapping is the identity, so all 64 entries still form a permutation.
  for (int i = 0; i < 64; ++i) b.permutation[i] = i < 32 ? kPermutation32[i] : uint8_t(i);
  return b;
}

namespace {

#if __has_include("player/codecs/speech/lq36_books.inc")
#include "player/codecs/speech/lq36_books.inc"

// The trained values over the seeds.
LQ36Books BuildBooks() {
  // Starting from the seeds gives a value to whatever the visitor does not reach.
  LQ36Books b = Lq36SeedBooks();
  const float* v = kLq36TrainedBooks;
  // The trained array is one flat run of floats, so it must follow the visiting order and table
  // sizes exactly; a change to either shifts every later table.
  VisitTrainedTables(b, [&](float* p, int n) {
    std::copy(v, v + n, p);
    v += n;
  });
  return b;
}
#else
LQ36Books BuildBooks() { return Lq36SeedBooks(); }
#endif

}  // namespace

const LQ36Books& GetLq36Books() {
  // Built on the first call and shared by all later ones; the language makes this initialisation
  // safe when threads race to it.
  static const LQ36Books books = BuildBooks();
  return books;
}

const LQ36TwoStageBook& TwoStageBookOf(const LQ36Books& books, int pair, bool voiced) {
  // Pair must be 0 to 3, as pair 3 already selects the last book, 4. Voicing is ignored from pair
  // 1 on.
  return books.twoStage[pair == 0 ? (voiced ? 0 : 1) : pair + 1];
}

}  // namespace plenar
