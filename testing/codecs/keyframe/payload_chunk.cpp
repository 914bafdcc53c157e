/*
 * Lays out tag, length and payload in a memory stream and opens a chunk stream over it. Both
 * public ways in lead to the private constructor, which takes the length apart from the payload so
 * that the two may disagree.
 */
#include "testing/codecs/keyframe/payload_chunk.h"

#include <algorithm>
#include <vector>

#include "platform/base/byte_order.h"

namespace plenar::tools {

using platform::base::StoreLE32;

PayloadChunk::PayloadChunk(uint32_t tag, std::span<const uint8_t> payload, size_t cut)
    : PayloadChunk(tag, static_cast<uint32_t>(payload.size()), payload, cut) {}

// Uses new because make_unique cannot reach the private constructor.
std::unique_ptr<PayloadChunk> PayloadChunk::Claiming(uint32_t tag, uint32_t claimed,
                                                     std::span<const uint8_t> payload) {
  return std::unique_ptr<PayloadChunk>(new PayloadChunk(tag, claimed, payload, SIZE_MAX));
}

PayloadChunk::PayloadChunk(uint32_t tag, uint32_t length, std::span<const uint8_t> payload,
                           size_t cut) {
  std::vector<uint8_t> bytes(8);
  StoreLE32(bytes.data(), tag);
  StoreLE32(bytes.data() + 4, length);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  // The cut counts the 8 header bytes too: a cut of 10 keeps the header and 2 payload bytes.
  memory_.Write(bytes.data(), std::min(cut, bytes.size()));
  top_ = CChunkStream::InitOverMemory(memory_, false);
  top_->PeekTag();
  top_->TakeTag();
  chunk_ = CChunkStream::InitOverChunk(*top_);
}

}  // namespace plenar::tools
