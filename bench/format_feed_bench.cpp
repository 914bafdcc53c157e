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

// Streams source through a feed from a producer thread in reads of read_size; every byte
// read goes to sink when it is given. Returns the bytes read.
int64_t Stream(const std::vector<uint8_t>& source, std::vector<uint8_t>& buffer,
               std::vector<uint8_t>* sink) {
  const int32_t read_size = static_cast<int32_t>(buffer.size());
  plenar::CDataFeed feed;
  std::thread producer([&] {
    for (int i = 0; i < kBlocks; ++i)
      feed.Append(source.data() + int64_t{i} * kBlockSize, kBlockSize);
    feed.SetEndOfData();
  });
  int64_t total = 0;
  for (;;) {
    const int32_t got = feed.Read(buffer.data(), read_size);
    if (sink != nullptr) sink->insert(sink->end(), buffer.begin(), buffer.begin() + got);
    total += got;
    if (got < read_size) break;
  }
  producer.join();
  return total;
}

void BM_DataFeed_TwoThreads(benchmark::State& state) {
  const std::vector<uint8_t> source = MakeSource();
  std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
  // Once outside the timing: the bytes read are the bytes written, in order.
  std::vector<uint8_t> read;
  Stream(source, buffer, &read);
  if (read != source) state.SkipWithError("the bytes read differ from the bytes written");
  for (auto _ : state) {
    const int64_t total = Stream(source, buffer, nullptr);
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
  if (std::memcmp(block.data(), source.data() + kTotal - kBlockSize, kBlockSize) != 0)
    state.SkipWithError("the last block was not copied");
  state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_Memcpy_512);

}  // namespace

BENCHMARK_MAIN();
