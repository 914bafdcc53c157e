// Decoders on several threads at once: each thread keeps its own spare buffers, so images
// of different sizes and kinds decoded in turn on many threads come out as on one.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "player/codecs/image/wavelet_image_decoder.h"
#include "testing/codecs/image/cis_encoder.h"
#include "testing/codecs/image/synthetic_images.h"

namespace plenar {
namespace {

std::vector<uint32_t> DecodeAll(const std::vector<uint8_t>& bytes) {
  CWaveletImageDecoder decoder(bytes, {}, kCisDefaultMaxPixels);
  decoder.set_bytes_received(bytes.size());
  while (decoder.Decode() == kWaveletPartial) {
  }
  EXPECT_TRUE(decoder.finished());
  return {decoder.pixels().begin(), decoder.pixels().end()};
}

TEST(WaveletThreadsTest, ConcurrentDecodesMatchOneThread) {
  struct Kind {
    uint32_t size;
    uint8_t type;
    uint32_t chroma_shift;
  };
  const Kind kinds[] = {{96, kCisTypeAdaptiveBytes, 1},
                        {48, kCisTypeAdaptiveShorts, 0},
                        {128, kCisTypeStoredBytes, 0},
                        {32, kCisTypeAdaptiveBytes, 0}};
  std::vector<std::vector<uint8_t>> streams;
  for (const Kind& k : kinds) {
    tools::CisEncodeOptions options;
    options.type = k.type;
    options.chroma_shift = k.chroma_shift;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tools::EncodeCis(tools::MakeSyntheticPhoto(k.size, k.size, k.size), options,
                                 &bytes, &error))
        << error;
    streams.push_back(std::move(bytes));
  }
  std::vector<std::vector<uint32_t>> expected;
  for (const auto& bytes : streams) expected.push_back(DecodeAll(bytes));

  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the images in its own order, so buffers change sizes.
        const size_t k = static_cast<size_t>(round + t) % streams.size();
        if (DecodeAll(streams[k]) != expected[k]) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace plenar
