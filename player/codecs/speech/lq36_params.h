// LQ36 frame parameters and their dequantisation from the layers' fields: pitch, gain,
// voicing at the frame's middle and end, the 12 envelope angles, and the enhancement
// layer's angle refinements and harmonic phases.
#pragma once

#include <functional>

#include "player/codecs/speech/lq36_books.h"
#include "player/codecs/speech/lq36_format.h"

namespace plenar {

inline constexpr int kLq36PhasedHarmonics = 8;

// One synthesis point of a frame.
struct LQ36Point {
  float pitch;                         // samples
  float voicing;                       // 0..1
  float phases[kLq36PhasedHarmonics];  // transmitted relative phases of harmonics 1..8
};

struct LQ36FrameParams {
  LQ36Point mid;
  LQ36Point end;
  float gain;  // log2
  float angles[kLq36Angles];
};

// exp(5.075174 - index x 0.01174797): 160 samples for index 0, 8 for 255.
float LQ36PitchOfIndex(int index);
// The pitch between the previous end point (a) and this frame's end point (b).
float LQ36MidPitch(float a_pitch, float a_voicing, float b_pitch, float b_voicing);
// The 12 angles of the envelope indices; `voiced` picks the set (end voicing above 0.8).
void LQ36DequantiseAngles(const LQ36Books& books, const uint8_t* envelope, bool voiced,
                          float* angles);
// Fills `p` from the base fields; phases are zeroed.
void LQ36DequantiseBase(const LQ36Books& books, const LQ36BaseFields& f,
                        const LQ36Point& previous_end, LQ36FrameParams* p);
// Refines angles 9-12 and sets both points' phases; after LQ36DequantiseBase.
void LQ36DequantiseEnhancement(const LQ36Books& books, const LQ36EnhancementFields& f,
                               LQ36FrameParams* p);

// x wrapped to [-pi, pi] by whole turns.
float WrapPhase(float x);

}  // namespace plenar

namespace plenar {

// The encoder's quantisers, mirrors of the dequantisation above.

// round((5.075174 - ln P) x 85.12109375) with P limited to [8, 160].
int LQ36PitchIndex(float pitch);
// The voicing field: the end voicing's nearest level in bits 0-2, bit 3 when that level
// lies strictly closer to the mid voicing than the previous end voicing does.
int LQ36VoicingField(const LQ36Books& books, float end_voicing, float mid_voicing,
                     float previous_end_voicing);
// Indices of 12 angles (`voiced`: the end voicing's level is above 0.8) and the
// angles the decoder will rebuild from them.
void LQ36QuantiseAngles(const LQ36Books& books, const float* angles, bool voiced, uint8_t* envelope,
                        float* quantised);
// The same indices chosen by `cost` (lower is better): a beam search over the few
// nearest candidates of every pair, judged on whole vectors. The nearest-first path of
// LQ36QuantiseAngles is judged first and kept unless another does strictly better (also
// when no cost is finite). Returns the lowest cost.
// With `runners`, also the best `capacity` distinct whole paths judged, best first, and
// how many there are in *count (the chosen path the first of them).
struct LQ36AngleChoice {
  float cost;
  uint8_t envelope[kLq36Angles];
  float quantised[kLq36Angles];
};
float LQ36SearchAngles(const LQ36Books& books, const float* angles, bool voiced,
                       const std::function<float(const float*)>& cost, uint8_t* envelope,
                       float* quantised, LQ36AngleChoice* runners = nullptr, int capacity = 0,
                       int* count = nullptr);
// The enhancement fields: refinements of angles 9-12 (unquantised against quantised) and
// the phase codes of harmonics 1-8 from their end-point (phi) and mid-point (psi)
// phases.
void LQ36QuantiseEnhancement(const LQ36Books& books, const float* angles, const float* quantised,
                             const float* end_phases, const float* mid_phases, float mid_pitch,
                             float end_pitch, LQ36EnhancementFields* f);

}  // namespace plenar
