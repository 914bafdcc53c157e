// The LR24 decoder on hostile streams, driven in the library's calling order.
//   byte 0: bit 7 selects the mode (clear: the rest is an LR24 stream; set: the rest is
//           16-bit PCM, encoded and then decoded), bits 0-2 the time scale
//           (0.2, 0.5, 1, 1.5, 2, 5; 6 and 7 wrap)
//   byte 1: ResetHistory before every n-th frame (0: never)
// Every decoded sample must lie in [-32000, 32000] and every call produce 0 or 180.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/codecs/speech/speech_buffer.h"
#include "player/codecs/speech/speech_codec.h"

namespace {

using plenar::SpeechCodecHandle;
using plenar::SpeechStreamBuffer;

constexpr float kScales[6] = {0.2f, 0.5f, 1.0f, 1.5f, 2.0f, 5.0f};

void Check(bool ok) {
  if (!ok) std::abort();
}

void DecodeStream(const uint8_t* data, size_t size, float scale, int reset_period) {
  SpeechCodecHandle* decoder = nullptr;
  Check(plenar::LR24_OpenDecoder(&decoder) == 0);
  Check(plenar::LR24_SetTimeScale(decoder, scale) == 0);
  int16_t pcm[plenar::kLr24FrameSamples];
  uint8_t ring[16] = {};
  SpeechStreamBuffer buffer{pcm, 0, ring, sizeof(ring), 0, 0, 0, 0};
  // Enough frames for every state of the decoder; more would only slow the fuzzer.
  const size_t frames = std::min<size_t>(size * 8 / plenar::kLr24FrameBits, 96);
  for (size_t f = 0; f < frames; ++f) {
    for (int i = 0; i < plenar::kLr24FrameBits;) {
      const size_t bit = f * plenar::kLr24FrameBits + size_t(i);
      const int take = std::min(8 - int(bit % 8), plenar::kLr24FrameBits - i);
      plenar::WriteBits(&buffer, uint32_t(data[bit / 8] >> (bit % 8)), take);
      i += take;
    }
    if (reset_period != 0 && f % size_t(reset_period) == 0) {
      Check(plenar::LR24_ResetHistory(decoder) == 0);
    }
    uint8_t done = 0;
    for (int call = 0; call < 8 && done == 0; ++call) {
      Check(plenar::LR24_Decode(decoder, &buffer) == 0);
      Check(buffer.sampleCount == 0 || buffer.sampleCount == plenar::kLr24FrameSamples);
      for (int i = 0; i < buffer.sampleCount; ++i) Check(pcm[i] >= -32000 && pcm[i] <= 32000);
      Check(plenar::LR24_GetFrameDone(decoder, &done) == 0);
    }
    Check(done == 1);
  }
  Check(plenar::LR24_CloseDecoder(&decoder) == 0);
}

std::vector<uint8_t> EncodePcm(const uint8_t* data, size_t size) {
  SpeechCodecHandle* encoder = nullptr;
  Check(plenar::LR24_OpenEncoder(&encoder) == 0);
  int16_t pcm[plenar::kLr24FrameSamples];
  uint8_t ring[16] = {};
  SpeechStreamBuffer buffer{pcm, 0, ring, sizeof(ring), 0, 0, 0, 0};
  std::vector<uint8_t> out;
  const size_t samples = size / 2;
  for (size_t start = 0; start < samples && start < 40 * plenar::kLr24FrameSamples;
       start += plenar::kLr24FrameSamples) {
    for (int i = 0; i < plenar::kLr24FrameSamples; ++i) {
      const size_t s = start + size_t(i);
      pcm[i] = s < samples ? int16_t(data[2 * s] | data[2 * s + 1] << 8) : 0;
    }
    Check(plenar::LR24_Encode(encoder, &buffer) == 0);
    while (buffer.readIndex != buffer.writeIndex) {
      out.push_back(ring[buffer.readIndex]);
      buffer.readIndex = uint16_t((buffer.readIndex + 1) % sizeof(ring));
    }
  }
  if (buffer.writeBit != 0) out.push_back(ring[buffer.writeIndex]);
  Check(plenar::LR24_CloseEncoder(&encoder) == 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const float scale = kScales[(data[0] & 7) % 6];
  const int reset_period = data[1];
  if ((data[0] & 0x80) == 0) {
    DecodeStream(data + 2, size - 2, scale, reset_period);
  } else {
    const std::vector<uint8_t> coded = EncodePcm(data + 2, size - 2);
    DecodeStream(coded.data(), coded.size(), scale, reset_period);
  }
  return 0;
}
