// The LR24 decoder: a harmonic vocoder. Decoded pitch, voicing and energy build an
// excitation of pitch harmonics (voiced ones in phase, unvoiced ones with random
// phases); a spectral-valley post filter shapes their amplitudes from the LPC envelope;
// a wavetable synthesiser renders the excitation with smooth pitch and amplitude
// transitions; a 10th-order all-pole filter with interpolated LSFs colours it. Output
// leaves in whole 180-sample frames. Time can be stretched or compressed, talk spurts
// start with a comfort frame after ResetHistory, and long unvoiced stretches are
// steadied.
#pragma once

#include <cstdint>

#include "player/codecs/speech/lr24_format.h"

namespace plenar {

inline constexpr int kLr24TableSize = 256;

struct LR24FrameParams {
  float pitch;
  float voicing;
  float energy;
  float lsf[kLr24Order];
  float amplitudes[kLr24MaxHarmonics];
};

// Comfort-frame and background tracking.
struct LR24History {
  int16_t valid;
  int16_t wasValid;
  float backgroundEnergy;
  float backgroundLsf[kLr24Order];
  int16_t fadeCount;
};

struct LR24FilterState {
  float previousLsf[kLr24Order];
  float memory[kLr24Order];  // the last outputs, newest first
};

struct LR24OutputFrames {
  int16_t buffers[2][kLr24FrameSamples];
  int16_t filling;  // 0 or 1
  int16_t fill;
  int16_t ready;  // 0 none, 1 the first complete, 2 the second
};

// The slice being synthesised and the one before it.
struct LR24SubFrame {
  float pitch, voicing, energy;
  float amplitudes[kLr24MaxHarmonics];
  float lsf[kLr24Order];
  float prevPitch, prevVoicing, prevEnergy;
  float prevAmplitudes[kLr24MaxHarmonics];
  float prevLsf[kLr24Order];
  int16_t remaining;
  int16_t slices;
  int16_t sliceLength;
  int16_t blocks;
  float steadyLsf[kLr24Order];
  int16_t steadyCount;
};

struct LR24SynthState {
  // One guard entry before the table and three after, for the cubic interpolation.
  float storage[kLr24TableSize + 4];
  float step;        // table entries per output sample
  float tablePhase;  // fraction of the table
  float cyclePhase;  // fraction of a pitch cycle
  int32_t seed;      // of the random phases
  float lastBlockPitch;
};

struct LR24DecoderState {
  LR24History history;
  LR24FilterState filter;
  LR24OutputFrames output;
  LR24SubFrame sub;
  LR24FrameParams previous;  // the last frame fully output
  LR24Params params;         // the frame just dequantised
  LR24SynthState synth;
  float timeScale;
  int16_t skipCount;
  float effectiveScale;
  uint8_t outputWritten;  // registry scalar "write flag"
  uint8_t frameDone;
  SpeechCodecRegistry* registry;
  SpeechListNode* preDecodeProbe;
  SpeechListNode* postDecodeProbe;
};

// Sets the initial values and registers the decoder's probes and values; false when
// the registry runs out of memory.
bool LR24_InitDecoder(LR24DecoderState* d, LR24QuantRecord* q, SpeechCodecRegistry* registry);
// One Decode call on checked arguments: writes 180 samples to buffer->pcm and sets
// outputWritten when a frame completed.
void LR24_DecodeStep(LR24DecoderState* d, LR24QuantRecord* q, SpeechStreamBuffer* buffer);

// Resamples amplitudes of the harmonics of period `from` to those of period `to`, n
// entries (the rest of the 90 are 0).
void LR24_ResampleAmplitudes(const float* in, float from, float to, int n, float* out);

// Attenuates the first n harmonic amplitudes of `pitch` that lie in the valleys of the
// envelope of `lpc` (11 values, a_0 = 1), as the synthesis does.
void LR24_PostFilter(const float* lpc, float pitch, float voicing, float* amplitudes, int n);

}  // namespace plenar
