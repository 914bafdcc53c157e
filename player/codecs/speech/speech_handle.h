// Handle checks and the state accessors that every codec's extension functions share.
#pragma once

#include <cstdint>

#include "player/codecs/speech/speech_buffer.h"
#include "player/codecs/speech/speech_codec.h"

namespace plenar {

// The state of a handle of `kind` that passes its checks, or null with the status.
template <typename State>
State* CheckedState(SpeechCodecHandle* h, uint8_t kind, uint16_t* status) {
  *status = CheckSpeechHandle(h, kind);
  return *status == kSpeechOk ? static_cast<State*>(h->state) : nullptr;
}

// Copies one field of a checked handle's state to *out; 6170 for a null out.
template <typename State, typename T>
uint16_t ReadStateField(SpeechCodecHandle* h, uint8_t kind, T State::*field, T* out) {
  uint16_t status;
  State* s = CheckedState<State>(h, kind, &status);
  if (s == nullptr) return status;
  if (out == nullptr) return kSpeechNullArgument;
  *out = s->*field;
  return kSpeechOk;
}

// A decoder's time scale within [min_scale, max_scale]; 6165 (NaN too) keeps the old one.
template <typename State>
uint16_t SetStateTimeScale(SpeechCodecHandle* h, float scale, float min_scale, float max_scale) {
  uint16_t status;
  State* d = CheckedState<State>(h, kSpeechDecoderKind, &status);
  if (d == nullptr) return status;
  if (!(scale >= min_scale && scale <= max_scale)) return kSpeechBadTimeScale;
  d->timeScale = scale;
  return kSpeechOk;
}

}  // namespace plenar
