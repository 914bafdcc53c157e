// The music decoder on hostile frames. The leading byte picks the variant (bits 0..2), the
// buffer size (bit 3: 558 bytes as the payload decoder gives, else exactly a frame) and a
// pattern of lost frames (bits 4..7, frame i is lost when bit i mod 4 is set); the rest is
// cut into frames, one DecodeFrame each, every frame copied into a buffer of its own so
// that an over-read trips the sanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/codecs/music/music_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plenar::music;
  if (size < 1) return 0;
  const int row = (data[0] & 7) % kMusicCodecCount;
  const bool payload_buffer = data[0] & 8;
  const int lost_pattern = data[0] >> 4;
  const MusicCodecEntry& entry = kMusicCodecTable[row];
  MusicCodecInfo info{};
  entry.GetInfo(&info);
  const size_t frame_bytes = (info.frame_bits + 7) / 8;
  const size_t buffer_bytes = payload_buffer ? 558 : frame_bytes;
  MusicCodecHandle* handle = nullptr;
  if (entry.OpenDecoder(&handle) != kMusicOk) std::abort();
  std::vector<int16_t> pcm(static_cast<size_t>(info.samples_per_frame) * info.channels);
  size_t offset = 1;
  for (int frame = 0; offset < size && frame < 48; ++frame) {
    uint8_t* buffer = static_cast<uint8_t*>(std::calloc(buffer_bytes, 1));
    const size_t n = size - offset < frame_bytes ? size - offset : frame_bytes;
    std::memcpy(buffer, data + offset, n);
    offset += n;
    if ((lost_pattern >> (frame % 4)) & 1) buffer[0] = 15;
    MusicFrame record{pcm.data(), 0, buffer, static_cast<uint16_t>(buffer_bytes), 0, 0, 0, 0};
    if (entry.DecodeFrame(handle, &record) != kMusicOk) std::abort();
    if (record.sample_count != info.samples_per_frame) std::abort();
    for (int16_t v : pcm) {
      if (v == -32768) std::abort();
    }
    std::free(buffer);
  }
  if (entry.CloseDecoder(&handle) != kMusicOk || handle != nullptr) std::abort();
  return 0;
}
