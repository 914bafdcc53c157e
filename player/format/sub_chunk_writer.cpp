/*
 * Runs body against a memory stream before anything reaches out, then writes tag, size and payload
 * in that order.
 */
#include "player/format/sub_chunk_writer.h"

#include "player/format/memory_stream.h"

namespace plenar {

void WriteSubChunk(CChunkStream& out, uint32_t tag, bool compress,
                   const std::function<void(CChunkStream&)>& body) {
  CMemoryStream payload;
  {
    auto gather = CChunkStream::InitOverMemory(payload, /*write=*/true);
    gather->set_version(out.version());
    body(*gather);
  }
  if (compress) payload.Compress(CMemoryStream::kCompressSmaller | CMemoryStream::kTryMethod2);
  out.WriteInt(tag);
  // The method byte counts towards the size: a total_size of 100 is written as 101.
  out.WriteInt(static_cast<uint32_t>(payload.total_size() + (compress ? 1 : 0)));
  if (compress) out.WriteByte(payload.method());
  payload.FlushTo(out);
}

}  // namespace plenar
