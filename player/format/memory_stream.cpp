/*
 * Stores appended bytes in a deque of blocks, where a block's start plus its used count is the
 * start of the next. Read walks these offsets and frees passed blocks late, while Consolidate uses
 * Read to gather what is left into one block. CopyOut and Compress build on Consolidate because
 * they need the content in one piece. The stream takes no lock of its own.
 */
#include "player/format/memory_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "player/format/codecs/escape_run_chunk_codec.h"
#include "player/format/codecs/lz_chunk_codec.h"
#include "player/format/codecs/run_chunk_codec.h"
#include "player/format/chunk_stream.h"

namespace plenar {

namespace {

// Shared by all streams, and atomic so that blocks made on different threads draw different values
// until the counter wraps.
std::atomic<uint32_t> g_block_serial{0};

// Encodes content with one method as it is stored: method 3 is coded again by method 1.
bool EncodeWithMethod(int method, std::span<const uint8_t> content, std::vector<uint8_t>* out) {
  switch (method) {
    case 1:
      return CLzChunkCodec().Encode(content, out);
    case 2:
      return CRunChunkCodec().Encode(content, out);
    case 3: {
      std::vector<uint8_t> escaped;
      if (!CEscapeRunChunkCodec().Encode(content, &escaped)) return false;
      return CLzChunkCodec().Encode(escaped, out);
    }
    default:
      return false;
  }
}

}  // namespace

CMemoryBlock::CMemoryBlock(size_t start, size_t capacity)
    : start_(start),
      capacity_(capacity),
      serial_(g_block_serial.fetch_add(1, std::memory_order_relaxed)),
      data_(new (std::nothrow) uint8_t[capacity]) {
  // With capacity 0 the room is 0 as well, so Append never copies into the missing buffer.
  if (!data_) capacity_ = 0;
}

size_t CMemoryBlock::Append(const uint8_t* bytes, size_t n) {
  const size_t take = std::min(n, room());
  if (take > 0) std::memcpy(data_.get() + used_, bytes, take);
  used_ += take;
  return take;
}

size_t CMemoryStream::Write(const void* data, size_t n) {
  if (n == 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t placed = blocks_.empty() ? 0 : blocks_.back().Append(bytes, n);
  total_size_ += placed;
  if (placed == n) return n;
  const size_t rest = n - placed;
  // The new block starts at the total that already counts the placed bytes. With 1000 bytes held
  // and 100 written, 24 fill the old block and 76 go into a block starting at 1024.
  CMemoryBlock block(total_size_, std::max(rest, kMinBlockSize));
  if (!block.data()) return 0;
  block.Append(bytes + placed, rest);
  blocks_.push_back(std::move(block));
  total_size_ += rest;
  return n;
}

size_t CMemoryStream::Read(void* buffer, size_t n) {
  if (!buffer || blocks_.empty()) return 0;
  // The index drops with each pop, so it keeps naming the same block while those before it go.
  while (read_block_ > 0) {
    blocks_.pop_front();
    --read_block_;
  }
  // The last block stays the read block even when it is read to its end: a later write
  // may still fill its room.
  auto block_end = [this](size_t i) { return blocks_[i].start() + blocks_[i].used(); };
  while (read_block_ + 1 < blocks_.size() && read_position_ >= block_end(read_block_)) {
    ++read_block_;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  size_t copied = 0;
  while (copied < n) {
    const CMemoryBlock& block = blocks_[read_block_];
    const size_t offset = read_position_ - block.start();
    const size_t take = std::min(n - copied, block.used() - offset);
    std::memcpy(out + copied, block.data() + offset, take);
    copied += take;
    read_position_ += take;
    if (copied == n || read_block_ + 1 == blocks_.size()) break;
    ++read_block_;
  }
  return copied;
}

bool CMemoryStream::Clear() {
  blocks_.clear();
  read_block_ = 0;
  total_size_ = 0;
  read_position_ = 0;
  method_ = 0;
  return true;
}

bool CMemoryStream::Consolidate() {
  // Once reading has freed a block, even a single remaining block is copied: after 1024 of 5000
  // bytes are freed, its 3976 differ from the total.
  if (blocks_.empty() || blocks_.front().used() == total_size_) return true;
  CMemoryBlock block(0, total_size_);
  if (!block.data()) return false;
  // Clear must come after this read, because it frees the blocks being read from.
  block.Grow(Read(block.data(), total_size_ - read_position_));
  Clear();
  total_size_ = block.used();
  blocks_.push_back(std::move(block));
  return true;
}

bool CMemoryStream::FlushTo(CChunkStream& stream) {
  while (!blocks_.empty()) {
    stream.WriteBytes(blocks_.front().data(), blocks_.front().used());
    blocks_.pop_front();
  }
  Clear();
  return true;
}

bool CMemoryStream::CopyOut(std::span<uint8_t> out) {
  if (out.size() < total_size_) return false;
  if (!Consolidate()) {
    Clear();
    return false;
  }
  // Consolidating may have lowered the total by the bytes already read, so fewer bytes than out
  // holds may be copied.
  if (!blocks_.empty()) std::memcpy(out.data(), blocks_.front().data(), total_size_);
  Clear();
  return true;
}

bool CMemoryStream::Compress(unsigned flags) {
  method_ = 0;
  // A failed consolidation leaves the content as it was, with method 0, and still returns true.
  if (total_size_ == 0 || !Consolidate()) return true;
  const std::span<const uint8_t> content(blocks_.front().data(), blocks_.front().used());
  // The limit falls to the size of each result kept, so a later method must be smaller by at least
  // one byte to replace it.
  size_t limit = (flags & kCompressSmaller) ? content.size() : CChunkStream::kUnbounded;
  std::vector<uint8_t> best;
  uint8_t best_method = 0;
  for (int method = 1; method <= 3; ++method) {
    if (!(flags & (1u << method))) continue;
    std::vector<uint8_t> result;
    if (!EncodeWithMethod(method, content, &result) || result.size() >= limit) continue;
    best = std::move(result);
    best_method = static_cast<uint8_t>(method);
    limit = best.size();
  }
  if (best_method == 0) return true;
  // The content span points into the block freed here, so encoding must be over. Clear also zeroes
  // the method, which is why it is set last.
  Clear();
  Write(best.data(), best.size());
  method_ = best_method;
  return true;
}

}  // namespace plenar
