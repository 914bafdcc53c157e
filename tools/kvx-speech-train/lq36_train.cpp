/*
 * Turns speech into training points and refines the code books on them. AddTrainingSpeech runs the
 * encoder's analysis over a recording and appends angles, voicing flags and phase points to a set;
 * TrainLq36Books starts from the seed books and works pair by pair, quantising all frames again
 * after each pair because later pairs are predicted from the quantised earlier ones. KMeans moves
 * the book entries, CellFactor scales and turns the residuals of a cell, and Solve yields the
 * prediction rows. FormatLq36Books prints the result as a C++ array.
 */
#include "tools/kvx-speech-train/lq36_train.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "player/codecs/speech/lq36_encoder.h"
#include "player/codecs/speech/lq36_params.h"
#include "player/codecs/speech/speech_registry.h"

namespace plenar::tools {
namespace {

constexpr int kLloydSteps = 8;

float Distance2(LQ36Vector a, LQ36Vector b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// On a tie the lower index wins, which keeps the assignment repeatable. The book needs at least
// one entry.
int Nearest(LQ36Vector p, const LQ36Vector* book, int count) {
  int best = 0;
  for (int i = 1; i < count; ++i) {
    if (Distance2(p, book[i]) < Distance2(p, book[best])) best = i;
  }
  return best;
}

// Lloyd steps on `points`; the first `fixed` entries are given rows and stay. An empty
// cell takes the point farthest from its own centre.
void KMeans(const std::vector<LQ36Vector>& points, LQ36Vector* book, int count, int fixed = 1) {
  // Without points the book stays as it came in.
  if (points.empty()) return;
  std::vector<int> cell(points.size());
  for (int step = 0; step < kLloydSteps; ++step) {
    std::vector<double> sx(count), sy(count);
    std::vector<int> n(count);
    for (size_t p = 0; p < points.size(); ++p) {
      cell[p] = Nearest(points[p], book, count);
      sx[cell[p]] += points[p].x;
      sy[cell[p]] += points[p].y;
      ++n[cell[p]];
    }
    // Fixed rows still attract points in the assignment above; they are just not moved.
    for (int c = fixed; c < count; ++c) {
      if (n[c] > 0) {
        book[c] = {float(sx[c] / n[c]), float(sy[c] / n[c])};
        continue;
      }
      size_t far = 0;
      // Starts below zero so that the first point is taken even when each point lies exactly on
      // its centre.
      float far_d = -1.0f;
      for (size_t p = 0; p < points.size(); ++p) {
        const float d = Distance2(points[p], book[cell[p]]);
        if (d > far_d) {
          far_d = d;
          far = p;
        }
      }
      book[c] = points[far];
      // The moved point now has distance 0 to its own centre, so a second empty cell in this step
      // picks another point if one lies off its centre.
      cell[far] = c;
    }
  }
}

// The factor whose conjugate turns the residuals to unit RMS with their principal axis
// on the real axis.
LQ36Vector CellFactor(const std::vector<LQ36Vector>& r, LQ36Vector keep) {
  // One residual gives no usable axis, so the cell keeps its present factor.
  if (r.size() < 2) return keep;
  double xx = 0, yy = 0, xy = 0;
  for (const LQ36Vector& v : r) {
    xx += double(v.x) * v.x;
    yy += double(v.y) * v.y;
    xy += double(v.x) * v.y;
  }
  const double rms = std::sqrt((xx + yy) / double(r.size()));
  if (!(rms > 1e-9)) return keep;
  // Half the angle of the second moments is the principal axis. For residuals (1, 1) and (-1, -1),
  // xx = yy = xy = 2, the RMS is 1.414 and the axis 45 degrees, giving the factor (0.5, 0.5); its
  // conjugate turns (1, 1) into (1, 0).
  const double axis = 0.5 * std::atan2(2 * xy, xx - yy);
  return {float(std::cos(axis) / rms), float(std::sin(axis) / rms)};
}

// Solves a x = b (n <= 10) by elimination with partial pivoting; false when singular.
bool Solve(std::vector<double> a, std::vector<double> b, int n, double* x) {
  // The matrix is row-major, and a and b are copies that the elimination overwrites. x is written
  // after the last pivot has passed, so a false return leaves it untouched.
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r) {
      if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
    }
    if (std::fabs(a[pivot * n + c]) < 1e-12) return false;
    for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]);
    std::swap(b[c], b[pivot]);
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; --c) {
    double v = b[c];
    for (int k = c + 1; k < n; ++k) v -= a[c * n + k] * x[k];
    x[c] = v / a[c * n + c];
  }
  return true;
}

}  // namespace

void AddTrainingSpeech(std::span<const int16_t> pcm, Lq36TrainingSet* set) {
  const LQ36Books& books = GetLq36Books();
  SpeechCodecRegistry* registry = CreateRegistry();
  if (registry == nullptr) return;
  // A new encoder for each recording keeps the analysis state of one from reaching the next.
  auto* e = new LQ36EncoderState{};
  if (!LQ36_InitEncoder(e, 3, registry)) {
    delete e;
    DestroyRegistry(registry);
    return;
  }
  float previous_end_pitch = 100.0f, previous_level = 0.0f;
  int16_t frame[kLq36FrameSamples];
  // A tail shorter than a frame is dropped.
  for (size_t start = 0; start + kLq36FrameSamples <= pcm.size(); start += kLq36FrameSamples) {
    std::copy_n(pcm.begin() + start, kLq36FrameSamples, frame);
    LQ36Analysis a;
    LQ36_Analyse(e, frame, &a);
    const LQ36FrameParams& p = a.params;
    const float level =
        books.voicing[LQ36VoicingField(books, p.end.voicing, p.mid.voicing, previous_level) & 7];
    // Angles and flag are added together or not at all, since the trainer finds frame f's angles
    // at f * 12. A frame left out here still updates the pitch and level carried to the next one.
    bool finite = std::isfinite(p.gain);
    for (float angle : p.angles) finite = finite && std::isfinite(angle);
    if (finite) {
      set->angles.insert(set->angles.end(), p.angles, p.angles + kLq36Angles);
      set->voiced.push_back(level > 0.8f ? 1 : 0);
    }
    // The pitch is taken through its index and back, so the phase advance below rests on the
    // quantised pitch rather than the analysed one.
    const float end_pitch = LQ36PitchOfIndex(LQ36PitchIndex(p.end.pitch));
    const float mid_pitch = LQ36MidPitch(previous_end_pitch, previous_level, end_pitch, level);
    const float advance = (512.0f / mid_pitch + 512.0f / end_pitch) * 0.49087387f;
    for (int k = 0; k < kLq36PhasedHarmonics; ++k) {
      const float u = WrapPhase(p.end.phases[k] - p.mid.phases[k] - float(k + 1) * advance);
      if (std::isfinite(u) && std::fabs(u) >= 0.217237f) {
        set->phases.push_back({std::fabs(u), p.end.phases[k]});
      }
    }
    previous_end_pitch = end_pitch;
    previous_level = level;
  }
  delete e;
  DestroyRegistry(registry);
}

LQ36Books TrainLq36Books(const Lq36TrainingSet& set, int passes) {
  LQ36Books books = Lq36SeedBooks();
  const size_t frames = set.voiced.size();
  // y holds the angles less their set's mean, yq the same for the quantised angles. Set 0 is for
  // voiced frames, set 1 for the rest.
  std::vector<float> y(frames * kLq36Angles), yq(frames * kLq36Angles);
  for (size_t f = 0; f < frames; ++f) {
    for (int k = 0; k < kLq36Angles; ++k) {
      y[f * 12 + k] = set.angles[f * 12 + k] - books.mean[set.voiced[f] ? 0 : 1][k];
    }
  }
  // What the book of pair s must code: y less the prediction from the 2 * s quantised elements
  // before it. The matrix holds the x row, then the y row; pair 0 has no columns and gives y
  // itself. It reads books and yq by reference, so it follows their latest state.
  auto target = [&](size_t f, int s) {
    const float* m = books.prediction[set.voiced[f] ? 0 : 1][s];
    const int cols = 2 * s;
    LQ36Vector t{y[f * 12 + 2 * s], y[f * 12 + 2 * s + 1]};
    for (int c = 0; c < cols; ++c) {
      t.x -= m[c] * yq[f * 12 + c];
      t.y -= m[cols + c] * yq[f * 12 + c];
    }
    return t;
  };
  auto quantise_all = [&] {
    for (size_t f = 0; f < frames; ++f) {
      uint8_t envelope[12];
      float q[12];
      LQ36QuantiseAngles(books, set.angles.data() + f * 12, set.voiced[f] != 0, envelope, q);
      for (int k = 0; k < 12; ++k) yq[f * 12 + k] = q[k] - books.mean[set.voiced[f] ? 0 : 1][k];
    }
  };
  for (int pass = 0; pass < passes; ++pass) {
    // The previous pass ended by changing the prediction matrices, so yq has to be renewed first.
    quantise_all();
    for (int s = 0; s < 6; ++s) {
      if (s < 4) {
        for (int group = 0; group < (s == 0 ? 2 : 1); ++group) {
          // Pair 0 uses books 0 (voiced) and 1 (the rest); pairs 1 to 3 use books 2 to 4.
          LQ36TwoStageBook& book = books.twoStage[s == 0 ? group : s + 1];
          std::vector<LQ36Vector> points;
          std::vector<size_t> owner;
          for (size_t f = 0; f < frames; ++f) {
            if (s == 0 && set.voiced[f] != (group == 0 ? 1 : 0)) continue;
            points.push_back(target(f, s));
            owner.push_back(f);
          }
          KMeans(points, book.first, kLq36FirstStage);
          std::vector<std::vector<LQ36Vector>> residuals(kLq36FirstStage);
          for (const LQ36Vector& p : points) {
            // Assigned afresh, since KMeans moved the centres after its last assignment.
            const int i = Nearest(p, book.first, kLq36FirstStage);
            residuals[i].push_back({p.x - book.first[i].x, p.y - book.first[i].y});
          }
          std::vector<LQ36Vector> turned[2];
          for (int i = 0; i < kLq36FirstStage; ++i) {
            // Cell 0 keeps its given factor, as row 0 of the book keeps its given entry.
            if (i > 0) book.factor[i] = CellFactor(residuals[i], book.factor[i]);
            const LQ36Vector f = book.factor[i];
            for (const LQ36Vector& r : residuals[i]) {
              turned[book.useAlternative[i] ? 1 : 0].push_back(
                  {r.x * f.x + r.y * f.y, r.y * f.x - r.x * f.y});
            }
          }
          KMeans(turned[0], book.second, book.secondSize);
          KMeans(turned[1], book.alternative, book.secondSize);
        }
      } else {
        std::vector<LQ36Vector> points;
        for (size_t f = 0; f < frames; ++f) points.push_back(target(f, s));
        KMeans(points, books.single[s - 4], 32);
      }
      quantise_all();
    }
    // Prediction of pairs 2-5 from the quantised elements before them, per set.
    for (int set_index = 0; set_index < 2; ++set_index) {
      // Starts at pair 2: pair 0 has nothing before it, and the matrix of pair 1 keeps its seed
      // values.
      for (int s = 2; s < 6; ++s) {
        const int n = 2 * s;
        for (int row = 0; row < 2; ++row) {
          // Least squares by the normal equations: a sums the products of the quantised elements,
          // b their products with the wanted value. Pair 5 has 2 * 5 = 10 unknowns, the size of x.
          std::vector<double> a(static_cast<size_t>(n * n)), b(static_cast<size_t>(n));
          for (size_t f = 0; f < frames; ++f) {
            if ((set.voiced[f] != 0) != (set_index == 0)) continue;
            for (int i = 0; i < n; ++i) {
              b[i] += double(yq[f * 12 + i]) * y[f * 12 + 2 * s + row];
              for (int j = 0; j < n; ++j) a[i * n + j] += double(yq[f * 12 + i]) * yq[f * 12 + j];
            }
          }
          // A small diagonal term keeps the pivots off zero when an element is zero in each frame.
          for (int i = 0; i < n; ++i) a[i * n + i] += 1e-6;
          double x[10];
          if (Solve(a, b, n, x)) {
            for (int c = 0; c < n; ++c) books.prediction[set_index][s][row * n + c] = float(x[c]);
          }
        }
      }
    }
  }
  // Trained once, after the passes, because its points depend on no other book. Its first three
  // rows are given.
  KMeans(set.phases, books.phase, 48, 3);
  // The phase book keeps to the span the format gives it.
  for (LQ36Vector& v : books.phase) {
    v = {std::clamp(v.x, 0.39f, 2.85f), std::clamp(v.y, 0.22f, 6.04f)};
  }
  return books;
}

std::string FormatLq36Books(const LQ36Books& b, const std::string& header) {
  std::string out = header;
  std::vector<float> v;
  VisitTrainedTables(b, [&](const float* p, int n) { v.insert(v.end(), p, p + n); });
  out += "inline constexpr float kLq36TrainedBooks[" + std::to_string(v.size()) + "] = {\n";
  char text[32];
  for (size_t i = 0; i < v.size(); ++i) {
    // Ten significant digits, one more than a float needs to read back exactly.
    std::snprintf(text, sizeof(text), "%.9e", double(v[i]));
    // Six values a line with no comma after the last: 13 values make lines of 6, 6 and 1.
    out += (i % 6 == 0 ? "    " : " ") + std::string(text) + "f" + (i + 1 < v.size() ? "," : "");
    if (i % 6 == 5 || i + 1 == v.size()) out += "\n";
  }
  out += "};\n";
  return out;
}

}  // namespace plenar::tools
