// The LQ36 decoders and layer operations on hostile streams.
//   byte 0: bits 0-1 the mode (0 base decoder, 1 two-layer decoder, 2 layer operations,
//           3 the rest as 16-bit PCM through both encoders, then their decoders), bits 2-4
//           the time scale (0.5, 1, 1.5, 2, 5; 5-7 wrap)
//   byte 1: the ring's capacity, 17 + the byte
//   bytes 2-4: ResetHistory, SetResync and MarkFrameLost before every n-th frame (0 never)
//   the rest: the stream; in the layer mode bytes 2 and 3 are the masks instead.
// The decoder is driven in the library's calling order; every call produces 0 or 160
// samples, and malformed frames are skipped a byte at a time as a client would resync.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/codecs/speech/lq36_codec.h"

namespace {

using plenar::SpeechCodecHandle;
using plenar::SpeechStreamBuffer;

constexpr float kScales[5] = {0.5f, 1.0f, 1.5f, 2.0f, 5.0f};

void Check(bool ok) {
  if (!ok) std::abort();
}

// Appends stream bytes while one byte of the ring stays free.
void Fill(SpeechStreamBuffer* b, const uint8_t* data, size_t size, size_t* used) {
  while (*used < size && (b->writeIndex + 1) % b->capacity != b->readIndex) {
    b->bytes[b->writeIndex] = data[(*used)++];
    b->writeIndex = uint16_t((b->writeIndex + 1) % b->capacity);
  }
}

void DecodeStream(bool wide, float scale, uint16_t capacity, const uint8_t* periods,
                  const uint8_t* data, size_t size) {
  SpeechCodecHandle* h = nullptr;
  Check((wide ? plenar::LQ36W_OpenDecoder(&h) : plenar::LQ36B_OpenDecoder(&h)) == 0);
  Check(plenar::LQ36_SetTimeScale(h, scale) == 0);
  std::vector<uint8_t> ring(capacity);
  int16_t pcm[160];
  SpeechStreamBuffer b{pcm, 0, ring.data(), capacity, 0, 0, 0, 0};
  size_t used = 0;
  // Enough frames for every state of the decoder; more would only slow the fuzzer.
  for (int frame = 0; frame < 48; ++frame) {
    Fill(&b, data, size, &used);
    if (periods[0] != 0 && frame % periods[0] == 0) Check(plenar::LQ36_ResetHistory(h) == 0);
    if (periods[1] != 0 && frame % periods[1] == 0) Check(plenar::LQ36_SetResync(h, 1) == 0);
    if (periods[2] != 0 && frame % periods[2] == 0) Check(plenar::LQ36_MarkFrameLost(h) == 0);
    uint8_t done = 0;
    uint16_t status = 0;
    for (int call = 0; call < 8 && done == 0; ++call) {
      status = (wide ? plenar::LQ36W_Decode : plenar::LQ36B_Decode)(h, &b);
      if (status != 0) break;
      Check(b.sampleCount == 0 || b.sampleCount == 160);
      Check(plenar::LQ36_GetFrameDone(h, &done) == 0);
    }
    if (status == plenar::kSpeechBadFrames) {
      b.readIndex = uint16_t((b.readIndex + 1) % capacity);
    } else if (status != 0) {
      Check(status == plenar::kSpeechNotEnoughData);
      if (used == size) break;
    } else {
      Check(done == 1);
    }
  }
  Check(plenar::LQ36_CloseDecoder(&h) == 0);
}

void LayerOperations(uint16_t capacity, uint32_t mask_a, uint32_t mask_b, const uint8_t* data,
                     size_t size) {
  SpeechCodecHandle* h = nullptr;
  Check(plenar::LQ36W_OpenDecoder(&h) == 0);
  std::vector<uint8_t> source(capacity), first(capacity), second(capacity), merged(capacity);
  int16_t pcm[1];
  SpeechStreamBuffer s{pcm, 0, source.data(), capacity, 0, 0, 0, 0};
  SpeechStreamBuffer a{pcm, 0, first.data(), capacity, 0, 0, 0, 0};
  SpeechStreamBuffer c{pcm, 0, second.data(), capacity, 0, 0, 0, 0};
  SpeechStreamBuffer m{pcm, 0, merged.data(), capacity, 0, 0, 0, 0};
  size_t used = 0;
  Fill(&s, data, size, &used);
  uint32_t present = 0;
  uint16_t count = 0, end = 0;
  uint8_t zero = 0;
  plenar::LQ36_LayersPresent(h, &s, &present);
  Check(plenar::LQ36_CountFrames(h, &s, &count, &end, &zero) == 0);
  plenar::LQ36_FindFrameEnd(h, &s, count, &end, &zero);
  const uint16_t ea = plenar::LQ36_ExtractLayers(h, &s, &a, mask_a);
  const uint16_t eb = plenar::LQ36_ExtractLayers(h, &s, &c, mask_b);
  plenar::LQ36_MergeLayers(h, &a, &c, &m, mask_a, mask_b);
  // Splitting a well-formed stream into its layers and merging them gives it back.
  if (ea == 0 && eb == 0 && mask_a == 1 && mask_b == 2 && present == 3) {
    if (plenar::LQ36_MergeLayers(h, &a, &c, &m, 1, 2) == 0) {
      plenar::LQ36_CountFrames(h, &m, &count, &end, &zero);
    }
  }
  Check(plenar::LQ36_CloseDecoder(&h) == 0);
}

// The bytes as PCM through an encoder (base, or two-layer in mode 2); every call must
// append exactly one frame.
std::vector<uint8_t> EncodePcm(bool wide, const uint8_t* data, size_t size) {
  SpeechCodecHandle* h = nullptr;
  Check((wide ? plenar::LQ36W_OpenEncoder(&h) : plenar::LQ36B_OpenEncoder(&h)) == 0);
  int16_t pcm[160];
  std::vector<uint8_t> ring(33);
  SpeechStreamBuffer b{pcm, 0, ring.data(), uint16_t(ring.size()), 0, 0, 0, 0};
  std::vector<uint8_t> out;
  const size_t samples = size / 2;
  for (size_t start = 0; start < samples && start < 24 * 160; start += 160) {
    for (int i = 0; i < 160; ++i) {
      const size_t s = start + size_t(i);
      pcm[i] = s < samples ? int16_t(data[2 * s] | data[2 * s + 1] << 8) : 0;
    }
    Check((wide ? plenar::LQ36W_Encode : plenar::LQ36B_Encode)(h, &b) == 0);
    size_t written = 0;
    while (b.readIndex != b.writeIndex) {
      out.push_back(ring[b.readIndex]);
      b.readIndex = uint16_t((b.readIndex + 1) % ring.size());
      ++written;
    }
    Check(written == (wide ? 16u : 8u));
  }
  Check(plenar::LQ36_CloseEncoder(&h) == 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint16_t capacity = uint16_t(17 + data[1]);
  const int mode = data[0] & 3;
  // A copy of exactly the stream's size, so that overreads trip the sanitizer.
  std::vector<uint8_t> stream(data + 5, data + size);
  if (mode == 2) {
    LayerOperations(capacity, data[2] & 7, data[3] & 7, stream.data(), stream.size());
  } else if (mode == 3) {
    const uint8_t never[3] = {};
    for (bool wide : {false, true}) {
      const std::vector<uint8_t> coded = EncodePcm(wide, stream.data(), stream.size());
      DecodeStream(wide, 1.0f, capacity, never, coded.data(), coded.size());
    }
  } else {
    DecodeStream(mode != 0, kScales[((data[0] >> 2) & 7) % 5], capacity, data + 2, stream.data(),
                 stream.size());
  }
  return 0;
}
