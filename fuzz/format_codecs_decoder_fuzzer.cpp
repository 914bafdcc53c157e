// Decodes arbitrary bytes with one chunk-compression method through a chunk stream over a
// memory stream, in reads of varying sizes; then codes the same bytes with that method
// and checks that they decode back. Byte 0 picks the method and the read sizes
// (testing/common/chunk_seeds.h); the rest is the stored payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/peak_bytes.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "testing/common/chunk_seeds.h"
#include "testing/common/lz_chunk_encoder.h"

namespace {

// Expansion is bounded (at most about 700 bytes out per byte in), but caps keep each run
// short.
constexpr size_t kMaxOutput = 4u << 20;
constexpr size_t kMaxReads = 20000;

const std::vector<size_t> kPatterns[plenar::tools::kReadPatterns] = {
    {65536}, {1}, {3, 1, 17, 4096, 2, 255}, {7, 512}};

// Decodes coded with method in reads of the given sizes; returns at most the caps' worth.
std::vector<uint8_t> Decode(int method, const uint8_t* coded, size_t size,
                            const std::vector<size_t>& sizes) {
  using namespace plenar;
  CMemoryStream memory;
  if (size > 0) memory.Write(coded, size);
  auto source = CChunkStream::InitOverMemory(memory, /*write=*/false);
  auto decoder = CChunkStream::InitDecoder(*source, method);
  std::vector<uint8_t> out;
  std::vector<uint8_t> block(4096);
  size_t total = 0;
  for (size_t i = 0; total < kMaxOutput && i < kMaxReads; ++i) {
    const size_t want = sizes[i % sizes.size()];
    if (block.size() < want) block.resize(want);
    const size_t got = decoder->Read(block.data(), want);
    if (got > want) abort();
    total += got;
    out.insert(out.end(), block.begin(), block.begin() + got);
    if (got < want) {
      // Once a decoder has ended it stays ended.
      if (decoder->Read(block.data(), 1) != 0) abort();
      break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plenar;
  if (size == 0) return 0;
  const plenar::fuzz::CPeakWithinBudget peak(size);
  const int method = 1 + data[0] % 3;
  const std::vector<size_t>& sizes = kPatterns[data[0] / 3 % tools::kReadPatterns];
  Decode(method, data + 1, size - 1, sizes);

  // Within the caps even when read one byte at a time.
  if (size - 1 > kMaxReads) return 0;
  const std::vector<uint8_t> plain(data + 1, data + size);
  const std::vector<uint8_t> coded = tools::EncodeStoredChunk(method, plain);
  if (Decode(method, coded.data(), coded.size(), sizes) != plain) abort();
  return 0;
}
