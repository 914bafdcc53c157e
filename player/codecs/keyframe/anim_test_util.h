// Reading chunk bodies written by tools/anim-encoder back as the codecs meet them: inside
// a chunk, so that bounds come from the chunk's length.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "tools/common/chunk_writer.h"

namespace plenar {

class ChunkReader {
 public:
  // The chunk tag around what body writes; cut keeps only that many bytes of it.
  ChunkReader(uint32_t tag, const tools::ChunkBody& body, size_t cut = SIZE_MAX) {
    const auto bytes =
        tools::WriteToBytes([&](CChunkStream& s) { tools::WriteChunk(s, tag, body); });
    memory_.Write(bytes.data(), std::min(cut, bytes.size()));
    top_ = CChunkStream::InitOverMemory(memory_, false);
    top_->PeekTag();
    top_->TakeTag();
    chunk_ = CChunkStream::InitOverChunk(*top_);
  }
  CChunkStream& stream() { return *chunk_; }

 private:
  CMemoryStream memory_;
  std::unique_ptr<CChunkStream> top_;
  std::unique_ptr<CChunkStream> chunk_;
};

}  // namespace plenar
