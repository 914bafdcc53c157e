// Decoding the three chunk-compression methods through a chunk stream over a memory
// stream, beside zlib's inflate of the same data compressed at level 6. The data is a mix
// of float geometry, index lists and text, as chunk payloads hold.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "testing/common/lz_chunk_encoder.h"
#include "testing/common/sample_payload.h"

namespace {

using namespace plenar;

constexpr size_t kPayloadSize = 16u << 20;
// Both decoders hand out their output in pieces of at most this size, so a pass over the 16 MB
// payload takes at least 256 calls.
constexpr size_t kReadSize = 64u << 10;

// Made once from a fixed seed, so that every method and zlib work on the same bytes.
const std::vector<uint8_t>& Payload() {
  static const std::vector<uint8_t> payload = tools::MakeMixedPayload(kPayloadSize, 11);
  return payload;
}

void BM_DecodeChunkMethod(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const std::vector<uint8_t>& payload = Payload();
  const std::vector<uint8_t> coded = tools::EncodeStoredChunk(method, payload);
  std::vector<uint8_t> block(kReadSize);
  CMemoryStream memory;
  {
    // Once outside the timing: the decoded bytes are the payload.
    memory.Write(coded.data(), coded.size());
    auto source = CChunkStream::InitOverMemory(memory, /*write=*/false);
    auto decoder = CChunkStream::InitDecoder(*source, method);
    std::vector<uint8_t> decoded;
    // A read may return less than a full block, so only the first got bytes are kept; zero marks
    // the end.
    for (size_t got; (got = decoder->Read(block.data(), block.size())) > 0;)
      decoded.insert(decoded.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(got));
    if (decoded != payload) state.SkipWithError("decoded bytes differ from the payload");
  }
  for (auto _ : state) {
    state.PauseTiming();
    memory.Clear();
    memory.Write(coded.data(), coded.size());
    state.ResumeTiming();
    auto source = CChunkStream::InitOverMemory(memory, /*write=*/false);
    // Setting up the decoder is timed, as inflateInit is in the zlib benchmark. The decoder is
    // built on source, which is declared first and so destroyed after it.
    auto decoder = CChunkStream::InitDecoder(*source, method);
    size_t total = 0;
    for (size_t got; (got = decoder->Read(block.data(), block.size())) > 0;) {
      total += got;
      benchmark::DoNotOptimize(block.data());
    }
    // Inside the timing only the size is compared, which costs next to nothing; the contents were
    // compared once above.
    if (total != payload.size()) state.SkipWithError("decoded size differs");
  }
  // Compressed size over original size, so smaller is better: 0.5 means half.
  state.counters["ratio"] = static_cast<double>(coded.size()) / static_cast<double>(payload.size());
  // Speed is counted in decoded bytes, which keeps methods with different ratios comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_DecodeChunkMethod)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_ZlibInflateLevel6(benchmark::State& state) {
  const std::vector<uint8_t>& payload = Payload();
  // The worst-case size, needed as room for the output. compress2 replaces it with the real
  // length, and the vector is then cut to that.
  uLongf coded_size = compressBound(payload.size());
  std::vector<uint8_t> coded(coded_size);
  compress2(coded.data(), &coded_size, payload.data(), payload.size(), 6);
  coded.resize(coded_size);
  std::vector<uint8_t> block(kReadSize);
  {
    std::vector<uint8_t> inflated(payload.size());
    uLongf size = inflated.size();
    if (uncompress(inflated.data(), &size, coded.data(), coded.size()) != Z_OK ||
        inflated != payload) {
      state.SkipWithError("inflated bytes differ from the payload");
    }
  }
  for (auto _ : state) {
    // The zeroed struct matters: null allocator fields tell inflateInit to use zlib's default
    // ones, and no input needs to be present yet.
    z_stream z{};
    inflateInit(&z);
    z.next_in = coded.data();
    z.avail_in = static_cast<uInt>(coded.size());
    size_t total = 0;
    int result = Z_OK;
    // Z_STREAM_END ends the loop after the last piece. An error ends it too, and the total then
    // falls short of the payload size unless all of it was already out.
    while (result == Z_OK) {
      z.next_out = block.data();
      z.avail_out = static_cast<uInt>(block.size());
      result = inflate(&z, Z_NO_FLUSH);
      // avail_out is the room left unused, so the difference is what this call produced, including
      // a short last piece.
      total += block.size() - z.avail_out;
      benchmark::DoNotOptimize(block.data());
    }
    // Releases the state inflateInit allocated; without it every pass would leak.
    inflateEnd(&z);
    if (total != payload.size()) state.SkipWithError("inflated size differs");
  }
  state.counters["ratio"] = static_cast<double>(coded.size()) / static_cast<double>(payload.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_ZlibInflateLevel6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
