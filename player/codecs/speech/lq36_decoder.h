// The LQ36 decoder: a harmonic synthesiser. Each frame's 12 envelope angles give an
// all-pole envelope, evaluated through its cepstrum on a warped 64-bin frequency scale
// and given formant emphasis; 80-sample halves render the harmonics of the frame's mid
// and end points (voiced ones on a continuous phase track, unvoiced ones as dense
// random-phase bins) through a wavetable and overlap-add them. The enhancement layer
// refines the last four angles and transmits the phases of harmonics 1-8, to which the
// phase track is fitted. Time can be stretched, talk spurts start with a comfort frame
// after ResetHistory, and lost frames shift the transmitted phases.
#pragma once

#include <cstdint>

#include "player/codecs/speech/lq36_format.h"
#include "player/codecs/speech/lq36_params.h"
#include "player/codecs/speech/lq36_state.h"

namespace plenar {

// Initial values; `offered_layers` 1 for the base decoder, 3 for the two-layer one.
void LQ36_InitDecoder(LQ36DecoderState* d, uint8_t offered_layers);
// One Decode call on checked arguments; sets buffer->sampleCount when it succeeds.
// 6155 or 6185 (returned before anything changes) when the ring holds no whole frame.
uint16_t LQ36_DecodeStep(LQ36DecoderState* d, const LQ36LayerSizes& sizes,
                         SpeechStreamBuffer* buffer);

// The 65-bin log2 magnitude and phase envelope of a frame's gain and angles.
void LQ36Envelope(float gain, const float* angles, float* magnitude, float* phase);

// Where the harmonic at frequency f (1/512 of 8000 Hz) lies on that envelope's scale, and
// the envelope's value there, as the synthesis reads them.
float LQ36EnvelopeBin(float f);
float LQ36ReadEnvelope(const float* bins, float position);
// The level added to an unvoiced harmonic of `pitch`, less half the log2 of its noise
// bins' spacing.
float LQ36NoiseLevel(float pitch);

// The phase fit of n transmitted harmonics (n <= 8): psi are the transmitted phases
// relative to the envelope's, log2_amplitude the harmonics' levels, p how many of them
// lie at or below 3000 Hz. Gives the slope e, the offset f and the residuals r.
void LQ36FitPhases(const float* psi, const float* log2_amplitude, int n, int p, float* e, float* f,
                   float* r);

}  // namespace plenar
