// Reading chunk bodies written by tools/anim-encoder back as the codecs meet them: inside
// a chunk, so that bounds come from the chunk's length.
#pragma once

#include <cstdint>

#include "tools/anim-encoder/payload_chunk.h"
#include "tools/common/chunk_writer.h"

namespace plenar {

class ChunkReader {
 public:
  // The chunk tag around what body writes; cut keeps only that many bytes of the chunk.
  ChunkReader(uint32_t tag, const tools::ChunkBody& body, size_t cut = SIZE_MAX)
      : chunk_(tag, tools::WriteToBytes(body), cut) {}
  CChunkStream& stream() { return chunk_.stream(); }

 private:
  tools::PayloadChunk chunk_;
};

}  // namespace plenar
