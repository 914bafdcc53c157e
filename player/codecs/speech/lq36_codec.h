// The LQ36 codecs' surface: the base codec (3200 bit/s, layer 1) and the two-layer codec
// (6400 bit/s, layers 1 and 2), their function tables, information records, extension
// functions and table, capability record and query functions. Frames and layers are
// described in lq36_format.h. The base and two-layer codecs share every extension
// function; a handle knows which it is.
#pragma once

#include <cstdint>

#include "player/codecs/speech/speech_codec.h"

namespace plenar {

inline constexpr uint32_t kLq36BaseCodecId = 0x3000003;
inline constexpr uint32_t kLq36WideCodecId = 0x3000006;
inline constexpr uint32_t kLq36FamilyId = 0x3010003;

// Extension-table slots, in table order; the 18th slot (`layerSizes`) may point to a
// zero-terminated table of unsigned 16-bit layer sizes that replaces the default (8, 8).
enum : int {
  kLq36ExtGetFrameDone,
  kLq36ExtSetTimeScale,
  kLq36ExtGetTimeScale,
  kLq36ExtResetHistory,
  kLq36ExtGetLevel,
  kLq36ExtCountFrames,
  kLq36ExtFindFrameEnd,
  kLq36ExtSetResync,
  kLq36ExtMarkFrameLost,
  kLq36ExtExtractLayers,
  kLq36ExtMergeLayers,
  kLq36ExtLayersPresent,
  kLq36ExtSetLayers,
  kLq36ExtOutputLayers,
  kLq36ExtOfferedLayers,
  kLq36ExtBitRateOfLayers,
  kLq36ExtLayersForBitRate,
};

// Table functions: 1 from a builder when out of memory; GetInfo 6170 for a null record.
uint16_t LQ36B_CreateTable(SpeechCodecTable** table);
uint16_t LQ36W_CreateTable(SpeechCodecTable** table);
void LQ36_FreeTable(SpeechCodecTable* table);
uint16_t LQ36B_GetInfo(SpeechCodecInfo* info);
uint16_t LQ36W_GetInfo(SpeechCodecInfo* info);
uint16_t LQ36B_OpenEncoder(SpeechCodecHandle** handle);
uint16_t LQ36W_OpenEncoder(SpeechCodecHandle** handle);
uint16_t LQ36B_OpenDecoder(SpeechCodecHandle** handle);
uint16_t LQ36W_OpenDecoder(SpeechCodecHandle** handle);
uint16_t LQ36B_Encode(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer);
uint16_t LQ36W_Encode(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer);
uint16_t LQ36B_Decode(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer);
uint16_t LQ36W_Decode(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer);
uint16_t LQ36_CloseEncoder(SpeechCodecHandle** handle);
uint16_t LQ36_CloseDecoder(SpeechCodecHandle** handle);

// Decoder extension functions: 6100 for a bad handle, 6115 for an encoder, 6170 for a
// null out pointer.
uint16_t LQ36_GetFrameDone(SpeechCodecHandle* handle, uint8_t* done);
uint16_t LQ36_SetTimeScale(SpeechCodecHandle* handle, float scale);  // [0.5, 5], else 6165
uint16_t LQ36_GetTimeScale(SpeechCodecHandle* handle, float* scale);
uint16_t LQ36_ResetHistory(SpeechCodecHandle* handle);  // the next Decode is a comfort frame
// A non-zero value re-anchors the phase track at the next new frame.
uint16_t LQ36_SetResync(SpeechCodecHandle* handle, uint32_t value);
uint16_t LQ36_MarkFrameLost(SpeechCodecHandle* handle);  // the next new frame

// Either kind. Encoders: the level of the last analysed frame; decoders: of the samples
// the last Decode wrote (0 when it wrote none). trunc(log10(e + 1) x 28.333334) of the
// energy or mean square e; a valid handle with a bad kind gives 6105 and level -1.
uint16_t LQ36_GetLevel(SpeechCodecHandle* handle, int16_t* level);

// Layer functions: the handle first (6100), then the buffers as Encode checks them, then
// the results described in lq36_format.h. The zero byte out is always set to 0.
uint16_t LQ36_FindFrameEnd(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer, uint16_t n,
                           uint16_t* end_index, uint8_t* zero);
uint16_t LQ36_CountFrames(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer, uint16_t* count,
                          uint16_t* end_index, uint8_t* zero);
uint16_t LQ36_ExtractLayers(SpeechCodecHandle* handle, SpeechStreamBuffer* source,
                            SpeechStreamBuffer* destination, uint32_t mask);
uint16_t LQ36_MergeLayers(SpeechCodecHandle* handle, SpeechStreamBuffer* first,
                          SpeechStreamBuffer* second, SpeechStreamBuffer* destination,
                          uint32_t mask_a, uint32_t mask_b);
uint16_t LQ36_LayersPresent(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer, uint32_t* mask);
// Encoders only (6110): the highest layer of a valid mask (else 6186) becomes the output
// mode when the encoder offers it, else 6191 and the mode stays.
uint16_t LQ36_SetLayers(SpeechCodecHandle* handle, uint32_t mask);
uint16_t LQ36_OutputLayers(SpeechCodecHandle* handle, uint32_t* mask);  // encoders only
// 1 for base handles, 3 for two-layer handles; 6105 (mask 0) for another kind.
uint16_t LQ36_OfferedLayers(SpeechCodecHandle* handle, uint32_t* mask);
uint16_t LQ36_BitRateOfLayers(SpeechCodecHandle* handle, uint32_t mask, uint32_t* bit_rate);
uint16_t LQ36_LayersForBitRate(SpeechCodecHandle* handle, uint32_t bit_rate, uint32_t* mask);

uint16_t LQ36_CreateExtensionTable(SpeechCodecHandle* handle);
uint16_t LQ36_FreeExtensionTable(SpeechCodecHandle* handle);
uint16_t LQ36_GetCapabilities(SpeechCapabilities* capabilities);  // 251, 0.5, 5.0
// The query functions store their codec's id and return 20 for kinds 1, 2 and 4, 0
// otherwise.
uint16_t LQ36B_GetQuery(SpeechQueryFunction* query);
uint16_t LQ36W_GetQuery(SpeechQueryFunction* query);
uint16_t LQ36B_Query(uint16_t kind, uint32_t* id);
uint16_t LQ36W_Query(uint16_t kind, uint32_t* id);

}  // namespace plenar
