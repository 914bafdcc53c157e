// The music codec table: five rows, one per variant (MBS48, MB24, MBS20, MB10, MB8), each
// with its bit rate, channel count and eight plain operations with 16-bit result codes.
// The sound subsystem decodes a music payload by picking a row, opening a decoder, calling
// DecodeFrame once per coded frame and closing the decoder.
#pragma once

#include <cstdint>

namespace plenar::music {

// Result codes.
inline constexpr uint16_t kMusicOk = 0;
inline constexpr uint16_t kMusicOpenFailed = 6000;
inline constexpr uint16_t kMusicNotHandle = 6100;  // the stamp is not 0xFACE
inline constexpr uint16_t kMusicNotEncoder = 6110;
inline constexpr uint16_t kMusicNotDecoder = 6115;
inline constexpr uint16_t kMusicReadBit = 6135;    // read bit above 7
inline constexpr uint16_t kMusicWriteBit = 6140;   // write bit above 7
inline constexpr uint16_t kMusicReadByte = 6145;   // read byte not below the length
inline constexpr uint16_t kMusicWriteByte = 6150;  // write byte not below the length
inline constexpr uint16_t kMusicNullPointer = 6170;

inline constexpr uint32_t kMusicHandleStamp = 0xFACE;
inline constexpr uint8_t kMusicEncoderKind = 10;
inline constexpr uint8_t kMusicDecoderKind = 11;

// Allocated zero-filled by the open operations, freed by the close operations.
struct MusicCodecHandle {
  uint32_t stamp;
  uint8_t kind;
  void* state;
};

// The caller's frame record. The byte buffer is circular with `coded_length`; positions
// are advanced by the calls and never reset by them.
struct MusicFrame {
  int16_t* samples;       // PCM, stereo interleaved left, right
  uint16_t sample_count;  // written by DecodeFrame: samples per channel
  uint8_t* coded;
  uint16_t coded_length;
  uint16_t read_byte;
  uint8_t read_bit;
  uint16_t write_byte;
  uint8_t write_bit;
};

struct MusicCodecInfo {
  uint16_t info_kind;  // 4
  char version[34];    // NUL-terminated; the bytes after the NUL are left alone
  uint32_t format;
  uint32_t format_copy;
  uint16_t sample_rate;
  uint16_t bits_per_sample;  // 16
  uint16_t samples_per_frame;
  uint16_t channels;
  uint16_t one;       // 1
  uint32_t bit_rate;  // nominal, bit/s
  uint32_t frame_bits;
  uint32_t frame_bits_copy;
  uint32_t frame_bits_copy2;
  uint16_t two;   // 2
  uint16_t zero;  // 0
};

struct MusicCodecEntry {
  uint32_t bit_rate_kbps;
  uint32_t channels;
  uint16_t (*GetFrameSamples)();
  uint16_t (*GetInfo)(MusicCodecInfo* info);
  uint16_t (*OpenEncoder)(MusicCodecHandle** handle);
  uint16_t (*OpenDecoder)(MusicCodecHandle** handle);
  uint16_t (*EncodeFrame)(MusicCodecHandle* handle, MusicFrame* frame);
  uint16_t (*DecodeFrame)(MusicCodecHandle* handle, MusicFrame* frame);
  uint16_t (*CloseEncoder)(MusicCodecHandle** handle);
  uint16_t (*CloseDecoder)(MusicCodecHandle** handle);
};

inline constexpr int kMusicCodecCount = 5;
// Rows 0..4: MBS48, MB24, MBS20, MB10, MB8 (payload codes "7496" down to "7492").
extern const MusicCodecEntry kMusicCodecTable[kMusicCodecCount];

// The coder configuration id that a row's open operations use.
uint32_t MusicRowConfiguration(int row);

}  // namespace plenar::music
