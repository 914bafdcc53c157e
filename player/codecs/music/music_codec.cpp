/*
 * Exposes the music encoder and decoder as a table of plain function pointers, one row per
 * supported format. Templates bind a row number into the open and info functions, so callers pass
 * no configuration. Open hands out a stamped handle that owns the coder state, the frame calls
 * check that handle and run the core on a bit cursor, and the close functions free both and clear
 * the caller's pointer.
 */
#include "player/codecs/music/music_codec.h"

#include <cstring>
#include <new>

#include "player/codecs/music/music_decoder.h"
#include "player/codecs/music/music_encoder.h"

namespace plenar::music {
namespace {

// What GetInfoRow reports for a row, plus the configuration id that its open functions pass to the
// coder.
struct Variant {
  uint32_t configuration;
  const char* version;
  uint32_t format;
  uint16_t sample_rate;
  uint16_t samples_per_frame;
  uint16_t channels;
  uint32_t bit_rate;
  uint32_t frame_bits;
};

// Row order must match kMusicCodecTable, whose entries index this array and repeat its frame size,
// rate and channel count. In row 0, 2232 bits * 22050 Hz / 1024 samples gives the 48062 bit/s
// listed.
constexpr Variant kVariants[kMusicCodecCount] = {
    {205348, "MBS48.2.0.0.044.G0", 0x04000004, 22050, 1024, 2, 48062, 2232},
    {74276, "MB24.2.0.0.044.G0", 0x02000004, 22050, 1024, 1, 24031, 1116},
    {200976, "MBS20.2.0.0.044.G0", 0x04000002, 11025, 512, 2, 20000, 928},
    {69904, "MB10.2.0.0.044.G0", 0x02000002, 11025, 512, 1, 10000, 464},
    {98432, "MB08.2.0.0.044.G0", 0x02000001, 8000, 512, 1, 8000, 512},
};

uint16_t CheckHandle(const MusicCodecHandle* handle, uint8_t kind) {
  if (handle == nullptr) return kMusicNullPointer;
  // The stamp is compared before the kind, because the kind means nothing in memory that is not a
  // handle.
  if (handle->stamp != kMusicHandleStamp) return kMusicNotHandle;
  if (handle->kind != kind) return kind == kMusicEncoderKind ? kMusicNotEncoder : kMusicNotDecoder;
  return kMusicOk;
}

uint16_t CloseEncoder(MusicCodecHandle** handle) {
  if (handle == nullptr) return kMusicNullPointer;
  // A handle that was already closed through the same pointer is null by now and returns
  // kMusicNullPointer instead of being freed twice.
  if (const uint16_t r = CheckHandle(*handle, kMusicEncoderKind)) return r;
  // The state goes first, while the handle that points to it still exists. A failed Open also
  // arrives here, with a null state.
  EncoderDestroy(static_cast<MusicEncoderState*>((*handle)->state));
  delete *handle;
  *handle = nullptr;
  return kMusicOk;
}

uint16_t CloseDecoder(MusicCodecHandle** handle) {
  if (handle == nullptr) return kMusicNullPointer;
  if (const uint16_t r = CheckHandle(*handle, kMusicDecoderKind)) return r;
  DecoderDestroy(static_cast<MusicDecoderState*>((*handle)->state));
  delete *handle;
  *handle = nullptr;
  return kMusicOk;
}

// Allocates a stamped handle of the kind into *handle and builds its state with `init`;
// on failure the handle is closed again.
template <typename Init, typename Close>
uint16_t Open(MusicCodecHandle** handle, uint8_t kind, Init init, Close close) {
  if (handle == nullptr) return kMusicNullPointer;
  // Value initialisation leaves the state null, and the non-throwing new turns lack of memory into
  // an error code; the caller's pointer is then null too.
  MusicCodecHandle* h = new (std::nothrow) MusicCodecHandle{};
  *handle = h;
  if (h == nullptr) return kMusicOpenFailed;
  // Stamp and kind must be set before init can fail, since the close function checks both and
  // would otherwise refuse the handle and leak it.
  h->stamp = kMusicHandleStamp;
  h->kind = kind;
  h->state = init();
  if (h->state == nullptr) {
    close(handle);
    return kMusicOpenFailed;
  }
  return kMusicOk;
}

template <int Row>
uint16_t OpenEncoderRow(MusicCodecHandle** handle) {
  // The lambda captures nothing: the row is a template argument, so each instance is an ordinary
  // function that fits the table.
  return Open(
      handle, kMusicEncoderKind, [] { return EncoderInit(kVariants[Row].configuration); },
      CloseEncoder);
}

template <int Row>
uint16_t OpenDecoderRow(MusicCodecHandle** handle) {
  return Open(
      handle, kMusicDecoderKind, [] { return DecoderInit(kVariants[Row].configuration); },
      CloseDecoder);
}

template <int Row>
uint16_t GetInfoRow(MusicCodecInfo* info) {
  if (info == nullptr) return kMusicNullPointer;
  const Variant& v = kVariants[Row];
  info->info_kind = 4;
  // Copies the terminator as well, so the longest version string, 18 characters, needs 19 bytes in
  // the destination.
  std::memcpy(info->version, v.version, std::strlen(v.version) + 1);
  info->format = v.format;
  info->format_copy = v.format;
  info->sample_rate = v.sample_rate;
  info->bits_per_sample = 16;
  info->samples_per_frame = v.samples_per_frame;
  info->channels = v.channels;
  info->one = 1;
  info->bit_rate = v.bit_rate;
  info->frame_bits = v.frame_bits;
  info->frame_bits_copy = v.frame_bits;
  info->frame_bits_copy2 = v.frame_bits;
  info->two = 2;
  info->zero = 0;
  return kMusicOk;
}

template <uint16_t Samples>
uint16_t GetFrameSamples() {
  return Samples;
}

uint16_t EncodeFrame(MusicCodecHandle* handle, MusicFrame* frame) {
  if (const uint16_t r = CheckHandle(handle, kMusicEncoderKind)) return r;
  if (frame == nullptr || frame->samples == nullptr || frame->coded == nullptr) {
    return kMusicNullPointer;
  }
  // These two checks establish what BitCursor requires, and the second also rejects a zero-length
  // buffer. Every check comes before the first change, so a refused call leaves the frame and the
  // coder state as they were.
  if (frame->write_bit > 7) return kMusicWriteBit;
  if (frame->write_byte >= frame->coded_length) return kMusicWriteByte;
  auto* e = static_cast<MusicEncoderState*>(handle->state);
  // The samples must enter the encoder's history first, because EncodeFrameCore is given only the
  // state and the cursor.
  PcmToHistory(e, frame->samples);
  BitCursor cursor{frame->coded, frame->coded_length, frame->write_byte, frame->write_bit};
  EncodeFrameCore(e, &cursor);
  // The position may fall inside a byte; storing it lets the next call continue there without
  // padding between frames.
  frame->write_byte = static_cast<uint16_t>(cursor.byte);
  frame->write_bit = static_cast<uint8_t>(cursor.bit);
  return kMusicOk;
}

uint16_t DecodeAnyFrame(MusicCodecHandle* handle, MusicFrame* frame) {
  if (const uint16_t r = CheckHandle(handle, kMusicDecoderKind)) return r;
  if (frame == nullptr || frame->samples == nullptr || frame->coded == nullptr) {
    return kMusicNullPointer;
  }
  if (frame->read_bit > 7) return kMusicReadBit;
  if (frame->read_byte >= frame->coded_length) return kMusicReadByte;
  auto* d = static_cast<MusicDecoderState*>(handle->state);
  BitCursor cursor{frame->coded, frame->coded_length, frame->read_byte, frame->read_bit};
  DecodeFrameCore(d, &cursor);
  // Converts the output that DecodeFrameCore has just left in the state, so the two calls cannot
  // be swapped.
  OutputToPcm(*d, frame->samples);
  frame->sample_count = static_cast<uint16_t>(d->common.layout->frame_length);
  // Reading has its own position, separate from the write position, so encoding and decoding can
  // share one frame and circular buffer.
  frame->read_byte = static_cast<uint16_t>(cursor.byte);
  frame->read_bit = static_cast<uint8_t>(cursor.bit);
  return kMusicOk;
}

// One decode entry per frame size, as the table has them.
template <uint16_t Samples>
uint16_t DecodeFrame(MusicCodecHandle* handle, MusicFrame* frame) {
  return DecodeAnyFrame(handle, frame);
}

// Samples must equal samples_per_frame of the same row, because GetFrameSamples reports the
// template argument and GetInfoRow reports the variant's field.
template <int Row, uint16_t Samples>
constexpr MusicCodecEntry Entry(uint32_t kbps, uint32_t channels) {
  return {kbps,
          channels,
          GetFrameSamples<Samples>,
          GetInfoRow<Row>,
          OpenEncoderRow<Row>,
          OpenDecoderRow<Row>,
          EncodeFrame,
          DecodeFrame<Samples>,
          CloseEncoder,
          CloseDecoder};
}

}  // namespace

const MusicCodecEntry kMusicCodecTable[kMusicCodecCount] = {
    Entry<0, 1024>(48, 2), Entry<1, 1024>(24, 1), Entry<2, 512>(20, 2),
    Entry<3, 512>(10, 1),  Entry<4, 512>(8, 1),
};

// The row is not range-checked; it must lie in 0..kMusicCodecCount - 1.
uint32_t MusicRowConfiguration(int row) { return kVariants[row].configuration; }

}  // namespace plenar::music
