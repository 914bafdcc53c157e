/*
 * Runs a body against a temporary memory stream and turns what it gathered into a chunk or a byte
 * vector. Bodies can call WriteChunk themselves; an inner chunk is then complete before the outer
 * header is written.
 */
#include "testing/common/chunk_writer.h"

#include <fstream>

#include "player/format/memory_stream.h"

namespace plenar::tools {

void WriteChunk(CChunkStream& out, uint32_t tag, const ChunkBody& body) {
  CMemoryStream payload;
  {
    // The block destroys this stream before the payload's size is read.
    auto gather = CChunkStream::InitOverMemory(payload, /*write=*/true);
    body(*gather);
  }
  out.WriteInt(tag);
  out.WriteInt(static_cast<uint32_t>(payload.total_size()));
  payload.FlushTo(out);
}

std::vector<uint8_t> WriteToBytes(const ChunkBody& body) {
  CMemoryStream memory;
  {
    auto out = CChunkStream::InitOverMemory(memory, /*write=*/true);
    body(*out);
  }
  std::vector<uint8_t> bytes(memory.total_size());
  memory.CopyOut(bytes);
  return bytes;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open makes the write a no-op and this result false.
  return static_cast<bool>(out);
}

}  // namespace plenar::tools
