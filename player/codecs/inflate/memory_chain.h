// A queue of bytes kept as a singly linked chain of heap blocks. The inflater collects its
// output in one, and the animation codecs read their sample values back out of it; blocks
// are freed as reading passes them, so a large track never sits in memory twice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plenar {

struct CMemoryChainBlock {
  uint8_t* data = nullptr;  // capacity bytes, owned
  int32_t used = 0;
  CMemoryChainBlock* next = nullptr;
  int32_t capacity = 0;
  int32_t read_offset = 0;
};

class CMemoryChain {
 public:
  // Output chains of the inflater use blocks of this size.
  static constexpr int32_t kOutputBlockSize = 8192;

  // block_size must be above 0.
  explicit CMemoryChain(int32_t block_size = kOutputBlockSize);
  // Frees every block still held.
  virtual ~CMemoryChain();
  CMemoryChain(const CMemoryChain&) = delete;
  CMemoryChain& operator=(const CMemoryChain&) = delete;

  // Stores length bytes in new blocks: one full block per whole block size, then one for
  // the rest. Every call starts new blocks; earlier blocks are never topped up. False when
  // a block cannot be allocated or the total would pass INT32_MAX; the bytes stored before
  // that stay in the chain and counted.
  bool Append(const uint8_t* bytes, size_t length);

  // Copies up to length bytes from the first block on into destination, freeing every
  // block whose bytes have all been read. *count receives the number copied (0 .. length):
  // fewer than length only when the chain ran empty.
  void Read(uint8_t* destination, size_t length, size_t* count);

  // Bytes appended over the chain's life.
  int32_t total() const { return total_; }
  // Bytes appended and not yet read.
  size_t available() const { return available_; }
  int32_t block_size() const { return block_size_; }
  const CMemoryChainBlock* first() const { return first_; }

 private:
  CMemoryChainBlock* first_ = nullptr;
  CMemoryChainBlock* last_ = nullptr;
  int32_t block_size_;
  int32_t total_ = 0;
  size_t available_ = 0;
};

}  // namespace plenar
