// LQ36 handles are independent: two encoders and two decoders on four threads at once
// give the frames and samples each gives alone.
#include <cmath>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/speech/lq36_codec.h"
#include "player/codecs/speech/lq36_format.h"

namespace plenar {
namespace {

constexpr int kFrames = 40;

// Pseudo-random two-layer frames from the seed.
std::vector<uint8_t> Stream(uint32_t seed) {
  std::vector<uint8_t> bytes(kFrames * 16);
  for (size_t i = 0; i < bytes.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator modulo 2^32 repeat in short
    // cycles.
    bytes[i] = uint8_t(seed >> 24);
  }
  for (int f = 0; f < kFrames; ++f) {
    // Each 16-byte frame holds two 8-byte layers; the flag set in byte 7 and cleared in byte 15
    // makes the second layer the last one.
    bytes[f * 16 + 7] |= kLq36Continuation;
    bytes[f * 16 + 15] &= ~kLq36Continuation;
  }
  return bytes;
}

std::vector<int16_t> Decode(bool wide, uint32_t seed, float scale) {
  SpeechCodecHandle* h = nullptr;
  EXPECT_EQ((wide ? LQ36W_OpenDecoder : LQ36B_OpenDecoder)(&h), 0);
  EXPECT_EQ(LQ36_SetTimeScale(h, scale), 0);
  std::vector<uint8_t> ring = Stream(seed);
  const uint16_t filled = uint16_t(ring.size());
  // The spare byte makes the ring 641 bytes for 640 filled, so the write index stays inside the
  // ring and differs from read index 0.
  ring.push_back(0);
  int16_t pcm[kLq36FrameSamples];
  SpeechStreamBuffer b{pcm, 0, ring.data(), uint16_t(ring.size()), 0, 0, filled, 0};
  std::vector<int16_t> out;
  for (int f = 0; f < kFrames; ++f) {
    uint8_t done = 0;
    // A stretched frame can need several calls; the cap of 8 ends the loop if the done flag is
    // never set.
    for (int call = 0; call < 8 && done == 0; ++call) {
      EXPECT_EQ((wide ? LQ36W_Decode : LQ36B_Decode)(h, &b), 0);
      out.insert(out.end(), pcm, pcm + b.sampleCount);
      LQ36_GetFrameDone(h, &done);
    }
  }
  LQ36_CloseDecoder(&h);
  return out;
}

// The frames of a tone sweep with noise, their bytes widened to compare alike.
std::vector<int16_t> Encode(bool wide, uint32_t seed) {
  SpeechCodecHandle* h = nullptr;
  EXPECT_EQ((wide ? LQ36W_OpenEncoder : LQ36B_OpenEncoder)(&h), 0);
  int16_t pcm[kLq36FrameSamples];
  std::vector<uint8_t> ring(kFrames * 16 + 1);
  SpeechStreamBuffer b{pcm, 0, ring.data(), uint16_t(ring.size()), 0, 0, 0, 0};
  for (int f = 0; f < kFrames; ++f) {
    for (int i = 0; i < kLq36FrameSamples; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Counting samples across frames keeps the phase of the sweep continuous at frame borders.
      const double n = f * kLq36FrameSamples + i;
      pcm[i] = int16_t(3000.0 * std::sin(n * (0.05 + 0.00002 * n)) + double(int(seed >> 25) - 64));
    }
    EXPECT_EQ((wide ? LQ36W_Encode : LQ36B_Encode)(h, &b), 0);
  }
  LQ36_CloseEncoder(&h);
  return std::vector<int16_t>(ring.begin(), ring.begin() + b.writeIndex);
}

TEST(Lq36ThreadsTest, EncodersAndDecodersOnFourThreadsGiveWhatTheyGiveAlone) {
  using Run = std::vector<int16_t> (*)();
  const Run kJobs[4] = {[] { return Encode(true, 1); }, [] { return Encode(false, 2); },
                        [] { return Decode(true, 3, 2.0f); },
                        [] { return Decode(false, 4, 0.5f); }};
  std::vector<int16_t> alone[4], together[4];
  for (int j = 0; j < 4; ++j) alone[j] = kJobs[j]();
  std::vector<std::thread> threads;
  // Each thread gets its own copy of j, since the loop goes on changing it, and writes to its own
  // element, so no lock is needed.
  for (int j = 0; j < 4; ++j) threads.emplace_back([&, j] { together[j] = kJobs[j](); });
  for (std::thread& t : threads) t.join();
  for (int j = 0; j < 4; ++j) {
    // Two empty results would compare equal, so an empty one has to fail by itself.
    EXPECT_FALSE(alone[j].empty()) << j;
    EXPECT_EQ(together[j], alone[j]) << j;
  }
}

}  // namespace
}  // namespace plenar
