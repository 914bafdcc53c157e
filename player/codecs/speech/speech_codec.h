// The speech codec library's surface: information records, function tables, handles,
// stream buffers, statuses, and the LR24 codec's table, extension functions, capability
// record and query function. LR24 codes 180-sample frames of 8000 Hz 16-bit speech into
// 54-bit frames (2400 bit/s).
//
// Every function returns a 16-bit status: 0 for success, else one of the codes below.
// Handles are independent: any number may be open and used on different threads, each
// by one thread at a time.
//
// Decoding clients follow this order: GetInfo for the sizes (a PCM buffer of
// samplesPerFrame samples, a ring of at least one frame); OpenDecoder; optionally
// SetTimeScale; then per frame: put its bits into the ring, and repeat Decode (taking
// sampleCount samples when non-zero) and GetFrameDone until the flag is 1; finally
// CloseDecoder. LR24 Decode does not check the ring's fill level: callers supply whole
// frames.
#pragma once

#include <cstdint>

namespace plenar {

inline constexpr uint16_t kSpeechOk = 0;
inline constexpr uint16_t kSpeechOutOfMemory = 6000;
inline constexpr uint16_t kSpeechBadHandle = 6100;  // null, or stamp not 0xFACE
inline constexpr uint16_t kSpeechBadKind = 6105;    // neither encoder nor decoder
inline constexpr uint16_t kSpeechNotEncoder = 6110;
inline constexpr uint16_t kSpeechNotDecoder = 6115;
inline constexpr uint16_t kSpeechNoPcm = 6125;
inline constexpr uint16_t kSpeechNoRing = 6130;
inline constexpr uint16_t kSpeechBadReadBit = 6135;
inline constexpr uint16_t kSpeechBadWriteBit = 6140;
inline constexpr uint16_t kSpeechBadReadIndex = 6145;
inline constexpr uint16_t kSpeechBadWriteIndex = 6150;
inline constexpr uint16_t kSpeechNotEnoughData = 6155;
inline constexpr uint16_t kSpeechBadTimeScale = 6165;
inline constexpr uint16_t kSpeechNullArgument = 6170;
inline constexpr uint16_t kSpeechBadFrames = 6185;
inline constexpr uint16_t kSpeechBadLayerMask = 6186;
inline constexpr uint16_t kSpeechRingTooSmall = 6187;
inline constexpr uint16_t kSpeechLayersUnsupported = 6191;
inline constexpr uint16_t kSpeechModeUnavailable = 6500;

// The status's name ("out of memory", ...), for messages; "unknown status" otherwise.
const char* SpeechStatusName(uint16_t status);

inline constexpr uint32_t kSpeechStamp = 0xFACE;
inline constexpr uint8_t kSpeechEncoderKind = 10;
inline constexpr uint8_t kSpeechDecoderKind = 11;

inline constexpr uint32_t kLr24CodecId = 0x1000001;
inline constexpr uint32_t kLr24FamilyId = 0x1000002;
inline constexpr int kLr24FrameSamples = 180;
inline constexpr int kLr24FrameBits = 54;

struct SpeechCodecInfo {
  uint16_t recordTag;  // always 4
  char version[34];    // NUL-terminated
  uint32_t codecId;
  uint32_t familyId;
  uint16_t sampleRate;
  uint16_t bitsPerSample;
  uint16_t samplesPerFrame;
  uint16_t channels;
  uint16_t flags;  // always 1
  uint32_t bitRate;
  uint32_t frameBits1;
  uint32_t frameBits2;
  uint32_t frameBits3;  // callers size their byte ring from this one
  uint16_t latencyFrames;
  uint16_t latencySlackSamples;  // latencyFrames x samplesPerFrame - analysis delay
};

// Owned by the caller; the library reads and advances it. Coded bits go through the
// ring `bytes`, least significant bit first, without byte alignment between frames.
struct SpeechStreamBuffer {
  int16_t* pcm;          // the encoder reads a frame here, the decoder writes one
  uint16_t sampleCount;  // set by Decode: 0 or samplesPerFrame
  uint8_t* bytes;
  uint16_t capacity;
  uint16_t readIndex;
  uint8_t readBit;
  uint16_t writeIndex;
  uint8_t writeBit;
};

struct SpeechCodecHandle;
struct SpeechCodecRegistry;
struct SpeechExtensionTable;

struct SpeechCodecTable {
  uint16_t (*GetInfo)(SpeechCodecInfo* info);
  uint16_t (*Encode)(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer);
  uint16_t (*Decode)(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer);
  uint16_t (*OpenEncoder)(SpeechCodecHandle** handle);
  uint16_t (*OpenDecoder)(SpeechCodecHandle** handle);
  uint16_t (*CloseEncoder)(SpeechCodecHandle** handle);
  uint16_t (*CloseDecoder)(SpeechCodecHandle** handle);
};

struct LR24QuantRecord;

// One heap block per open encoder or decoder, zero-filled at creation.
struct SpeechCodecHandle {
  uint32_t stamp;  // 0xFACE while open; cleared by close before anything is freed
  uint32_t codecId;
  uint32_t familyId;
  uint8_t kind;  // kSpeechEncoderKind or kSpeechDecoderKind
  void* state;   // the codec's encoder or decoder state
  LR24QuantRecord* quantState;
  SpeechCodecRegistry* registry;
  SpeechStreamBuffer* lastBuffer;  // of the last Encode or Decode; not owned
  SpeechCodecTable* table;         // owned
  SpeechExtensionTable* extTable;  // owned; freed by its own function before close
};

// Extension table: 18 slots; LR24 fills the first 7 in the order of the kLr24Ext
// constants. Entries are stored as generic function pointers: cast back to the
// function's own type before calling.
using SpeechAnyFunction = void (*)();
struct SpeechExtensionTable {
  SpeechAnyFunction slots[17];
  const void* layerSizes;  // layered codecs only
};
inline constexpr int kLr24ExtGetFrameDone = 0;
inline constexpr int kLr24ExtSetTimeScale = 1;
inline constexpr int kLr24ExtGetTimeScale = 2;
inline constexpr int kLr24ExtResetHistory = 3;
inline constexpr int kLr24ExtGetLevel = 4;
inline constexpr int kLr24ExtCountFrames = 5;
inline constexpr int kLr24ExtSkipFrames = 6;

struct SpeechCapabilities {
  uint32_t flags;
  float minTimeScale;
  float maxTimeScale;
};

using SpeechQueryFunction = uint16_t (*)(uint16_t kind, uint32_t* id);

// Table functions.
uint16_t LR24_CreateTable(SpeechCodecTable** table);  // 1 when out of memory
void LR24_FreeTable(SpeechCodecTable* table);
uint16_t LR24_GetInfo(SpeechCodecInfo* info);
uint16_t LR24_OpenEncoder(SpeechCodecHandle** handle);
uint16_t LR24_OpenDecoder(SpeechCodecHandle** handle);
uint16_t LR24_Encode(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer);
uint16_t LR24_Decode(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer);
uint16_t LR24_CloseEncoder(SpeechCodecHandle** handle);
uint16_t LR24_CloseDecoder(SpeechCodecHandle** handle);

// Extension functions (decoder only unless said).
uint16_t LR24_GetFrameDone(SpeechCodecHandle* handle, uint8_t* done);
uint16_t LR24_SetTimeScale(SpeechCodecHandle* handle, float scale);  // [0.2, 5]
uint16_t LR24_GetTimeScale(SpeechCodecHandle* handle, float* scale);
uint16_t LR24_ResetHistory(SpeechCodecHandle* handle);
// Encoders: the level of the last analysed frame; decoders: the last energy index.
uint16_t LR24_GetLevel(SpeechCodecHandle* handle, int16_t* level);
// Whole frames waiting between the read and the write position, and where they end.
uint16_t LR24_CountFrames(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer, uint16_t* count,
                          uint16_t* end_index, uint8_t* end_bit);
// The position n frames after the read position; 6155 when fewer are waiting.
uint16_t LR24_SkipFrames(SpeechCodecHandle* handle, SpeechStreamBuffer* buffer, uint16_t n,
                         uint16_t* end_index, uint8_t* end_bit);
uint16_t LR24_CreateExtensionTable(SpeechCodecHandle* handle);
uint16_t LR24_FreeExtensionTable(SpeechCodecHandle* handle);
uint16_t LR24_GetCapabilities(SpeechCapabilities* capabilities);
uint16_t LR24_GetQuery(SpeechQueryFunction* query);
uint16_t LR24_Query(uint16_t kind, uint32_t* id);

}  // namespace plenar
