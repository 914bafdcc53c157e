// The LQ36 handles' states as far as the handle functions and the layer bookkeeping use
// them: offered layers and modes, the decoder's time scale, frame and loss flags and the
// level of its last output, the encoder's registered values.
#pragma once

#include <cstdint>

#include "player/codecs/speech/speech_registry.h"

namespace plenar {

struct LQ36DecoderState {
  uint8_t offeredLayers;  // 1 base, 3 two-layer
  uint8_t modeInUse;      // of the last rendered half; 2 = with enhancement layer
  uint8_t frameMode;      // of the current frame
  uint8_t historyValid;   // 0 after ResetHistory: the next call is a comfort frame
  uint8_t historyWasValid;
  uint8_t frameDone;  // the next call reads a new frame
  float timeScale;
  float effectiveScale;
  float position;  // output position within the stretched frame, samples
  uint32_t resyncRequest;
  uint8_t lostFlag;
  uint16_t lostCount;
  uint8_t phaseReset;
  int32_t seed;
  // Mean square of the samples the last Decode wrote; kept here because the caller may
  // free that buffer before asking for the level.
  float outputMeanSquare;
};

struct LQ36EncoderState {
  uint8_t offeredLayers;  // 1 base, 3 two-layer
  uint8_t mode;           // 1 base only, 2 base and enhancement
  float pv;               // previous voicing ("pv")
  float energy;           // frame energy ("energy")
  SpeechListNode* postEncodeProbe;
};

// Initial values; the encoder registers "post encode", "frame length", "rate", "pv" and
// "energy". False when the registry runs out of memory.
void LQ36_InitDecoder(LQ36DecoderState* d, uint8_t offered_layers);
bool LQ36_InitEncoder(LQ36EncoderState* e, uint8_t offered_layers, SpeechCodecRegistry* registry);

}  // namespace plenar
