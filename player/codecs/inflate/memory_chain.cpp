/*
 * Queues bytes by appending heap blocks at the tail and reading and freeing them from the head.
 * Append copies the caller's bytes, so the source buffer may go once it returns. Both ends of the
 * list and the two counters move together, and nothing here locks, so callers must keep calls on
 * one chain apart.
 */
#include "player/codecs/inflate/memory_chain.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/base/check.h"

namespace plenar {

CMemoryChain::CMemoryChain(int32_t block_size) : block_size_(block_size) {
  CHECK(block_size > 0) << "block size " << block_size;
}

CMemoryChain::~CMemoryChain() {
  while (first_ != nullptr) {
    CMemoryChainBlock* next = first_->next;
    delete[] first_->data;
    delete first_;
    first_ = next;
  }
}

bool CMemoryChain::Append(const uint8_t* bytes, size_t length) {
  // total_ stays between 0 and INT32_MAX, so the subtraction cannot overflow. Reading never lowers
  // total_, so the limit covers the chain's whole life rather than what it holds now.
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max() - total_)) return false;
  while (length > 0) {
    const int32_t piece = static_cast<int32_t>(std::min<size_t>(length, block_size_));
    auto* block = new (std::nothrow) CMemoryChainBlock;
    if (block == nullptr) return false;
    block->data = new (std::nothrow) uint8_t[block_size_];
    if (block->data == nullptr) {
      delete block;
      return false;
    }
    std::memcpy(block->data, bytes, piece);
    block->used = piece;
    block->capacity = block_size_;
    if (last_ == nullptr) {
      first_ = block;
    } else {
      last_->next = block;
    }
    last_ = block;
    total_ += piece;
    available_ += piece;
    bytes += piece;
    length -= piece;
  }
  return true;
}

void CMemoryChain::Read(uint8_t* destination, size_t length, size_t* count) {
  size_t copied = 0;
  while (copied < length && first_ != nullptr) {
    CMemoryChainBlock* block = first_;
    const size_t piece =
        std::min<size_t>(length - copied, static_cast<size_t>(block->used - block->read_offset));
    std::memcpy(destination + copied, block->data + block->read_offset, piece);
    copied += piece;
    block->read_offset += static_cast<int32_t>(piece);
    if (block->read_offset == block->used) {
      first_ = block->next;
      // Without this reset the next Append would link its block to the one freed below.
      if (first_ == nullptr) last_ = nullptr;
      delete[] block->data;
      delete block;
    }
  }
  available_ -= copied;
  if (count != nullptr) *count = copied;
}

}  // namespace plenar
