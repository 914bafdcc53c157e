/*
 * The stored method in both directions: encoding copies the input, and reading passes the request
 * straight to the source, with no state between calls.
 */
#include "player/format/codecs/chunk_codec.h"

#include <new>

#include "player/format/chunk_stream.h"

namespace plenar {

bool CChunkCodec::Encode(std::span<const uint8_t> input, std::vector<uint8_t>* output) {
  output->clear();
  try {
    output->assign(input.begin(), input.end());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

size_t CChunkCodec::Read(void* buffer, size_t n) {
  return source_ ? source_->ReadBytes(buffer, n) : 0;
}

}  // namespace plenar
