#include "player/codecs/speech/lq36_params.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plenar {
namespace {

constexpr float kTwoPi = float(2.0 * std::numbers::pi);

}  // namespace

float WrapPhase(float x) { return x - kTwoPi * std::round(x / kTwoPi); }

float LQ36PitchOfIndex(int index) { return std::exp(5.075174f - float(index) * 0.01174797f); }

float LQ36MidPitch(float a_pitch, float a_voicing, float b_pitch, float b_voicing) {
  if (b_pitch >= 0.8f * a_pitch && b_pitch <= 1.25f * a_pitch) return 0.5f * (a_pitch + b_pitch);
  const float pitch = a_voicing > b_voicing ? a_pitch : b_pitch;
  const float voicing = std::max(a_voicing, b_voicing);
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
      const int i = envelope[2 * s] % kLq36FirstStage;
      const int j = envelope[2 * s + 1];
      // An index past the second stage's size reads its vector 0.
      const LQ36Vector v =
          (book.useAlternative[i] ? book.alternative : book.second)[j < book.secondSize ? j : 0];
      const LQ36Vector f = book.factor[i];
      const float norm = f.x * f.x + f.y * f.y;
      const float inv = norm > 0.0f ? 1.0f / norm : 0.0f;
      r = {book.first[i].x + (v.x * f.x - v.y * f.y) * inv,
           book.first[i].y + (v.x * f.y + v.y * f.x) * inv};
    } else {
      r = books.single[s - 4][envelope[2 * s] % 32];
    }
    float px = 0.0f, py = 0.0f;
    if (s > 0) {
      const float* m = books.prediction[set][s];
      const int cols = 2 * s;
      for (int c = 0; c < cols; ++c) {
        px += m[c] * y[c];
        py += m[cols + c] * y[c];
      }
    }
    y[2 * s] = r.x + px;
    y[2 * s + 1] = r.y + py;
  }
  for (int k = 0; k < kLq36Angles; ++k) angles[k] = y[k] + books.mean[set][k];
}

void LQ36DequantiseBase(const LQ36Books& books, const LQ36BaseFields& f,
                        const LQ36Point& previous_end, LQ36FrameParams* p) {
  *p = LQ36FrameParams{};
  p->end.pitch = LQ36PitchOfIndex(f.pitch);
  p->gain = books.gain[f.gain & 63];
  const float level = books.voicing[f.voicing & 7];
  p->end.voicing = level;
  p->mid.voicing = (f.voicing & 8) != 0 ? level : previous_end.voicing;
  p->mid.pitch =
      LQ36MidPitch(previous_end.pitch, previous_end.voicing, p->end.pitch, p->end.voicing);
  LQ36DequantiseAngles(books, f.envelope, p->end.voicing > 0.8f, p->angles);
}

void LQ36DequantiseEnhancement(const LQ36Books& books, const LQ36EnhancementFields& f,
                               LQ36FrameParams* p) {
  for (int r = 0; r < 2; ++r) {
    const LQ36Vector v = books.refinement[r][f.refinement[r] & 7];
    p->angles[8 + 2 * r] += v.x;
    p->angles[9 + 2 * r] += v.y;
  }
  // The phase advance of the fundamental over 80 samples at the mean harmonic spacing.
  const float advance = (512.0f / p->mid.pitch + 512.0f / p->end.pitch) * 0.49087387f;
  for (int k = 0; k < kLq36PhasedHarmonics; ++k) {
    const int code = f.phase[k];
    const int sign = (code >> 6) & 1;
    const int r = books.permutation[code & 63];
    float u = 0.0f, phi;
    if (r > 15) {
      u = sign != 0 ? -books.phase[r - 16].x : books.phase[r - 16].x;
      phi = books.phase[r - 16].y;
    } else {
      phi = float(sign + 2 * r) * kTwoPi / 32.0f + 0.1927f;
      if (phi > kTwoPi) phi -= kTwoPi;
    }
    p->end.phases[k] = phi;
    float mid = WrapPhase(phi - u - float(k + 1) * advance);
    while (mid < 0.0f) mid += kTwoPi;
    p->mid.phases[k] = mid;
  }
}

}  // namespace plenar
