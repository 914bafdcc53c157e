// The LQ36 handles' states as far as the handle functions and the layer bookkeeping use
// them: offered layers and modes, the decoder's time scale, frame and loss flags and the
// level of its last output, the encoder's registered values.
#pragma once

#include <cstdint>

#include "player/codecs/dsp/filters.h"
#include "player/codecs/dsp/vector_ops.h"
#include "player/codecs/speech/lq36_pitch.h"
#include "player/codecs/speech/speech_registry.h"

namespace plenar {

inline constexpr int kLq36EnvelopeBins = 65;  // 64 warped bins and a copy of the last

// The phase track of the rendered halves.
struct LQ36PhaseTrack {
  float fundamental;  // phase of the fundamental
  float offset;       // phase common to all harmonics
  float offsetAnchor;
  float phaseAnchor;
  float previousSpacing;  // harmonic spacing of the last half, 1/512 of 8000 Hz
};

struct LQ36DecoderState {
  uint8_t offeredLayers;  // 1 base, 3 two-layer
  uint8_t modeInUse;      // of the last rendered half; 2 = with enhancement layer
  uint8_t frameMode;      // of the current frame
  uint8_t historyValid;   // 0 after ResetHistory: the next call is a comfort frame
  uint8_t historyWasValid;
  float backgroundGain;
  float backgroundAngles[12];
  uint8_t rawBits[16];  // the layers of the frame being output
  LQ36PhaseTrack phaseTrack;
  float overlap[80];
  float pending[320];
  int pendingCount;
  float envelope[kLq36EnvelopeBins];  // log2 magnitudes of the current frame
  float envelopePhase[kLq36EnvelopeBins];
  float prevEnvelope[kLq36EnvelopeBins];
  float prevEnvelopePhase[kLq36EnvelopeBins];
  float previousMidPitch;
  float previousEndPitch;
  float previousEndVoicing;
  float previousEndPhases[8];
  float timeScale;
  float effectiveScale;
  uint8_t frameDone;  // the next call reads a new frame
  float position;     // output position within the stretched frame, samples
  float phaseAccumulator;
  uint32_t resyncRequest;
  uint8_t lostFlag;
  uint16_t lostCount;
  uint8_t phaseReset;
  uint8_t useCounts[4];  // halves rendered per point: previous mid, points 0, 1, 2
  int32_t seed;          // Park-Miller state of the random phases
  // Mean square of the samples the last Decode wrote; kept here because the caller may
  // free that buffer before asking for the level.
  float outputMeanSquare;
};

inline constexpr int kLq36HistorySamples = 371;

// The event detector that aligns the main analysis window with onsets: leaky energies
// and lag-one products of sample pairs and the ring of their last four values.
struct LQ36AlignmentDetector {
  float energy;
  float product;
  float energies[4];
  float products[4];
  float energySum;
  float productSum;
  int ring;
  int previousEvent;
};
inline constexpr int kLq36PreWindow = 291;
inline constexpr int kLq36MirrorKept = 48;

struct LQ36EncoderState {
  uint8_t offeredLayers;  // 1 base, 3 two-layer
  uint8_t mode;           // 1 base only, 2 base and enhancement
  float pv;               // previous voicing ("pv")
  float energy;           // frame energy ("energy")
  SpeechListNode* postEncodeProbe;
  SpeechHistory history;
  float historySamples[kLq36HistorySamples];
  DcBlockState dc;
  float kaiser[kLq36PreWindow];
  LQ36PitchSearch pitchSearch;
  // The pitch track: a smoothed pitch, how long it has held, and the liftered cepstrum of
  // the last envelope that it is compared with.
  float trackPitch;
  float trackConfidence;
  float trackCepstrum[13];
  float previousMidPitch;
  float previousEndPitch;
  float previousEndLevel;  // the end voicing as the decoder rebuilds it
  float previousEndCorrelation;
  LQ36AlignmentDetector alignment;
  // A receiver's decoder after the frames sent so far and its latest output samples:
  // candidate frames are judged by what they decode to.
  LQ36DecoderState mirror;
  float decoded[kLq36MirrorKept];
  double inputEnergy, outputEnergy;  // leaky sums of the input and the mirror's output
};

// Initial values; registers "post encode", "frame length", "rate", "pv" and "energy".
// False when the registry runs out of memory.
bool LQ36_InitEncoder(LQ36EncoderState* e, uint8_t offered_layers, SpeechCodecRegistry* registry);

}  // namespace plenar
