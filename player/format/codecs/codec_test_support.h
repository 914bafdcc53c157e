// Helpers of the chunk codec tests: a bit packer for hand-made method-1 streams and a
// decode through a chunk stream with a chosen pattern of read sizes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"

namespace plenar::testing {

using Bytes = std::vector<uint8_t>;

// Packs (value, bit count) fields most significant bit first; the last byte is padded with
// zero bits.
using BitFields = std::vector<std::pair<uint32_t, int>>;

inline Bytes PackBits(const BitFields& fields) {
  Bytes out;
  int filled = 0;
  for (const auto& [value, count] : fields) {
    for (int i = count - 1; i >= 0; --i) {
      if (filled == 0) out.push_back(0);
      out.back() |= static_cast<uint8_t>(((value >> i) & 1) << (7 - filled));
      filled = (filled + 1) % 8;
    }
  }
  return out;
}

struct Decoded {
  Bytes bytes;
  bool truncated = false;
};

// Decodes a stored payload of method as CChunkStream::InitDecoder reads it from a
// memory stream, with reads of sizes taken in turn from read_sizes.
inline Decoded DecodeStored(int method, const Bytes& coded,
                            const std::vector<size_t>& read_sizes = {1 << 16}) {
  CMemoryStream memory;
  if (!coded.empty()) memory.Write(coded.data(), coded.size());
  auto source = CChunkStream::InitOverMemory(memory, /*write=*/false);
  auto decoder = CChunkStream::InitDecoder(*source, method);
  Decoded result;
  Bytes block;
  for (size_t i = 0;; ++i) {
    const size_t want = read_sizes[i % read_sizes.size()];
    block.resize(want);
    const size_t got = decoder->Read(block.data(), want);
    result.bytes.insert(result.bytes.end(), block.begin(), block.begin() + got);
    if (got < want) break;
  }
  result.truncated = decoder->DecoderTruncated();
  return result;
}

}  // namespace plenar::testing
