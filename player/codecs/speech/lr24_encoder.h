// The LR24 encoder: analyses 180-sample frames of 8000 Hz speech into pitch, voicing,
// energy and ten LSFs, quantises them and appends one 54-bit frame per call. The LPC and
// spectral analysis window is centred 270 samples before the newest sample (two frames
// of delay minus 90 samples). Pitch is tracked on a perceptually weighted signal
// decimated to 4000 Hz; voicing combines a time-domain correlation with a per-harmonic
// fit of the spectrum; a voice activity detector forces silence unvoiced.
#pragma once

#include <cstdint>

#include "player/codecs/dsp/filters.h"
#include "player/codecs/dsp/vector_ops.h"
#include "player/codecs/speech/lr24_format.h"

namespace plenar {

inline constexpr int kLr24HistorySamples = 401;
inline constexpr int kLr24Lags = 86;  // decimated lags 5..90
inline constexpr int kLr24DecimatedHistory = 135;
inline constexpr int kLr24LobeEntries = 1036;

struct LR24VoiceActivity {
  float level;  // dB
  float speechLevel;
  float noiseLevel;
  int16_t hangover;
  int16_t hangover2;
  int16_t previousDecision;
  float difference;  // smoothed speech - noise
  int16_t frames;    // stops at 5
  uint8_t active;    // first flag: gates the spectral voicing
  uint8_t active2;   // second flag: gates the final voicing
};

struct LR24PitchTracker {
  float highPassState[4];
  float lowPassState[3];
  float weightingState[kLr24Order];
  float decimated[kLr24DecimatedHistory];
  float previousScores[kLr24Lags];
  float referenceLsf[kLr24Order];  // the last frame's, for the weighting filter
  float lag;                       // decimated samples, with the fraction
  int16_t previousLag;
  int16_t lagBefore;
  float score;        // S
  float scoreBefore;  // S'
  float window[kLr24FrameSamples];
  float norm[kLr24Lags];
  int16_t narrowStart[kLr24Lags], narrowCount[kLr24Lags];
  int16_t wideStart[kLr24Lags], wideCount[kLr24Lags];
  LR24VoiceActivity vad;
};

struct LR24EncoderState {
  SpeechHistory history;
  float historySamples[kLr24HistorySamples];
  DcBlockState dcBlock;
  int16_t voiced[kLr24MaxHarmonics];  // per-harmonic flags of the last frame
  float bandMaximum;
  float previousPv;
  LR24PitchTracker pitchTracker;
  LR24Params params;
  float spectrumRe[256];
  float spectrumIm[256];
  float power[256];
  float window221[221];
  float window241[241];
  float window261[261];
  int16_t windowLength;
  float autocorr[kLr24Order + 1];  // divided by the window length; [0] is "energy"
  float prevPitch;
  float prevVoicing;
  float lobe[kLr24LobeEntries];
  float fit[kLr24MaxHarmonics];
  SpeechCodecRegistry* registry;
  SpeechListNode* postEncodeProbe;
  SpeechListNode* residualProbe;
};

// Sets the initial values and registers the encoder's probes and values; false when the
// registry runs out of memory.
bool LR24_InitEncoder(LR24EncoderState* e, SpeechCodecRegistry* registry);
// Analyses the 180 samples into e->params (before quantisation).
void LR24_Analyse(LR24EncoderState* e, const int16_t* pcm);

// The voicing the encoder codes for the analysed one: voiced frames more voiced.
float LR24_LiftVoicing(float voicing);
// Replaces the LSF indices of LR24_Quantise by those of a search over paths of the
// differential quantiser whose envelope lies nearest in dB to `target_lpc` (the
// analysis's, before quantisation); rewrites the quantised LSFs and LPC.
void LR24_SearchLsf(const float* target_lpc, LR24QuantRecord* q, LR24Params* p);
// Replaces the pitch index of a voiced frame by the neighbour (two levels either way)
// whose harmonics fit the analysed spectrum best; after LR24_Quantise.
void LR24_ChoosePitch(const LR24EncoderState& e, LR24QuantRecord* q);

// Replaces the energy index by the one at which the decoder renders the frame, from its
// quantised pitch, voicing and envelope, as loud as the analysed block; after
// LR24_Quantise.
void LR24_ChooseEnergy(const LR24EncoderState& e, LR24QuantRecord* q);

// The analysis window for a pitch estimate: 261 above 60, 241 above 43, else 221.
int LR24_WindowLength(float pitch);

}  // namespace plenar
