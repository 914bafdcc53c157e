// The chunk stream a keyframe fuzz target reads: the input's bytes as the payload of one
// chunk, copied into the memory stream so that the chunk's bounds hold.
#pragma once

#include <cstdint>
#include <memory>

#include "player/format/byte_order.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"

namespace plenar {

class FuzzChunk {
 public:
  FuzzChunk(uint32_t tag, const uint8_t* data, size_t size) {
    uint8_t head[8];
    StoreLE32(head, tag);
    StoreLE32(head + 4, static_cast<uint32_t>(size));
    memory_.Write(head, sizeof head);
    memory_.Write(data, size);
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
