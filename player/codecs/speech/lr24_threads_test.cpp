// Handles are independent: two encoders and two decoders on four threads at once give
// the frames and samples each gives alone (the FFT tables they share are built by
// whichever thread comes first).
#include <cmath>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/speech/speech_buffer.h"
#include "player/codecs/speech/speech_codec.h"

namespace plenar {
namespace {

constexpr int kFrames = 60;

// A slowly modulated tone plus noise of -128 to 127. The peak stays below 4128, well inside 16
// bits, and the same seed gives the same samples on every call, which the later comparison needs.
std::vector<int16_t> Signal(int seed) {
  std::vector<int16_t> x(kFrames * kLr24FrameSamples);
  uint32_t state = uint32_t(seed);
  for (size_t n = 0; n < x.size(); ++n) {
    state = state * 1664525u + 1013904223u;
    const double tone = 4000.0 * std::sin(n * (0.05 + 0.01 * seed)) * std::sin(n * 0.001);
    x[n] = int16_t(tone + double(int(state >> 24) - 128));
  }
  return x;
}

std::vector<uint8_t> Encode(const std::vector<int16_t>& x) {
  SpeechCodecHandle* h = nullptr;
  EXPECT_EQ(LR24_OpenEncoder(&h), 0);
  int16_t pcm[kLr24FrameSamples];
  // 60 frames of 54 bits take 405 bytes and the ring has 428, so nothing wraps and the whole
  // stream can be returned and compared.
  std::vector<uint8_t> ring(kFrames * 7 + 8);
  SpeechStreamBuffer b{pcm, 0, ring.data(), uint16_t(ring.size()), 0, 0, 0, 0};
  for (int f = 0; f < kFrames; ++f) {
    std::copy_n(x.data() + f * kLr24FrameSamples, kLr24FrameSamples, pcm);
    EXPECT_EQ(LR24_Encode(h, &b), 0);
  }
  LR24_CloseEncoder(&h);
  return ring;
}

// Decodes random frames, one in the ring at a time, and joins the samples of all calls.
std::vector<int16_t> Decode(uint32_t seed, float scale) {
  SpeechCodecHandle* h = nullptr;
  EXPECT_EQ(LR24_OpenDecoder(&h), 0);
  EXPECT_EQ(LR24_SetTimeScale(h, scale), 0);
  int16_t pcm[kLr24FrameSamples];
  uint8_t ring[16] = {};
  SpeechStreamBuffer b{pcm, 0, ring, sizeof(ring), 0, 0, 0, 0};
  std::vector<int16_t> out;
  for (int f = 0; f < kFrames; ++f) {
    // Six fields of 8 bits and one of 6 make the 54 bits of a frame.
    for (int field = 0; field < 7; ++field) {
      seed = seed * 1664525u + 1013904223u;
      WriteBits(&b, seed >> 24, field == 6 ? 6 : 8);
    }
    uint8_t done = 0;
    // At a time scale other than 1 a frame may need several calls, some giving no samples, so the
    // done flag ends the loop. The limit of 8 keeps a flag that stays 0 from hanging the test.
    for (int call = 0; call < 8 && done == 0; ++call) {
      EXPECT_EQ(LR24_Decode(h, &b), 0);
      out.insert(out.end(), pcm, pcm + b.sampleCount);
      LR24_GetFrameDone(h, &done);
    }
  }
  LR24_CloseDecoder(&h);
  return out;
}

TEST(Lr24ThreadsTest, FourHandlesOnFourThreads) {
  const std::vector<int16_t> a = Signal(1), b = Signal(2);
  std::vector<uint8_t> ea, eb;
  std::vector<int16_t> da, db;
  {
    std::thread t1([&] { ea = Encode(a); });
    std::thread t2([&] { eb = Encode(b); });
    std::thread t3([&] { da = Decode(7, 1.0f); });
    std::thread t4([&] { db = Decode(9, 1.5f); });
    t1.join();
    t2.join();
    t3.join();
    t4.join();
  }
  // The single-threaded runs come after the threads on purpose: run first, they would have built
  // the shared FFT tables and the threads would not compete to build them.
  EXPECT_EQ(ea, Encode(a));
  EXPECT_EQ(eb, Encode(b));
  EXPECT_EQ(da, Decode(7, 1.0f));
  EXPECT_EQ(db, Decode(9, 1.5f));
  // At scale 1 each frame gives 180 samples, 10800 in all.
  EXPECT_EQ(da.size(), size_t(kFrames * kLr24FrameSamples));
}

}  // namespace
}  // namespace plenar
