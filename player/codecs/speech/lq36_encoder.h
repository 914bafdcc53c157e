// The LQ36 encoder: per 160-sample frame a pitch and voicing at the frame's end and
// middle, a gain and 12 envelope angles fitted to the harmonic amplitudes on a warped
// frequency scale, and for the two-layer mode the phases of harmonics 1-8 at both
// points; quantised and packed into one or two 8-byte layers.
#pragma once

#include <cstdint>

#include "player/codecs/speech/lq36_params.h"
#include "player/codecs/speech/lq36_state.h"

namespace plenar {

// The frame's parameters before quantisation.
struct LQ36Analysis {
  LQ36FrameParams params;
  float endCorrelation;
  float power;          // mean square at the end point
  int pitchIndex = -1;  // the end pitch's level whose harmonics fit best (-1: the nearest)
  float envelope[256];  // log2 power of the end point's harmonics, bins of 1/512 of 8000 Hz
};

// Initial values (the registry values are registered by LQ36_InitEncoder).
void LQ36_ResetEncoderAnalysis(LQ36EncoderState* e);
// Analyses 160 samples; fires "post encode".
void LQ36_Analyse(LQ36EncoderState* e, const int16_t* pcm, LQ36Analysis* out);
// The voicing the encoder codes for an analysed one: voiced points more voiced.
float LQ36LiftVoicing(float voicing);
// Quantises and appends the frame's layers at the ring's write position (8 bytes in
// mode 1, 16 in mode 2).
void LQ36_QuantiseAndPack(LQ36EncoderState* e, const LQ36Analysis& a, SpeechStreamBuffer* ring);

// The 256-bin log2 envelope of harmonic powers at `positions` (bins of 1/512 of 8000 Hz).
void LQ36HarmonicEnvelope(const float* powers, const float* positions, int count, float spacing,
                          float* envelope);
// The event position (0..158, 0 for none) in the 161 samples centred on the analysis
// point, scanned in pairs; updates the detector.
int LQ36DetectEvent(LQ36AlignmentDetector* d, const float* x);
// The main window's shift in samples (-40..40) for an event at h and a window of
// `length` samples: towards the event, so that the window ends before it or starts after.
int LQ36AlignmentShift(int h, int length);

// Gain (log2) and 12 angles of the all-pole fit to a 256-bin log2 envelope, and its
// polynomial (13 values, a_0 = 1) when `lpc` is not null.
void LQ36FitEnvelope(const float* envelope, float* gain, float* angles, float* lpc = nullptr);

}  // namespace plenar
