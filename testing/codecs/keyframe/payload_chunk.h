// A chunk around given payload bytes, opened for reading as a codec meets it: the chunk's
// length bounds what its readers may take. For tests and fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"

namespace plenar::tools {

class PayloadChunk {
 public:
  // The tag, the payload's length and the payload; cut keeps only that many of those bytes
  // (the length still counts the whole payload).
  PayloadChunk(uint32_t tag, std::span<const uint8_t> payload, size_t cut = SIZE_MAX);
  // The tag, claimed as its length (more than the payload holds, as a hostile file may
  // claim), and the payload.
  static std::unique_ptr<PayloadChunk> Claiming(uint32_t tag, uint32_t claimed,
                                                std::span<const uint8_t> payload);
  PayloadChunk(const PayloadChunk&) = delete;
  PayloadChunk& operator=(const PayloadChunk&) = delete;

  // The stream of the chunk's payload.
  CChunkStream& stream() { return *chunk_; }

 private:
  PayloadChunk(uint32_t tag, uint32_t length, std::span<const uint8_t> payload, size_t cut);

  CMemoryStream memory_;
  std::unique_ptr<CChunkStream> top_;
  std::unique_ptr<CChunkStream> chunk_;
};

}  // namespace plenar::tools
