// CDataFeed throughput: a producer thread appends 512-byte blocks (as downloads arrive)
// while the benchmark thread reads them in requests of the given size (256 is what the
// object-file stream asks for). Beside it, memcpy of the same bytes in 512-byte pieces.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "player/format/data_feed.h"

namespace {

constexpr int32_t kBlockSize = 512;
constexpr int kBlocks = 16 * 1024;  // 8 MB per iteration
constexpr int64_t kTotal = int64_t{kBlocks} * kBlockSize;

std::vector<uint8_t> MakeSource() {
  std::vector<uint8_t> source(kTotal);
  uint32_t state = 1;
  for (auto& byte : source) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return source;
}

void BM_DataFeed_TwoThreads(benchmark::State& state) {
  const std::vector<uint8_t> source = MakeSource();
  const int32_t read_size = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> buffer(read_size);
  for (auto _ : state) {
    plenar::CDataFeed feed;
    std::thread producer([&] {
      for (int i = 0; i < kBlocks; ++i)
        feed.Append(source.data() + int64_t{i} * kBlockSize, kBlockSize);
      feed.SetEndOfData();
    });
    int64_t total = 0;
    for (;;) {
      const int32_t got = feed.Read(buffer.data(), read_size);
      total += got;
      if (got < read_size) break;
    }
    producer.join();
    benchmark::DoNotOptimize(buffer.data());
    if (total != kTotal) state.SkipWithError("lost bytes");
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_DataFeed_TwoThreads)->Arg(256)->Arg(512)->Arg(4096)->UseRealTime();

void BM_Memcpy_512(benchmark::State& state) {
  const std::vector<uint8_t> source = MakeSource();
  std::vector<uint8_t> block(kBlockSize);
  for (auto _ : state) {
    for (int i = 0; i < kBlocks; ++i) {
      std::memcpy(block.data(), source.data() + int64_t{i} * kBlockSize, kBlockSize);
      benchmark::DoNotOptimize(block.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_Memcpy_512);

}  // namespace

BENCHMARK_MAIN();
