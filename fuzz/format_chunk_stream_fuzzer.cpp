// Walks a chunk tree made of arbitrary bytes with the operations list readers use: peeks,
// takes, expected tags, skips, strings, int arrays, nested chunks and compressed chunks.
// Byte 0 picks the version and whether the tree is read through a plain child
// (testing/common/chunk_seeds.h); the walker acts on a chunk by its tag's first character.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/peak_bytes.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "testing/common/chunk_seeds.h"

namespace {

using namespace plenar;

constexpr int kMaxDepth = 48;
constexpr int kMaxDecoderDepth = 1;  // nested decoders multiply their expansion

void CheckBounds(const CChunkStream& stream) {
  // Only ExpectTag on a short source goes one past the limit.
  if (stream.position() > static_cast<size_t>(stream.limit()) + 1) abort();
}

void Walk(CChunkStream& stream, int depth, int decoder_depth);

void ReadChunk(CChunkStream& chunk, uint32_t tag, int depth, int decoder_depth) {
  switch (static_cast<char>(tag & 0xFF)) {
    case tools::kTreeNest:
      if (depth < kMaxDepth) Walk(chunk, depth + 1, decoder_depth);
      break;
    case tools::kTreeStrings: {
      std::string text;
      while (chunk.status() == StreamStatus::kOk) {
        const size_t length = chunk.ReadString(&text);
        if (length != text.size()) abort();
        if (length == 0 && chunk.Remaining() == 0) break;
      }
      break;
    }
    case tools::kTreeInts: {
      uint32_t count = 0;
      chunk.ReadInt(&count);
      const size_t bounded = std::min<size_t>({count, chunk.Remaining() / 4 + 1, 1u << 12});
      std::vector<int32_t> values(bounded);
      if (chunk.ReadIntArray(values.data(), values.size()) > values.size()) abort();
      break;
    }
    case tools::kTreeDecoder: {
      uint8_t method = 0;
      chunk.ReadByte(&method);
      if (decoder_depth >= kMaxDecoderDepth) break;
      auto decoder = CChunkStream::InitDecoder(chunk, method);
      Walk(*decoder, depth + 1, decoder_depth + 1);
      break;
    }
    case tools::kTreeExpect: {
      uint32_t expected = 0;
      float scale;
      chunk.ReadInt(&expected);
      chunk.ReadFloat(&scale);
      chunk.ExpectTag(expected);
      CheckBounds(chunk);
      break;
    }
    default:
      break;
  }
}

void Walk(CChunkStream& stream, int depth, int decoder_depth) {
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    CheckBounds(stream);
    if (tag == kTagEnd) return;
    const char kind = static_cast<char>(tag & 0xFF);
    if (kind == tools::kTreeNest || kind == tools::kTreeStrings || kind == tools::kTreeInts ||
        kind == tools::kTreeDecoder || kind == tools::kTreeExpect) {
      stream.TakeTag();
      auto chunk = CChunkStream::InitOverChunk(stream);
      if (chunk->limit() > stream.Remaining()) abort();
      ReadChunk(*chunk, tag, depth, decoder_depth);
      CheckBounds(*chunk);
    } else {
      const size_t before = stream.position();
      stream.SkipChunk();
      if (stream.position() > std::max<size_t>(before, stream.limit())) abort();
    }
    CheckBounds(stream);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const plenar::fuzz::CPeakWithinBudget peak(size);
  CMemoryStream memory;
  if (size > 1) memory.Write(data + 1, size - 1);
  auto top = CChunkStream::InitOverMemory(memory, /*write=*/false);
  top->set_version((data[0] & 1) ? kVersion0100 : kVersion0300);
  if (data[0] & 2) {
    auto plain = CChunkStream::InitDecoder(*top, 0);
    Walk(*plain, 0, 0);
  } else {
    Walk(*top, 0, 0);
  }
  return 0;
}
