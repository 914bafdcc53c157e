// The LR24 codec's handles, function table and extension functions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/codecs/dsp/fft.h"
#include "player/codecs/speech/lr24_decoder.h"
#include "player/codecs/speech/lr24_encoder.h"
#include "player/codecs/speech/lr24_format.h"
#include "player/codecs/speech/speech_alloc.h"
#include "player/codecs/speech/speech_buffer.h"
#include "player/codecs/speech/speech_codec.h"
#include "player/codecs/speech/speech_handle.h"
#include "player/codecs/speech/speech_registry.h"

namespace plenar {
namespace {

// LR24_SetTimeScale enforces these bounds and LR24_GetCapabilities reports them, so both follow a
// change made here.
constexpr float kMinTimeScale = 0.2f;
constexpr float kMaxTimeScale = 5.0f;

// An unchecked cast: the handle must already have passed a check for the decoder kind, because
// encoder handles keep a different type in the same state pointer.
LR24DecoderState* Decoder(SpeechCodecHandle* h) { return static_cast<LR24DecoderState*>(h->state); }

LR24DecoderState* CheckedDecoder(SpeechCodecHandle* h, uint16_t* status) {
  return CheckedState<LR24DecoderState>(h, kSpeechDecoderKind, status);
}
LR24EncoderState* Encoder(SpeechCodecHandle* h) { return static_cast<LR24EncoderState*>(h->state); }

// Serves both Close and a failed Open, where the members after the failing step have not been
// created yet. The handle itself goes last because the other releases read their pointers from it.
void FreeHandle(SpeechCodecHandle* h) {
  if (h == nullptr) return;
  // The checks in this codec accept a handle only while it carries kSpeechStamp, so the mark is
  // withdrawn before the members go.
  h->stamp = 0;
  SpeechRelease(h->state);
  SpeechRelease(h->quantState);
  DestroyRegistry(h->registry);
  LR24_FreeTable(h->table);
  SpeechRelease(h);
}

// Builds a handle in dependency order: the registry comes first because the quantiser record and
// the encoder or decoder state are initialised with it, and the decoder also takes the quantiser
// record. The ok flag stops later steps after the first failure. Any failure frees what exists,
// leaves null in *out and is reported as out of memory.
uint16_t Open(SpeechCodecHandle** out, uint8_t kind) {
  if (out == nullptr) return kSpeechNullArgument;
  auto* h = SpeechNew<SpeechCodecHandle>();
  *out = h;
  if (h == nullptr) return kSpeechOutOfMemory;
  h->kind = kind;
  h->stamp = kSpeechStamp;
  h->codecId = kLr24CodecId;
  h->familyId = kLr24FamilyId;
  h->registry = CreateRegistry();
  bool ok = h->registry != nullptr;
  if (ok) {
    h->quantState = SpeechNew<LR24QuantRecord>();
    ok = h->quantState != nullptr && LR24_InitQuantRecord(h->quantState, h->registry);
  }
  if (ok && kind == kSpeechEncoderKind) {
    auto* e = SpeechNew<LR24EncoderState>();
    // The state is attached before it is initialised, so that FreeHandle releases it when the
    // initialisation fails.
    h->state = e;
    ok = e != nullptr && LR24_InitEncoder(e, h->registry);
  } else if (ok) {
    auto* d = SpeechNew<LR24DecoderState>();
    h->state = d;
    ok = d != nullptr && LR24_InitDecoder(d, h->quantState, h->registry);
  }
  ok = ok && LR24_CreateTable(&h->table) == 0;
  if (!ok) {
    FreeHandle(h);
    *out = nullptr;
    return kSpeechOutOfMemory;
  }
  return kSpeechOk;
}

// The kind must match the one given to Open; on a mismatch the handle stays open and the caller's
// pointer is unchanged. On success the pointer is set to null.
uint16_t Close(SpeechCodecHandle** handle, uint8_t kind) {
  if (handle == nullptr) return kSpeechNullArgument;
  if (const uint16_t status = CheckSpeechHandle(*handle, kind); status != kSpeechOk) return status;
  FreeHandle(*handle);
  FreeFftTables();
  *handle = nullptr;
  return kSpeechOk;
}

// The frame size of a codec id that the LR24 bookkeeping knows; 0 for others.
uint32_t FrameBitsOf(uint32_t codec_id) {
  switch (codec_id) {
    case 0x1000001:
      return 54;
    case 0x1000010:
      return 67;
    case 0x1000011:
      return 64;
    default:
      // Callers test for 0 before they use the size as a divisor.
      return 0;
  }
}

// Erases a function's signature so that it fits a table slot. Whoever takes it out must cast it
// back to its exact original type before calling it.
template <typename F>
SpeechAnyFunction Any(F f) {
  return reinterpret_cast<SpeechAnyFunction>(f);
}

}  // namespace

// The results are string literals, so callers must not free them; an unlisted status still yields
// text, not null.
const char* SpeechStatusName(uint16_t status) {
  switch (status) {
    case kSpeechOk:
      return "success";
    case kSpeechOutOfMemory:
      return "out of memory";
    case kSpeechBadHandle:
      return "bad handle";
    case kSpeechBadKind:
      return "bad handle kind";
    case kSpeechNotEncoder:
      return "not an encoder";
    case kSpeechNotDecoder:
      return "not a decoder";
    case kSpeechNoPcm:
      return "no PCM buffer";
    case kSpeechNoRing:
      return "no byte ring";
    case kSpeechBadReadBit:
      return "read bit out of range";
    case kSpeechBadWriteBit:
      return "write bit out of range";
    case kSpeechBadReadIndex:
      return "read index out of range";
    case kSpeechBadWriteIndex:
      return "write index out of range";
    case kSpeechNotEnoughData:
      return "not enough coded data";
    case kSpeechBadTimeScale:
      return "time scale out of range";
    case kSpeechNullArgument:
      return "null argument";
    case kSpeechBadFrames:
      return "invalid frame sequence";
    case kSpeechBadLayerMask:
      return "invalid layer mask";
    case kSpeechRingTooSmall:
      return "output ring too small";
    case kSpeechLayersUnsupported:
      return "layers not supported";
    case kSpeechModeUnavailable:
      return "mode not available";
    default:
      return "unknown status";
  }
}

// Returns 0 or 1 instead of the status codes used elsewhere; Open treats 1 as a lack of memory.
// The initialiser below fills the table by position, so its order has to match the members of
// SpeechCodecTable.
uint16_t LR24_CreateTable(SpeechCodecTable** table) {
  if (table == nullptr) return 1;
  auto* t = SpeechNew<SpeechCodecTable>();
  *table = t;
  if (t == nullptr) return 1;
  *t = SpeechCodecTable{LR24_GetInfo,     LR24_Encode,       LR24_Decode,      LR24_OpenEncoder,
                        LR24_OpenDecoder, LR24_CloseEncoder, LR24_CloseDecoder};
  return 0;
}

void LR24_FreeTable(SpeechCodecTable* table) { SpeechRelease(table); }

uint16_t LR24_GetInfo(SpeechCodecInfo* info) {
  if (info == nullptr) return kSpeechNullArgument;
  std::memset(info, 0, sizeof(*info));
  info->recordTag = 4;
  // The 13 characters and the terminator need 14 bytes in version.
  std::strcpy(info->version, "LR24.03.01.01");
  info->codecId = kLr24CodecId;
  info->familyId = 2;
  info->sampleRate = 8000;
  info->bitsPerSample = 16;
  info->samplesPerFrame = kLr24FrameSamples;
  info->channels = 1;
  info->flags = 1;
  info->bitRate = 2400;
  info->frameBits1 = kLr24FrameBits;
  info->frameBits2 = kLr24FrameBits;
  info->frameBits3 = kLr24FrameBits;
  info->latencyFrames = 2;
  info->latencySlackSamples = 90;
  return kSpeechOk;
}

uint16_t LR24_OpenEncoder(SpeechCodecHandle** handle) { return Open(handle, kSpeechEncoderKind); }
uint16_t LR24_OpenDecoder(SpeechCodecHandle** handle) { return Open(handle, kSpeechDecoderKind); }
uint16_t LR24_CloseEncoder(SpeechCodecHandle** handle) { return Close(handle, kSpeechEncoderKind); }
uint16_t LR24_CloseDecoder(SpeechCodecHandle** handle) { return Close(handle, kSpeechDecoderKind); }

// Analyses one PCM frame into the encoder's parameters, quantises them into the handle's record,
// refines that record and packs it into the ring. Both checks come before any state changes, so a
// rejected call does not disturb the analysis history.
uint16_t LR24_Encode(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer) {
  if (const uint16_t status = CheckSpeechHandle(handle, kSpeechEncoderKind); status != kSpeechOk) {
    return status;
  }
  if (const uint16_t status = CheckStreamBuffer(buffer); status != kSpeechOk) return status;
  handle->lastBuffer = buffer;
  LR24EncoderState* e = Encoder(handle);
  LR24_Analyse(e, buffer->pcm);
  float target_lpc[kLr24Order + 1];
  // LR24_Quantise receives the parameters by pointer, so the unquantised filter is copied first to
  // remain the target of the LSF search.
  std::copy_n(e->params.lpc, kLr24Order + 1, target_lpc);
  // Voicing is lifted before quantising so that the stored choice reflects the lifted value.
  e->params.voicing = LR24_LiftVoicing(e->params.voicing);
  LR24_Quantise(handle->quantState, &e->params);
  LR24_SearchLsf(target_lpc, handle->quantState, &e->params);
  LR24_ChoosePitch(*e, handle->quantState);
  LR24_ChooseEnergy(*e, handle->quantState);
  // Packing comes last because the searches above still work on the record.
  LR24_PackFrame(handle->quantState, buffer);
  return kSpeechOk;
}

// One call produces at most one PCM frame. A stretched frame takes several calls and a frame
// dropped for speed-up gives no samples, so callers go by sampleCount and LR24_GetFrameDone rather
// than expecting one output per coded frame.
uint16_t LR24_Decode(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer) {
  if (const uint16_t status = CheckSpeechHandle(handle, kSpeechDecoderKind); status != kSpeechOk) {
    return status;
  }
  if (const uint16_t status = CheckStreamBuffer(buffer); status != kSpeechOk) return status;
  handle->lastBuffer = buffer;
  LR24DecoderState* d = Decoder(handle);
  LR24_DecodeStep(d, handle->quantState, buffer);
  buffer->sampleCount = d->outputWritten != 0 ? kLr24FrameSamples : 0;
  return kSpeechOk;
}

uint16_t LR24_GetFrameDone(SpeechCodecHandle* handle, uint8_t* done) {
  return ReadStateField(handle, kSpeechDecoderKind, &LR24DecoderState::frameDone, done);
}

// A new scale does not re-cut a frame that is already being output: the slice plan is made again
// only when the next frame starts.
uint16_t LR24_SetTimeScale(SpeechCodecHandle* handle, float scale) {
  return SetStateTimeScale<LR24DecoderState>(handle, scale, kMinTimeScale, kMaxTimeScale);
}

uint16_t LR24_GetTimeScale(SpeechCodecHandle* handle, float* scale) {
  return ReadStateField(handle, kSpeechDecoderKind, &LR24DecoderState::timeScale, scale);
}

uint16_t LR24_ResetHistory(SpeechCodecHandle* handle) {
  uint16_t status;
  LR24DecoderState* d = CheckedDecoder(handle, &status);
  if (d == nullptr) return status;
  // With this flag at 0 the next decode step reads no coded frame and plays a comfort frame from
  // the tracked background instead; the frames after it fade in.
  d->history.valid = 0;
  return kSpeechOk;
}

// The two kinds report on different scales: an encoder gives a logarithm of its signal energy, a
// decoder the raw energy index of its current frame. The level stays at -1 when the kind or codec
// id is not accepted.
uint16_t LR24_GetLevel(SpeechCodecHandle* handle, int16_t* level) {
  if (handle == nullptr || handle->stamp != kSpeechStamp) return kSpeechBadHandle;
  if (level == nullptr) return kSpeechNullArgument;
  *level = -1;
  if (handle->kind == kSpeechEncoderKind) {
    // Adding 1 keeps the logarithm at 0 for silence. An energy of 99 gives 2 * 28.333334, which is
    // cut to 56.
    const float e = Encoder(handle)->autocorr[0];
    *level = int16_t(std::log10(e + 1.0f) * 28.333334f);
    return kSpeechOk;
  }
  if (handle->kind != kSpeechDecoderKind) return kSpeechBadKind;
  if (FrameBitsOf(handle->codecId) == 0) return kSpeechModeUnavailable;
  *level = handle->quantState->energyIndex;
  return kSpeechOk;
}

uint16_t LR24_CountFrames(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer, uint16_t* count,
                          uint16_t* end_index, uint8_t* end_bit) {
  if (handle == nullptr || handle->stamp != kSpeechStamp) return kSpeechBadHandle;
  const uint32_t bits = FrameBitsOf(handle->codecId);
  if (bits == 0) return kSpeechBadHandle;
  if (const uint16_t status = CheckStreamBuffer(buffer); status != kSpeechOk) return status;
  if (count == nullptr || end_index == nullptr || end_bit == nullptr) return kSpeechNullArgument;
  // Only whole frames count: with 54-bit frames, 130 pending bits give 2 frames, an end position
  // 108 bits further on and 22 bits left over.
  const uint32_t n = PendingBits(*buffer) / bits;
  *count = uint16_t(n);
  AdvancePosition(*buffer, n * bits, end_index, end_bit);
  return kSpeechOk;
}

uint16_t LR24_SkipFrames(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer, uint16_t n,
                         uint16_t* end_index, uint8_t* end_bit) {
  if (handle == nullptr || handle->stamp != kSpeechStamp) return kSpeechBadHandle;
  const uint32_t bits = FrameBitsOf(handle->codecId);
  if (bits == 0) return kSpeechBadHandle;
  if (const uint16_t status = CheckStreamBuffer(buffer); status != kSpeechOk) return status;
  if (end_index == nullptr || end_bit == nullptr) return kSpeechNullArgument;
  // Asking for more whole frames than are pending fails outright and leaves the outputs unwritten;
  // n of 0 passes and gives the current position.
  if (PendingBits(*buffer) / bits < n) return kSpeechNotEnoughData;
  AdvancePosition(*buffer, uint32_t(n) * bits, end_index, end_bit);
  return kSpeechOk;
}

uint16_t LR24_CreateExtensionTable(SpeechCodecHandle* handle) {
  if (handle == nullptr || handle->stamp != kSpeechStamp) return kSpeechBadHandle;
  auto* t = SpeechNew<SpeechExtensionTable>();
  if (t == nullptr) return kSpeechOutOfMemory;
  // The old table is released only after the new one exists, so running out of memory leaves the
  // handle with its former table. Pointers to the old table end here.
  SpeechRelease(handle->extTable);
  t->slots[kLr24ExtGetFrameDone] = Any(LR24_GetFrameDone);
  t->slots[kLr24ExtSetTimeScale] = Any(LR24_SetTimeScale);
  t->slots[kLr24ExtGetTimeScale] = Any(LR24_GetTimeScale);
  t->slots[kLr24ExtResetHistory] = Any(LR24_ResetHistory);
  t->slots[kLr24ExtGetLevel] = Any(LR24_GetLevel);
  t->slots[kLr24ExtCountFrames] = Any(LR24_CountFrames);
  t->slots[kLr24ExtSkipFrames] = Any(LR24_SkipFrames);
  handle->extTable = t;
  return kSpeechOk;
}

uint16_t LR24_FreeExtensionTable(SpeechCodecHandle* handle) {
  if (handle == nullptr || handle->stamp != kSpeechStamp) return kSpeechBadHandle;
  SpeechRelease(handle->extTable);
  // Clearing the pointer keeps a later LR24_CreateExtensionTable from releasing the same table
  // twice.
  handle->extTable = nullptr;
  return kSpeechOk;
}

uint16_t LR24_GetCapabilities(SpeechCapabilities* capabilities) {
  if (capabilities == nullptr) return kSpeechNullArgument;
  *capabilities = SpeechCapabilities{59, kMinTimeScale, kMaxTimeScale};
  return kSpeechOk;
}

uint16_t LR24_GetQuery(SpeechQueryFunction* query) {
  if (query == nullptr) return kSpeechNullArgument;
  *query = LR24_Query;
  return kSpeechOk;
}

uint16_t LR24_Query(uint16_t kind, uint32_t* id) {
  // Stores 0x1000011, not the LR24 codec id: clients may rely on the stored value.
  if (id != nullptr) *id = 0x1000011;
  // The id above is stored whatever the kind, even when the answer here is 0.
  return kind == 1 || kind == 2 || kind == 4 ? 20 : 0;
}

}  // namespace plenar
