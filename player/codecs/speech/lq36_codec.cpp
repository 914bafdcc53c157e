// The LQ36 codecs' handles, function tables and extension functions.
#include "player/codecs/speech/lq36_codec.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "player/codecs/dsp/fft.h"
#include "player/codecs/speech/lq36_decoder.h"
#include "player/codecs/speech/lq36_encoder.h"
#include "player/codecs/speech/lq36_format.h"
#include "player/codecs/speech/lq36_state.h"
#include "player/codecs/speech/speech_alloc.h"
#include "player/codecs/speech/speech_buffer.h"
#include "player/codecs/speech/speech_handle.h"
#include "player/codecs/speech/speech_registry.h"

namespace plenar {
namespace {

// LQ36_SetTimeScale enforces these two bounds and LQ36_GetCapabilities reports them, so the
// advertised range and the accepted one change together. Both ends are themselves accepted.
constexpr float kMinTimeScale = 0.5f;
constexpr float kMaxTimeScale = 5.0f;

// The cast is unchecked. The state pointer leads to a decoder or an encoder state depending on the
// handle's kind, so the kind must be tested first, as LQ36_GetLevel and LQ36_OfferedLayers do.
// Functions for one kind go through the checked forms below.
LQ36DecoderState* Decoder(SpeechCodecHandle* h) { return static_cast<LQ36DecoderState*>(h->state); }
LQ36EncoderState* Encoder(SpeechCodecHandle* h) { return static_cast<LQ36EncoderState*>(h->state); }

// Returns null when the handle is not an open decoder and leaves the reason in status, which
// callers hand back unchanged.
LQ36DecoderState* CheckedDecoder(SpeechCodecHandle* h, uint16_t* status) {
  return CheckedState<LQ36DecoderState>(h, kSpeechDecoderKind, status);
}
LQ36EncoderState* CheckedEncoder(SpeechCodecHandle* h, uint16_t* status) {
  return CheckedState<LQ36EncoderState>(h, kSpeechEncoderKind, status);
}

// Looks at the stamp but not at the kind, for the functions that serve encoders and decoders
// alike. A function that then reads the state must still test the kind.
bool IsOpen(const SpeechCodecHandle* h) { return h != nullptr && h->stamp == kSpeechStamp; }

// Looked up anew on every call, so a size table stored in the extension table counts from the next
// call on. Without an extension table, or with its layerSizes left null, the null pointer selects
// the default sizes of 8 and 8 bytes.
LQ36LayerSizes SizesOf(const SpeechCodecHandle* h) {
  return ReadLayerSizes(
      h->extTable != nullptr ? static_cast<const uint16_t*>(h->extTable->layerSizes) : nullptr);
}

// Open also calls this on a handle it could not finish, so the state, registry or table may never
// have been made.
void FreeHandle(SpeechCodecHandle* h) {
  if (h == nullptr) return;
  h->stamp = 0;
  SpeechRelease(h->state);
  DestroyRegistry(h->registry);
  LQ36_FreeTable(h->table);
  SpeechRelease(h);
}

// Only the base encoder carries the ids; the other handles leave them 0.
uint16_t Open(SpeechCodecHandle** out, uint8_t kind, uint8_t offered_layers) {
  // Apart from this case the caller's pointer is written on every path: the new handle on success,
  // null on failure.
  if (out == nullptr) return kSpeechNullArgument;
  auto* h = SpeechNew<SpeechCodecHandle>();
  *out = h;
  if (h == nullptr) return kSpeechOutOfMemory;
  h->kind = kind;
  h->stamp = kSpeechStamp;
  if (kind == kSpeechEncoderKind && offered_layers == 1) {
    h->codecId = kLq36BaseCodecId;
    h->familyId = kLq36FamilyId;
  }
  // The registry comes before the state because LQ36_InitEncoder adds the encoder's probe and
  // values to it.
  h->registry = CreateRegistry();
  // From here each step runs only while ok holds, so every later failure reaches the single
  // clean-up below.
  bool ok = h->registry != nullptr;
  if (ok && kind == kSpeechEncoderKind) {
    auto* e = SpeechNew<LQ36EncoderState>();
    h->state = e;
    // Encoder set-up can fail, since it allocates registry entries. Decoder set-up reports no
    // status, so only its allocation is tested.
    ok = e != nullptr && LQ36_InitEncoder(e, offered_layers, h->registry);
  } else if (ok) {
    auto* d = SpeechNew<LQ36DecoderState>();
    h->state = d;
    ok = d != nullptr;
    if (ok) LQ36_InitDecoder(d, offered_layers);
  }
  // The table builders return 0 for success, hence the comparison. One offered layer (mask 1)
  // takes the base codec's functions, mask 3 the two-layer codec's.
  ok = ok &&
       (offered_layers == 1 ? LQ36B_CreateTable(&h->table) : LQ36W_CreateTable(&h->table)) == 0;
  // Whichever step failed, the caller sees out of memory and a null handle, never a pointer to the
  // released one.
  if (!ok) {
    FreeHandle(h);
    *out = nullptr;
    return kSpeechOutOfMemory;
  }
  return kSpeechOk;
}

// The kind must match: closing an encoder as a decoder returns an error and leaves the handle open
// and still owned by the caller. On success the caller's pointer becomes null, so a second close
// through it is refused as a bad handle.
uint16_t Close(SpeechCodecHandle** handle, uint8_t kind) {
  if (handle == nullptr) return kSpeechNullArgument;
  if (const uint16_t status = CheckSpeechHandle(*handle, kind); status != kSpeechOk) return status;
  FreeHandle(*handle);
  FreeFftTables();
  *handle = nullptr;
  return kSpeechOk;
}

// Puts a copy of the given functions on the heap, to be released with LQ36_FreeTable. The pointer
// is stored before it is tested, so on failure the caller holds null. The result is a plain 0 or
// 1, not one of the speech status codes.
uint16_t CreateTable(SpeechCodecTable** table, const SpeechCodecTable& functions) {
  if (table == nullptr) return 1;
  auto* t = SpeechNew<SpeechCodecTable>();
  *table = t;
  if (t == nullptr) return 1;
  *t = functions;
  return 0;
}

// Here layers is a count, 1 or 2, not a mask, because it multiplies the rate and the frame size.
uint16_t GetInfo(SpeechCodecInfo* info, uint32_t codec_id, uint32_t layers) {
  if (info == nullptr) return kSpeechNullArgument;
  // Fields not set below read as zero.
  std::memset(info, 0, sizeof(*info));
  info->recordTag = 4;
  std::strcpy(info->version, "LQ.01.08.00");
  info->codecId = codec_id;
  info->familyId = kLq36FamilyId;
  info->sampleRate = 8000;
  info->bitsPerSample = 16;
  info->samplesPerFrame = kLq36FrameSamples;
  info->channels = 1;
  info->flags = 1;
  // A frame of 160 samples at 8000 Hz lasts 20 ms, so there are 50 a second, and 64 bits in each
  // make 3200 bit/s per layer. Two layers give 6400 bit/s and 128 bits.
  info->bitRate = 3200 * layers;
  info->frameBits1 = info->frameBits2 = info->frameBits3 = 64 * layers;
  info->latencyFrames = 1;
  info->latencySlackSamples = 15;  // 160 minus the analysis delay of 145 samples
  return kSpeechOk;
}

// The needed_layers bit only decides whether the handle may be used with the calling function and
// is not passed on. A two-layer encoder offers mask 3 and passes with bit 1 or 2; a base encoder
// offers 1 and is refused for bit 2. LQ36_SetLayers chooses the output mode separately.
uint16_t Encode(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer, uint8_t needed_layers) {
  // The buffer is checked before the handle, the reverse of Decode. With both wrong, callers get
  // the buffer's error, and the tests hold both orders in place.
  if (const uint16_t status = CheckStreamBuffer(buffer); status != kSpeechOk) return status;
  uint16_t status;
  LQ36EncoderState* e = CheckedEncoder(handle, &status);
  if (e == nullptr) return status;
  if ((e->offeredLayers & needed_layers) == 0) return kSpeechModeUnavailable;
  // Recorded only once all checks have passed, so a refused call leaves the earlier value.
  handle->lastBuffer = buffer;
  LQ36Analysis analysis;
  LQ36_Analyse(e, buffer->pcm, &analysis);
  LQ36_QuantiseAndPack(e, analysis, buffer);
  return kSpeechOk;
}

uint16_t Decode(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer) {
  uint16_t status;
  // The handle comes first here, so an encoder passed with a bad buffer is reported as not being a
  // decoder.
  LQ36DecoderState* d = CheckedDecoder(handle, &status);
  if (d == nullptr) return status;
  if (status = CheckStreamBuffer(buffer); status != kSpeechOk) return status;
  handle->lastBuffer = buffer;
  return LQ36_DecodeStep(d, SizesOf(handle), buffer);
}

// The id is stored for every kind, even one that returns 0, so callers must judge support by the
// return value and not by the id.
uint16_t QueryFor(uint32_t codec_id, uint16_t kind, uint32_t* id) {
  if (id != nullptr) *id = codec_id;
  return kind == 1 || kind == 2 || kind == 4 ? 20 : 0;
}

uint16_t GiveQuery(SpeechQueryFunction function, SpeechQueryFunction* query) {
  if (query == nullptr) return kSpeechNullArgument;
  *query = function;
  return kSpeechOk;
}

// Lets functions of different signatures share one slot type. A slot must be cast back to the
// function's real signature before it is called.
template <typename F>
SpeechAnyFunction Any(F f) {
  return reinterpret_cast<SpeechAnyFunction>(f);
}

}  // namespace

// The initialisers are positional and must follow the field order of SpeechCodecTable. Both codecs
// share the close functions, which depend on the handle's kind and not on its codec.
uint16_t LQ36B_CreateTable(SpeechCodecTable** table) {
  return CreateTable(table,
                     SpeechCodecTable{LQ36B_GetInfo, LQ36B_Encode, LQ36B_Decode, LQ36B_OpenEncoder,
                                      LQ36B_OpenDecoder, LQ36_CloseEncoder, LQ36_CloseDecoder});
}

uint16_t LQ36W_CreateTable(SpeechCodecTable** table) {
  return CreateTable(table,
                     SpeechCodecTable{LQ36W_GetInfo, LQ36W_Encode, LQ36W_Decode, LQ36W_OpenEncoder,
                                      LQ36W_OpenDecoder, LQ36_CloseEncoder, LQ36_CloseDecoder});
}

void LQ36_FreeTable(SpeechCodecTable* table) { SpeechRelease(table); }

// The last argument counts layers, unlike the masks passed to Open and Encode below.
uint16_t LQ36B_GetInfo(SpeechCodecInfo* info) { return GetInfo(info, kLq36BaseCodecId, 1); }
uint16_t LQ36W_GetInfo(SpeechCodecInfo* info) { return GetInfo(info, kLq36WideCodecId, 2); }

// The last argument is the mask of offered layers: 1 is the first layer alone, 3 the first and
// second.
uint16_t LQ36B_OpenEncoder(SpeechCodecHandle** h) { return Open(h, kSpeechEncoderKind, 1); }
uint16_t LQ36W_OpenEncoder(SpeechCodecHandle** h) { return Open(h, kSpeechEncoderKind, 3); }
uint16_t LQ36B_OpenDecoder(SpeechCodecHandle** h) { return Open(h, kSpeechDecoderKind, 1); }
uint16_t LQ36W_OpenDecoder(SpeechCodecHandle** h) { return Open(h, kSpeechDecoderKind, 3); }
uint16_t LQ36_CloseEncoder(SpeechCodecHandle** h) { return Close(h, kSpeechEncoderKind); }
uint16_t LQ36_CloseDecoder(SpeechCodecHandle** h) { return Close(h, kSpeechDecoderKind); }

uint16_t LQ36B_Encode(SpeechCodecHandle* h, SpeechStreamBuffer* b) { return Encode(h, b, 1); }
uint16_t LQ36W_Encode(SpeechCodecHandle* h, SpeechStreamBuffer* b) { return Encode(h, b, 2); }
// Both decode functions do the same work; the handle's state, not the function called, tells one
// codec from the other.
uint16_t LQ36B_Decode(SpeechCodecHandle* h, SpeechStreamBuffer* b) { return Decode(h, b); }
uint16_t LQ36W_Decode(SpeechCodecHandle* h, SpeechStreamBuffer* b) { return Decode(h, b); }

// Returns false as soon as one registry entry cannot be made; Open then releases the whole handle,
// so nothing is undone here.
bool LQ36_InitEncoder(LQ36EncoderState* e, uint8_t offered_layers, SpeechCodecRegistry* registry) {
  e->offeredLayers = offered_layers;
  // The mode is the number of layers put out, not a mask. It starts at the most the encoder
  // offers: mask 1 gives mode 1, mask 3 gives mode 2.
  e->mode = offered_layers == 1 ? 1 : 2;
  LQ36_ResetEncoderAnalysis(e);
  SpeechRegistryLists* lists = registry->lists;
  e->postEncodeProbe = AddProbe(lists, "post encode");
  constexpr uint32_t kFloat = 9;
  // The two scalars are registered by address, so a value written through the registry changes the
  // encoder itself. The state must therefore stay where it is while the registry is in use.
  return e->postEncodeProbe != nullptr &&
         AddConstant(lists, kLq36FrameSamples, "frame length") != nullptr &&
         AddConstant(lists, 8000, "rate") != nullptr &&
         AddScalar(lists, &e->pv, kFloat, "pv") != nullptr &&
         AddScalar(lists, &e->energy, kFloat, "energy") != nullptr;
}

// A decoder that has not decoded anything yet reports 1.
uint16_t LQ36_GetFrameDone(SpeechCodecHandle* handle, uint8_t* done) {
  return ReadStateField(handle, kSpeechDecoderKind, &LQ36DecoderState::frameDone, done);
}

// NaN is refused like any value outside the range.
uint16_t LQ36_SetTimeScale(SpeechCodecHandle* handle, float scale) {
  return SetStateTimeScale<LQ36DecoderState>(handle, scale, kMinTimeScale, kMaxTimeScale);
}

uint16_t LQ36_GetTimeScale(SpeechCodecHandle* handle, float* scale) {
  return ReadStateField(handle, kSpeechDecoderKind, &LQ36DecoderState::timeScale, scale);
}

uint16_t LQ36_ResetHistory(SpeechCodecHandle* handle) {
  uint16_t status;
  LQ36DecoderState* d = CheckedDecoder(handle, &status);
  if (d == nullptr) return status;
  // Only this flag changes, so the effect shows at the next Decode and not here.
  d->historyValid = 0;
  return kSpeechOk;
}

uint16_t LQ36_SetResync(SpeechCodecHandle* handle, uint32_t value) {
  uint16_t status;
  LQ36DecoderState* d = CheckedDecoder(handle, &status);
  if (d == nullptr) return status;
  // The value is kept for the decoder to act on later; a second call before then replaces the
  // first.
  d->resyncRequest = value;
  return kSpeechOk;
}

uint16_t LQ36_MarkFrameLost(SpeechCodecHandle* handle) {
  uint16_t status;
  LQ36DecoderState* d = CheckedDecoder(handle, &status);
  if (d == nullptr) return status;
  // This is a flag and not a count: marking twice before the next new frame equals marking once.
  d->lostFlag = 1;
  return kSpeechOk;
}

// Adding 1 keeps the logarithm finite for silence: e = 0 gives level 0. For e = 999, log10(1000)
// is 3 and 3 x 28.333334 gives 85; for e = 32768 squared the result is 255. The level is set to -1
// before the kind is tested, so a bad kind leaves -1 behind.
uint16_t LQ36_GetLevel(SpeechCodecHandle* handle, int16_t* level) {
  if (!IsOpen(handle)) return kSpeechBadHandle;
  if (level == nullptr) return kSpeechNullArgument;
  *level = -1;
  float e;
  if (handle->kind == kSpeechEncoderKind) {
    e = Encoder(handle)->energy;
  } else if (handle->kind == kSpeechDecoderKind) {
    e = Decoder(handle)->outputMeanSquare;
  } else {
    return kSpeechBadKind;
  }
  *level = int16_t(std::log10(e + 1.0f) * 28.333334f);
  return kSpeechOk;
}

// The outputs stay untouched when one of the checks fails. After them the status of the search
// itself is returned, such as too little data for a whole frame.
uint16_t LQ36_FindFrameEnd(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer, uint16_t n,
                           uint16_t* end_index, uint8_t* zero) {
  if (!IsOpen(handle)) return kSpeechBadHandle;
  if (const uint16_t status = CheckStreamBuffer(buffer); status != kSpeechOk) return status;
  if (end_index == nullptr || zero == nullptr) return kSpeechNullArgument;
  *zero = 0;
  return LQ36FindFrameEnd(SizesOf(handle), *buffer, n, end_index);
}

// Once the checks pass this returns kSpeechOk whatever was found, unlike LQ36_FindFrameEnd; the
// outcome is in count and end_index.
uint16_t LQ36_CountFrames(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer, uint16_t* count,
                          uint16_t* end_index, uint8_t* zero) {
  if (!IsOpen(handle)) return kSpeechBadHandle;
  if (const uint16_t status = CheckStreamBuffer(buffer); status != kSpeechOk) return status;
  if (count == nullptr || end_index == nullptr || zero == nullptr) return kSpeechNullArgument;
  *zero = 0;
  LQ36CountFrames(SizesOf(handle), *buffer, count, end_index);
  return kSpeechOk;
}

// The handle supplies only the layer sizes, so an encoder or a decoder of either codec will do.
uint16_t LQ36_ExtractLayers(SpeechCodecHandle* handle, SpeechStreamBuffer* source,
                            SpeechStreamBuffer* destination, uint32_t mask) {
  if (!IsOpen(handle)) return kSpeechBadHandle;
  if (const uint16_t status = CheckStreamBuffer(source); status != kSpeechOk) return status;
  if (const uint16_t status = CheckStreamBuffer(destination); status != kSpeechOk) return status;
  return LQ36ExtractLayers(SizesOf(handle), *source, destination, mask);
}

uint16_t LQ36_MergeLayers(SpeechCodecHandle* handle, SpeechStreamBuffer* first,
                          SpeechStreamBuffer* second, SpeechStreamBuffer* destination,
                          uint32_t mask_a, uint32_t mask_b) {
  if (!IsOpen(handle)) return kSpeechBadHandle;
  // Checked in argument order, so the first bad buffer decides the status.
  for (const SpeechStreamBuffer* b : {first, second, destination}) {
    if (const uint16_t status = CheckStreamBuffer(b); status != kSpeechOk) return status;
  }
  return LQ36MergeLayers(SizesOf(handle), *first, *second, destination, mask_a, mask_b);
}

uint16_t LQ36_LayersPresent(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer, uint32_t* mask) {
  if (!IsOpen(handle)) return kSpeechBadHandle;
  if (const uint16_t status = CheckStreamBuffer(buffer); status != kSpeechOk) return status;
  if (mask == nullptr) return kSpeechNullArgument;
  return LQ36LayersPresent(SizesOf(handle), *buffer, mask);
}

uint16_t LQ36_SetLayers(SpeechCodecHandle* handle, uint32_t mask) {
  uint16_t status;
  LQ36EncoderState* e = CheckedEncoder(handle, &status);
  if (e == nullptr) return status;
  if (!IsValidLayerMask(SizesOf(handle), mask)) return kSpeechBadLayerMask;
  // Keeps the highest layer's bit: 3 & ~1 = 2, and 1 & ~0 = 1. This works only for masks without
  // gaps (5 would stay 5), so it must follow the mask check.
  const uint32_t highest = mask & ~(mask >> 1);
  if ((e->offeredLayers & highest) == 0) return kSpeechLayersUnsupported;
  e->mode = highest == 1 ? 1 : 2;
  return kSpeechOk;
}

// Turns the mode back into a mask: mode 1 gives 1, mode 2 gives 3.
uint16_t LQ36_OutputLayers(SpeechCodecHandle* handle, uint32_t* mask) {
  uint16_t status;
  LQ36EncoderState* e = CheckedEncoder(handle, &status);
  if (e == nullptr) return status;
  if (mask == nullptr) return kSpeechNullArgument;
  *mask = (1u << e->mode) - 1;
  return kSpeechOk;
}

uint16_t LQ36_OfferedLayers(SpeechCodecHandle* handle, uint32_t* mask) {
  if (!IsOpen(handle)) return kSpeechBadHandle;
  if (mask == nullptr) return kSpeechNullArgument;
  *mask = 0;
  if (handle->kind == kSpeechEncoderKind) {
    *mask = Encoder(handle)->offeredLayers;
  } else if (handle->kind == kSpeechDecoderKind) {
    *mask = Decoder(handle)->offeredLayers;
  } else {
    return kSpeechBadKind;
  }
  return kSpeechOk;
}

uint16_t LQ36_BitRateOfLayers(SpeechCodecHandle* handle, uint32_t mask, uint32_t* bit_rate) {
  if (!IsOpen(handle)) return kSpeechBadHandle;
  if (bit_rate == nullptr) return kSpeechNullArgument;
  // Bytes per 160-sample frame at 8000 Hz: 8 x 8000 / 160 = 400 bit/s per byte.
  *bit_rate = LayerBytes(SizesOf(handle), mask) * 400;
  return kSpeechOk;
}

// The division rounds down, so the layers never exceed the rate. With the default sizes, 5000
// bit/s is 12 bytes, which holds one layer of 8 but not two, and 3199 bit/s is 7 bytes, which
// holds none.
uint16_t LQ36_LayersForBitRate(SpeechCodecHandle* handle, uint32_t bit_rate, uint32_t* mask) {
  if (!IsOpen(handle)) return kSpeechBadHandle;
  if (mask == nullptr) return kSpeechNullArgument;
  *mask = MaskForBytes(SizesOf(handle), bit_rate / 400);
  return kSpeechOk;
}

uint16_t LQ36_CreateExtensionTable(SpeechCodecHandle* handle) {
  if (!IsOpen(handle)) return kSpeechBadHandle;
  auto* t = SpeechNew<SpeechExtensionTable>();
  if (t == nullptr) return kSpeechOutOfMemory;
  // The old table goes only after the new one exists, so running out of memory leaves the handle
  // as it was. The new table starts with a null layerSizes, so a custom size table must be set
  // again.
  SpeechRelease(handle->extTable);
  // The order must match the kLq36Ext slot numbers, by which callers index the table.
  const SpeechAnyFunction functions[] = {
      Any(LQ36_GetFrameDone),    Any(LQ36_SetTimeScale),    Any(LQ36_GetTimeScale),
      Any(LQ36_ResetHistory),    Any(LQ36_GetLevel),        Any(LQ36_CountFrames),
      Any(LQ36_FindFrameEnd),    Any(LQ36_SetResync),       Any(LQ36_MarkFrameLost),
      Any(LQ36_ExtractLayers),   Any(LQ36_MergeLayers),     Any(LQ36_LayersPresent),
      Any(LQ36_SetLayers),       Any(LQ36_OutputLayers),    Any(LQ36_OfferedLayers),
      Any(LQ36_BitRateOfLayers), Any(LQ36_LayersForBitRate)};
  // Catches a missing or extra entry, but not two entries in the wrong order.
  static_assert(sizeof(functions) == sizeof(t->slots));
  std::memcpy(t->slots, functions, sizeof(functions));
  handle->extTable = t;
  return kSpeechOk;
}

uint16_t LQ36_FreeExtensionTable(SpeechCodecHandle* handle) {
  if (!IsOpen(handle)) return kSpeechBadHandle;
  SpeechRelease(handle->extTable);
  // The null makes SizesOf fall back to the default sizes.
  handle->extTable = nullptr;
  return kSpeechOk;
}

uint16_t LQ36_GetCapabilities(SpeechCapabilities* capabilities) {
  if (capabilities == nullptr) return kSpeechNullArgument;
  *capabilities = SpeechCapabilities{251, kMinTimeScale, kMaxTimeScale};
  return kSpeechOk;
}

uint16_t LQ36B_GetQuery(SpeechQueryFunction* query) { return GiveQuery(LQ36B_Query, query); }
uint16_t LQ36W_GetQuery(SpeechQueryFunction* query) { return GiveQuery(LQ36W_Query, query); }
uint16_t LQ36B_Query(uint16_t kind, uint32_t* id) { return QueryFor(kLq36BaseCodecId, kind, id); }
uint16_t LQ36W_Query(uint16_t kind, uint32_t* id) { return QueryFor(kLq36WideCodecId, kind, id); }

}  // namespace plenar
