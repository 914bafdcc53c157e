/*
 * Turns the coded fields of a speech frame into pitch, gain, voicing, envelope angles and harmonic
 * phases, and picks such fields from measured values. The 12 angles go as six pairs, each
 * predicted from the pairs already rebuilt, so both directions walk them in the same order and the
 * quantisers predict from rebuilt values, not from their input. Decoding runs the base step first;
 * the enhancement step then adds to its angles and derives phases from its pitches. The search
 * reuses the nearest-first quantiser as its starting point and to complete partial paths.
 * Everything shared lies in the books, which are only read.
 */
#include "player/codecs/speech/lq36_params.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace plenar {
namespace {

constexpr float kTwoPi = float(2.0 * std::numbers::pi);

}  // namespace

// Subtracts the nearest whole number of turns: 7.0 is nearest to one turn and gives about 0.717.
float WrapPhase(float x) { return x - kTwoPi * std::round(x / kTwoPi); }

// The steps are even in the logarithm, so each index shortens the pitch by the same ratio, about
// 1.2%.
float LQ36PitchOfIndex(int index) { return std::exp(5.075174f - float(index) * 0.01174797f); }

float LQ36MidPitch(float a_pitch, float a_voicing, float b_pitch, float b_voicing) {
  // The two limits are reciprocals, so the test does not depend on which pitch is the longer.
  if (b_pitch >= 0.8f * a_pitch && b_pitch <= 1.25f * a_pitch) return 0.5f * (a_pitch + b_pitch);
  // The strict comparison lets b win when the voicings are equal.
  const float pitch = a_voicing > b_voicing ? a_pitch : b_pitch;
  const float voicing = std::max(a_voicing, b_voicing);
  // A short pitch needs enough voicing to be believed: 20 with voicing 0.05 gives 20 x 0.05 x 0.5
  // = 0.5, below 1, so the longer of the two pitches is returned instead.
  if (pitch < 30.0f && pitch * voicing * 0.5f < 1.0f) return std::max(a_pitch, b_pitch);
  return pitch;
}

void LQ36DequantiseAngles(const LQ36Books& books, const uint8_t* envelope, bool voiced,
                          float* angles) {
  const int set = voiced ? 0 : 1;
  float y[kLq36Angles] = {};
  for (int s = 0; s < 6; ++s) {
    LQ36Vector r;
    if (s < 4) {
      const LQ36TwoStageBook& book = TwoStageBookOf(books, s, voiced);
      // The remainder keeps any byte inside the first-stage tables.
      const int i = envelope[2 * s] % kLq36FirstStage;
      const int j = envelope[2 * s + 1];
      // An index past the second stage's size reads its vector 0.
      const LQ36Vector v =
          (book.useAlternative[i] ? book.alternative : book.second)[j < book.secondSize ? j : 0];
      // Read as complex numbers, the second-stage vector is multiplied by the factor and divided
      // by its squared length. With f = (0, 2) and v = (1, 0) the product (0, 2) over 4 adds (0,
      // 0.5) to the first-stage vector.
      const LQ36Vector f = book.factor[i];
      const float norm = f.x * f.x + f.y * f.y;
      // A zero factor gives a zero scale rather than a division by zero, which leaves the
      // first-stage vector alone.
      const float inv = norm > 0.0f ? 1.0f / norm : 0.0f;
      r = {book.first[i].x + (v.x * f.x - v.y * f.y) * inv,
           book.first[i].y + (v.x * f.y + v.y * f.x) * inv};
    } else {
      // Pairs 4 and 5 have a single index; their second envelope byte is not read.
      r = books.single[s - 4][envelope[2 * s] % 32];
    }
    float px = 0.0f, py = 0.0f;
    if (s > 0) {
      // The matrix holds two rows of 2s columns one after the other, the first for x and the
      // second for y; for pair 3 the second row starts at m[6].
      const float* m = books.prediction[set][s];
      const int cols = 2 * s;
      for (int c = 0; c < cols; ++c) {
        px += m[c] * y[c];
        py += m[cols + c] * y[c];
      }
    }
    // y stays free of the mean until all pairs are done, because the predictions of later pairs
    // work on mean-free elements.
    y[2 * s] = r.x + px;
    y[2 * s + 1] = r.y + py;
  }
  for (int k = 0; k < kLq36Angles; ++k) angles[k] = y[k] + books.mean[set][k];
}

// `previous_end` must not lie inside *p, which is cleared before it is read.
void LQ36DequantiseBase(const LQ36Books& books, const LQ36BaseFields& f,
                        const LQ36Point& previous_end, LQ36FrameParams* p) {
  *p = LQ36FrameParams{};
  p->end.pitch = LQ36PitchOfIndex(f.pitch);
  p->gain = books.gain[f.gain & 63];
  const float level = books.voicing[f.voicing & 7];
  p->end.voicing = level;
  // Bit 3 gives the middle this frame's level; otherwise the previous frame's end voicing carries
  // over.
  p->mid.voicing = (f.voicing & 8) != 0 ? level : previous_end.voicing;
  p->mid.pitch =
      LQ36MidPitch(previous_end.pitch, previous_end.voicing, p->end.pitch, p->end.voicing);
  // The set follows from the dequantised level, so an encoder has to choose `voiced` from that
  // level too, not from the measured voicing.
  LQ36DequantiseAngles(books, f.envelope, p->end.voicing > 0.8f, p->angles);
}

void LQ36DequantiseEnhancement(const LQ36Books& books, const LQ36EnhancementFields& f,
                               LQ36FrameParams* p) {
  for (int r = 0; r < 2; ++r) {
    const LQ36Vector v = books.refinement[r][f.refinement[r] & 7];
    // The refinement is added in place, so a second call on the same frame would add it twice.
    p->angles[8 + 2 * r] += v.x;
    p->angles[9 + 2 * r] += v.y;
  }
  // The phase advance of the fundamental over 80 samples at the mean harmonic spacing.
  const float advance = (512.0f / p->mid.pitch + 512.0f / p->end.pitch) * 0.49087387f;
  for (int k = 0; k < kLq36PhasedHarmonics; ++k) {
    const int code = f.phase[k];
    const int sign = (code >> 6) & 1;
    // The low six bits go through the permutation: results 16 to 63 pick a phase book entry
    // holding both u and the phase, 0 to 15 a step of an even grid with u = 0.
    const int r = books.permutation[code & 63];
    float u = 0.0f, phi;
    if (r > 15) {
      u = sign != 0 ? -books.phase[r - 16].x : books.phase[r - 16].x;
      phi = books.phase[r - 16].y;
    } else {
      // Here the sign bit is the lowest bit of a 32-step index: r = 1 with the bit set is step 3,
      // about 0.589 + 0.193 = 0.782.
      phi = float(sign + 2 * r) * kTwoPi / 32.0f + 0.1927f;
      if (phi > kTwoPi) phi -= kTwoPi;
    }
    p->end.phases[k] = phi;
    // Steps back from the end phase by u and by this harmonic's own multiple of the advance; the
    // loop below then lifts a negative result by a turn.
    float mid = WrapPhase(phi - u - float(k + 1) * advance);
    while (mid < 0.0f) mid += kTwoPi;
    p->mid.phases[k] = mid;
  }
}

}  // namespace plenar

namespace plenar {
namespace {

float Distance2(LQ36Vector a, LQ36Vector b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The nearest of count vectors, the first on ties.
int Nearest(LQ36Vector target, const LQ36Vector* book, int count) {
  // Entry 0 is read unconditionally, so count must be at least 1. A NaN target never compares as
  // nearer and gives 0.
  int best = 0;
  float best_d = Distance2(target, book[0]);
  for (int i = 1; i < count; ++i) {
    const float d = Distance2(target, book[i]);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

int LQ36PitchIndex(float pitch) {
  // Limiting before the logarithm keeps its argument positive; a NaN or infinite pitch is treated
  // as 160 and gets index 0.
  const float p = std::isfinite(pitch) ? std::clamp(pitch, 8.0f, 160.0f) : 160.0f;
  // Rounds in the logarithmic domain, the inverse of LQ36PitchOfIndex: 64 gives 0.9163 x 85.121 =
  // 77.995, index 78, which decodes to about 63.997.
  return std::clamp(int(std::lround((5.075174f - std::log(p)) * 85.12109375f)), 0, 255);
}

int LQ36VoicingField(const LQ36Books& books, float end_voicing, float mid_voicing,
                     float previous_end_voicing) {
  int level = 0;
  for (int i = 1; i < 8; ++i) {
    if (std::fabs(books.voicing[i] - end_voicing) < std::fabs(books.voicing[level] - end_voicing)) {
      level = i;
    }
  }
  // Compares the two values the decoder can use for the middle. With level 0.714, previous 0 and a
  // mid voicing of 0.1, the distances are 0.614 and 0.1, so bit 3 stays clear.
  const bool closer =
      std::fabs(books.voicing[level] - mid_voicing) < std::fabs(previous_end_voicing - mid_voicing);
  return level | (closer ? 8 : 0);
}

namespace {

// One way to code a pair: its two indices and the residual the decoder rebuilds.
struct PairChoice {
  uint8_t first, second;
  // Holds neither prediction nor mean; callers add both.
  LQ36Vector rebuilt;
};

// The prediction of pair s from the already quantised elements yq.
LQ36Vector PredictPair(const LQ36Books& books, int set, int s, const float* yq) {
  // Reads only the first 2s elements of yq, so later ones need not be filled yet. Pair 0 has
  // nothing before it and is predicted as zero.
  LQ36Vector prediction{0.0f, 0.0f};
  if (s > 0) {
    const float* m = books.prediction[set][s];
    const int cols = 2 * s;
    for (int c = 0; c < cols; ++c) {
      prediction.x += m[c] * yq[c];
      prediction.y += m[cols + c] * yq[c];
    }
  }
  return prediction;
}

// First-stage vector i of a two-stage book with the nearest vector of the second stage it
// selects, the residual turned by i's factor.
PairChoice TwoStageChoice(const LQ36TwoStageBook& book, int i, LQ36Vector target) {
  const LQ36Vector f = book.factor[i];
  const LQ36Vector r{target.x - book.first[i].x, target.y - book.first[i].y};
  // Multiplies by the conjugate of the factor, undoing the decoder's rotation. All distances scale
  // by the factor's length alike, so the nearest vector here is also the nearest once rebuilt.
  // With f = (0, 2), r = (0, 0.5) becomes (1, 0).
  const LQ36Vector turned{r.x * f.x + r.y * f.y, r.y * f.x - r.x * f.y};
  const LQ36Vector* stage = book.useAlternative[i] ? book.alternative : book.second;
  const int j = Nearest(turned, stage, book.secondSize);
  const float norm = f.x * f.x + f.y * f.y;
  const float inv = norm > 0.0f ? 1.0f / norm : 0.0f;
  const LQ36Vector v = stage[j];
  // This has to stay the same arithmetic as in LQ36DequantiseAngles, or the encoder would predict
  // from values the decoder does not have.
  return {uint8_t(i), uint8_t(j),
          LQ36Vector{book.first[i].x + (v.x * f.x - v.y * f.y) * inv,
                     book.first[i].y + (v.x * f.y + v.y * f.x) * inv}};
}

// The nearest-first choice for pair s: pairs 0-3 try the two nearest first-stage vectors
// and keep the one whose reconstruction lies nearer (the nearer first vector on ties);
// pairs 4-5 take the nearest code vector.
PairChoice NearestChoice(const LQ36Books& books, int s, bool voiced, LQ36Vector target) {
  if (s >= 4) {
    const int i = Nearest(target, books.single[s - 4], 32);
    return {uint8_t(i), 0, books.single[s - 4][i]};
  }
  const LQ36TwoStageBook& book = TwoStageBookOf(books, s, voiced);
  int first = Nearest(target, book.first, kLq36FirstStage);
  int second = -1;
  for (int i = 0; i < kLq36FirstStage; ++i) {
    if (i != first &&
        (second < 0 || Distance2(target, book.first[i]) < Distance2(target, book.first[second]))) {
      second = i;
    }
  }
  if (Distance2(target, book.first[second]) < Distance2(target, book.first[first])) {
    std::swap(first, second);
  }
  // The nearer first-stage vector can still end up farther away after its second stage, so both
  // are carried through.
  const PairChoice a = TwoStageChoice(book, first, target);
  const PairChoice b = TwoStageChoice(book, second, target);
  return Distance2(target, b.rebuilt) < Distance2(target, a.rebuilt) ? b : a;
}

}  // namespace

void LQ36QuantiseAngles(const LQ36Books& books, const float* angles, bool voiced, uint8_t* envelope,
                        float* quantised) {
  const int set = voiced ? 0 : 1;
  float y[kLq36Angles], yq[kLq36Angles] = {};
  for (int k = 0; k < kLq36Angles; ++k) y[k] = angles[k] - books.mean[set][k];
  for (int s = 0; s < 6; ++s) {
    // Predicting from yq puts the quantisation error of earlier pairs into this target, where it
    // can be corrected instead of building up.
    const LQ36Vector prediction = PredictPair(books, set, s, yq);
    const LQ36Vector target{y[2 * s] - prediction.x, y[2 * s + 1] - prediction.y};
    const PairChoice choice = NearestChoice(books, s, voiced, target);
    envelope[2 * s] = choice.first;
    envelope[2 * s + 1] = choice.second;
    yq[2 * s] = choice.rebuilt.x + prediction.x;
    yq[2 * s + 1] = choice.rebuilt.y + prediction.y;
  }
  for (int k = 0; k < kLq36Angles; ++k) quantised[k] = yq[k] + books.mean[set][k];
}

namespace {

constexpr int kSearchCandidates = 3;  // per pair
// Pair 0 starts from one path and judges at most 3, each later pair at most 2 x 3 = 6; with the
// starting path that is at most 34 calls of the cost.
constexpr int kSearchBeam = 2;        // partial paths kept from pair to pair

// The candidates for pair s by the distance of what the decoder rebuilds, nearest first:
// for pairs 0-3 every first-stage vector with the nearest vector of the second stage it
// selects, for pairs 4-5 the code vectors. Gives how many (at most kSearchCandidates).
int NearestRebuilt(const LQ36Books& books, int s, bool voiced, LQ36Vector target, PairChoice* out) {
  // Also holds the 32 vectors of pairs 4 and 5, so kLq36FirstStage must not fall below 32.
  PairChoice all[kLq36FirstStage];
  int count = 0;
  if (s >= 4) {
    for (int i = 0; i < 32; ++i) all[count++] = {uint8_t(i), 0, books.single[s - 4][i]};
  } else {
    const LQ36TwoStageBook& book = TwoStageBookOf(books, s, voiced);
    for (int i = 0; i < kLq36FirstStage; ++i) all[count++] = TwoStageChoice(book, i, target);
  }
  float distance[kLq36FirstStage];
  for (int i = 0; i < count; ++i) distance[i] = Distance2(target, all[i].rebuilt);
  // The nearest few, the lower index first on ties.
  int order[kLq36FirstStage];
  for (int i = 0; i < count; ++i) order[i] = i;
  const int kept = std::min(count, kSearchCandidates);
  // partial_sort does not keep equal elements in order, so the index comparison is what makes ties
  // repeatable.
  std::partial_sort(order, order + kept, order + count, [&](int a, int b) {
    return distance[a] < distance[b] || (distance[a] == distance[b] && a < b);
  });
  for (int i = 0; i < kept; ++i) out[i] = all[order[i]];
  return kept;
}

// A path through the first pairs: their indices and the elements they rebuild.
struct AnglePath {
  uint8_t indices[kLq36Angles];
  float yq[kLq36Angles];
  // The cost of the whole vector once the path is completed nearest-first, not of the pairs chosen
  // so far.
  float cost;
};

}  // namespace

float LQ36SearchAngles(const LQ36Books& books, const float* angles, bool voiced,
                       const std::function<float(const float*)>& cost, uint8_t* envelope,
                       float* quantised, LQ36AngleChoice* runners, int capacity, int* count) {
  int ranked = 0;
  // Keeps a judged path among the runners, in order of cost, each path once.
  const auto rank = [&](float c, const uint8_t* indices, const float* whole) {
    if (runners == nullptr || capacity <= 0) return;
    for (int i = 0; i < ranked; ++i) {
      if (std::equal(indices, indices + kLq36Angles, runners[i].envelope)) return;
    }
    // Finds the slot after all runners that cost no more, so equal costs keep the order in which
    // they were judged.
    int at = ranked;
    while (at > 0 && !(runners[at - 1].cost <= c)) --at;
    if (at >= capacity) return;
    ranked = std::min(ranked + 1, capacity);
    // Shifts from the back to avoid overwriting. With capacity 4 and costs 1, 3, 5, 7, a new 4
    // takes slot 2, 5 moves to slot 3 and 7 drops out.
    for (int i = ranked - 1; i > at; --i) runners[i] = runners[i - 1];
    runners[at].cost = c;
    std::copy_n(indices, kLq36Angles, runners[at].envelope);
    std::copy_n(whole, kLq36Angles, runners[at].quantised);
  };
  const int set = voiced ? 0 : 1;
  float y[kLq36Angles];
  for (int k = 0; k < kLq36Angles; ++k) y[k] = angles[k] - books.mean[set][k];
  // The nearest-first path is the one to beat; every path judged is a whole one, so the
  // best of them all is kept whatever the beam drops.
  LQ36QuantiseAngles(books, angles, voiced, envelope, quantised);
  float best = cost(quantised);
  // Infinity lets any later finite cost win; a NaN kept here would make every comparison with it
  // fail.
  if (!std::isfinite(best)) best = std::numeric_limits<float>::infinity();
  rank(best, envelope, quantised);
  // Completes a path from pair s on with the nearest-first choices and judges it.
  const auto judge = [&](AnglePath path, int s) {
    for (; s < 6; ++s) {
      const LQ36Vector prediction = PredictPair(books, set, s, path.yq);
      const LQ36Vector target{y[2 * s] - prediction.x, y[2 * s + 1] - prediction.y};
      const PairChoice nearest = NearestChoice(books, s, voiced, target);
      path.indices[2 * s] = nearest.first;
      path.indices[2 * s + 1] = nearest.second;
      path.yq[2 * s] = nearest.rebuilt.x + prediction.x;
      path.yq[2 * s + 1] = nearest.rebuilt.y + prediction.y;
    }
    float whole[kLq36Angles];
    for (int k = 0; k < kLq36Angles; ++k) whole[k] = path.yq[k] + books.mean[set][k];
    const float c = cost(whole);
    rank(std::isfinite(c) ? c : std::numeric_limits<float>::infinity(), path.indices, whole);
    if (c < best) {
      best = c;
      std::copy_n(path.indices, kLq36Angles, envelope);
      std::copy_n(whole, kLq36Angles, quantised);
    }
    // The sort of the beam needs comparable costs, and a NaN would break its ordering.
    return std::isfinite(c) ? c : std::numeric_limits<float>::infinity();
  };
  AnglePath beam[kSearchBeam] = {};
  int kept = 1;
  for (int s = 0; s < 6; ++s) {
    AnglePath next[kSearchBeam * kSearchCandidates];
    // Hides the parameter of the same name inside this loop; the parameter is written after the
    // loop ends.
    int count = 0;
    for (int b = 0; b < kept; ++b) {
      const LQ36Vector prediction = PredictPair(books, set, s, beam[b].yq);
      const LQ36Vector target{y[2 * s] - prediction.x, y[2 * s + 1] - prediction.y};
      PairChoice choices[kSearchCandidates];
      const int n = NearestRebuilt(books, s, voiced, target, choices);
      for (int c = 0; c < n; ++c) {
        // Each candidate extends its own copy, since its siblings still start from beam[b].
        AnglePath path = beam[b];
        path.indices[2 * s] = choices[c].first;
        path.indices[2 * s + 1] = choices[c].second;
        path.yq[2 * s] = choices[c].rebuilt.x + prediction.x;
        path.yq[2 * s + 1] = choices[c].rebuilt.y + prediction.y;
        path.cost = judge(path, s + 1);
        next[count++] = path;
      }
    }
    std::stable_sort(next, next + count,
                     [](const AnglePath& a, const AnglePath& b) { return a.cost < b.cost; });
    kept = std::min(count, kSearchBeam);
    std::copy_n(next, kept, beam);
  }
  // Without runners nothing is ranked and this is 0.
  if (count != nullptr) *count = ranked;
  return best;
}

void LQ36QuantiseEnhancement(const LQ36Books& books, const float* angles, const float* quantised,
                             const float* end_phases, const float* mid_phases, float mid_pitch,
                             float end_pitch, LQ36EnhancementFields* f) {
  for (int r = 0; r < 2; ++r) {
    // `quantised` must be the angles the base layer rebuilds, because the decoder adds the
    // refinement to those.
    const LQ36Vector d{angles[8 + 2 * r] - quantised[8 + 2 * r],
                       angles[9 + 2 * r] - quantised[9 + 2 * r]};
    f->refinement[r] = uint8_t(Nearest(d, books.refinement[r], 8));
  }
  uint8_t position[64];
  // Inverts the permutation so a table row can be turned into its code. This relies on each value
  // 0 to 63 occurring once; otherwise some positions would stay unset.
  for (int i = 0; i < 64; ++i) position[books.permutation[i]] = uint8_t(i);
  const float advance = (512.0f / mid_pitch + 512.0f / end_pitch) * 0.49087387f;
  for (int k = 0; k < kLq36PhasedHarmonics; ++k) {
    const float phi = end_phases[k];
    // Solves the decoder's mid-phase formula for u, wrapped so that whole turns do not count. With
    // both pitches at 64 the advance is 16 x 0.49087 = 7.854 per harmonic number.
    const float u = WrapPhase(phi - mid_phases[k] - float(k + 1) * advance);
    int sign = u < 0.0f ? 1 : 0;
    int r;
    // A large u is coded jointly with the phase from the book, its sign apart; a smaller one is
    // dropped and the phase alone goes on the 32-step grid.
    if (std::fabs(u) >= 0.217237f) {
      r = Nearest(LQ36Vector{std::fabs(u), phi}, books.phase, 48) + 16;
    } else {
      r = int(std::floor((phi - 0.1927f) * 32.0f / kTwoPi + 0.5f));
      // A phase just above zero belongs to the last step of the turn before: 0 rounds to -1 and
      // becomes 31, which decodes to about 6.280.
      if (r < 0) r += 32;
      r = std::clamp(r, 0, 31);
      // Splits the step as the decoder joins it, sign + 2r: step 3 becomes sign 1 and r = 1.
      sign = r & 1;
      r >>= 1;
    }
    f->phase[k] = uint8_t(sign * 64 + position[r]);
  }
  f->continuation = 0;
}

}  // namespace plenar
