// LQ36 decoder handles are independent: four decoders on four threads at once give the
// samples each gives alone.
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
    bytes[i] = uint8_t(seed >> 24);
  }
  for (int f = 0; f < kFrames; ++f) {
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
  ring.push_back(0);
  int16_t pcm[kLq36FrameSamples];
  SpeechStreamBuffer b{pcm, 0, ring.data(), uint16_t(ring.size()), 0, 0, filled, 0};
  std::vector<int16_t> out;
  for (int f = 0; f < kFrames; ++f) {
    uint8_t done = 0;
    for (int call = 0; call < 8 && done == 0; ++call) {
      EXPECT_EQ((wide ? LQ36W_Decode : LQ36B_Decode)(h, &b), 0);
      out.insert(out.end(), pcm, pcm + b.sampleCount);
      LQ36_GetFrameDone(h, &done);
    }
  }
  LQ36_CloseDecoder(&h);
  return out;
}

TEST(Lq36ThreadsTest, DecodersOnFourThreadsGiveWhatTheyGiveAlone) {
  struct Job {
    bool wide;
    uint32_t seed;
    float scale;
  };
  const Job kJobs[4] = {{true, 1, 1.0f}, {false, 2, 1.0f}, {true, 3, 2.0f}, {false, 4, 0.5f}};
  std::vector<int16_t> alone[4], together[4];
  for (int j = 0; j < 4; ++j) alone[j] = Decode(kJobs[j].wide, kJobs[j].seed, kJobs[j].scale);
  std::vector<std::thread> threads;
  for (int j = 0; j < 4; ++j) {
    threads.emplace_back(
        [&, j] { together[j] = Decode(kJobs[j].wide, kJobs[j].seed, kJobs[j].scale); });
  }
  for (std::thread& t : threads) t.join();
  for (int j = 0; j < 4; ++j) {
    EXPECT_FALSE(alone[j].empty()) << j;
    EXPECT_EQ(together[j], alone[j]) << j;
  }
}

}  // namespace
}  // namespace plenar
