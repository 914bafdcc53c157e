// Reading chunk bodies written by testing/codecs/keyframe back as the codecs meet them: inside
// a chunk, so that bounds come from the chunk's length.
#pragma once

#include <cstdint>

#include "testing/codecs/keyframe/payload_chunk.h"
#include "testing/common/chunk_writer.h"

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
