// Compressing and expanding streams with the control library's LZRW blocks (32781 input
// bytes each, as CompressStream cuts them), beside zlib's compress2 at level 1. Inputs:
// the first megabyte of a Debian text file (the GPL's text) and of a binary (this
// program). bytes/s = input bytes; the "ratio" counter is output bytes / input bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/controls/lzrw.h"

namespace {

// An unreadable path gives an empty vector rather than an error here; the callers test
// input.empty() after or before their loops and mark the row as failed.
std::vector<uint8_t> Input(int which) {
  const char* path = which == 0 ? "/usr/share/common-licenses/GPL-3" : "/proc/self/exe";
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // The GPL is 35 KB: repeat it up to a megabyte, like a long log.
  std::vector<uint8_t> out;
  // Whole copies are appended until the megabyte is reached: a file of 35 000 bytes goes in 30
  // times, giving 1 050 000 bytes. The empty test matters because out would never grow from an
  // empty file and the loop would not end.
  while (!bytes.empty() && out.size() < (1u << 20))
    out.insert(out.end(), bytes.begin(), bytes.end());
  // The minimum keeps an empty result empty; resizing straight to 1 << 20 would fill it with zeros
  // and hide the unreadable file.
  out.resize(std::min<size_t>(out.size(), 1u << 20));
  return out;
}

// Cuts a megabyte into 32 blocks: 31 full ones cover 1 016 211 bytes and the last holds the
// remaining 32 365. The blocks carry no index, so their order in the vector is what lets Expands
// rebuild the input.
std::vector<std::vector<uint8_t>> Compress(const std::vector<uint8_t>& input) {
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t at = 0; at < input.size(); at += brindle::kLzrwMaxInput) {
    const size_t n = std::min(brindle::kLzrwMaxInput, input.size() - at);
    blocks.push_back(brindle::LzrwCompress({input.data() + at, n}));
  }
  return blocks;
}

// Whether the blocks expand to input.
bool Expands(const std::vector<std::vector<uint8_t>>& blocks, const std::vector<uint8_t>& input) {
  std::vector<uint8_t> all, out;
  for (const auto& b : blocks) {
    if (!brindle::LzrwDecompress(b, &out)) return false;
    all.insert(all.end(), out.begin(), out.end());
  }
  return all == input;
}

// Whether zlib's stream of n bytes inflates to input.
bool Inflates(const std::vector<uint8_t>& packed, uLongf n, const std::vector<uint8_t>& input) {
  std::vector<uint8_t> out(input.size());
  // On entry m is the room in out, on return the bytes written. With room for exactly input.size()
  // bytes, a longer stream fails with an error and a shorter one fails the size test.
  uLongf m = out.size();
  return uncompress(out.data(), &m, packed.data(), n) == Z_OK && m == input.size() && out == input;
}

void BM_LzrwCompress(benchmark::State& state) {
  const std::vector<uint8_t> input = Input(static_cast<int>(state.range(0)));
  size_t out = 0;
  for (auto _ : state) {
    const auto blocks = Compress(input);
    // Reset in each iteration, so that the ratio describes one pass and not the sum of them all.
    out = 0;
    // Four bytes are added to each block's own size, 128 over the 32 blocks of a full megabyte.
    for (const auto& b : blocks) out += b.size() + 4;
    benchmark::DoNotOptimize(out);
  }
  // The timed blocks are gone with their iteration, so the check compresses once more, outside the
  // timing.
  if (input.empty() || !Expands(Compress(input), input))
    state.SkipWithError("the blocks do not expand to the input");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
  state.counters["ratio"] = static_cast<double>(out) / input.size();
}
BENCHMARK(BM_LzrwCompress)->Name("lzrw/compress")->Arg(0)->Arg(1)->ArgName("binary");

void BM_LzrwDecompress(benchmark::State& state) {
  const std::vector<uint8_t> input = Input(static_cast<int>(state.range(0)));
  const auto blocks = Compress(input);
  if (input.empty() || !Expands(blocks, input))
    state.SkipWithError("the blocks do not expand to the input");
  // Declared outside the loop so that its storage can serve again from block to block.
  std::vector<uint8_t> out;
  for (auto _ : state) {
    for (const auto& b : blocks) {
      brindle::LzrwDecompress(b, &out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_LzrwDecompress)->Name("lzrw/decompress")->Arg(0)->Arg(1)->ArgName("binary");

void BM_ZlibCompress(benchmark::State& state) {
  const std::vector<uint8_t> input = Input(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(compressBound(input.size()));
  uLongf n = 0;
  for (auto _ : state) {
    // compress2 replaces n with the packed size, so the full room must be restored before each
    // call. After the loop n is the length of the last stream, which the check and the ratio use.
    n = out.size();
    compress2(out.data(), &n, input.data(), input.size(), 1);
    benchmark::DoNotOptimize(out.data());
  }
  if (input.empty() || !Inflates(out, n, input))
    state.SkipWithError("the stream does not inflate to the input");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
  state.counters["ratio"] = static_cast<double>(n) / input.size();
}
BENCHMARK(BM_ZlibCompress)->Name("zlib1/compress")->Arg(0)->Arg(1)->ArgName("binary");

void BM_ZlibDecompress(benchmark::State& state) {
  const std::vector<uint8_t> input = Input(static_cast<int>(state.range(0)));
  std::vector<uint8_t> packed(compressBound(input.size()));
  uLongf n = packed.size();
  compress2(packed.data(), &n, input.data(), input.size(), 1);
  std::vector<uint8_t> out(input.size());
  for (auto _ : state) {
    uLongf m = out.size();
    uncompress(out.data(), &m, packed.data(), n);
    benchmark::DoNotOptimize(out.data());
  }
  // The last timed output is itself compared, so no further expansion is needed.
  if (input.empty() || out != input) state.SkipWithError("the stream inflated to other bytes");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_ZlibDecompress)->Name("zlib1/decompress")->Arg(0)->Arg(1)->ArgName("binary");

}  // namespace

BENCHMARK_MAIN();
