// Decodes arbitrary bytes with one chunk-compression method through a chunk stream over a
// memory stream, in reads of varying sizes. Byte 0 picks the method and the read sizes
// (tools/common/chunk_seeds.h); the rest is the stored payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/core/format/chunk_stream.h"
#include "player/core/format/memory_stream.h"
#include "tools/common/chunk_seeds.h"

namespace {

// Expansion is bounded (at most about 700 bytes out per byte in), but a cap keeps each
// run short.
constexpr size_t kMaxOutput = 32u << 20;

const std::vector<size_t> kPatterns[plenar::tools::kReadPatterns] = {
    {65536}, {1}, {3, 1, 17, 4096, 2, 255}, {7, 512}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plenar;
  if (size == 0) return 0;
  const int method = 1 + data[0] % 3;
  const std::vector<size_t>& sizes = kPatterns[data[0] / 3 % tools::kReadPatterns];
  CMemoryStream memory;
  if (size > 1) memory.Write(data + 1, size - 1);
  auto source = CChunkStream::InitOverMemory(memory, /*write=*/false);
  auto decoder = CChunkStream::InitDecoder(*source, method);
  std::vector<uint8_t> block(65536);
  size_t total = 0;
  for (size_t i = 0; total < kMaxOutput; ++i) {
    const size_t want = sizes[i % sizes.size()];
    const size_t got = decoder->Read(block.data(), want);
    if (got > want) abort();
    total += got;
    if (got < want) {
      // Once a decoder has ended it stays ended.
      if (decoder->Read(block.data(), 1) != 0) abort();
      break;
    }
  }
  return 0;
}
