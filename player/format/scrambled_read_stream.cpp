#include "player/format/scrambled_read_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/base/byte_order.h"
#include "player/format/data_feed.h"

namespace plenar {

using platform::base::LoadLE32;

CScrambledReadStream::CScrambledReadStream(CDataFeed* source, int32_t start_offset,
                                           std::atomic<int32_t>* counter)
    : source_(source),
      start_offset_(std::max<int32_t>(start_offset, 0)),
      counter_(counter ? counter : &own_counter_) {
  counter_->store(0, std::memory_order_relaxed);
  if (source_) buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
}

CScrambledReadStream::~CScrambledReadStream() = default;

void CScrambledReadStream::Count(size_t n) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // One writer: a load and a store keep the saturation exact.
  const int32_t value = counter_->load(std::memory_order_relaxed);
  const int32_t room = value < 0 ? kMax : kMax - value;
  counter_->store(n > static_cast<size_t>(room) ? kMax : value + static_cast<int32_t>(n),
                  std::memory_order_relaxed);
}

size_t CScrambledReadStream::Refill() {
  read_index_ = 0;
  fill_ = 0;
  if (source_position_ < start_offset_) {
    const int64_t want = std::min<int64_t>(kBufferSize, start_offset_ - source_position_);
    const int32_t got = source_->Read(buffer_.get(), static_cast<int32_t>(want));
    fill_ = got > 0 ? static_cast<size_t>(got) : 0;
    source_position_ += static_cast<int64_t>(fill_);
    return fill_;
  }
  if (!header_attempted_) {
    // The header is tried once: a feed that ended inside it has nothing more to give,
    // and counting only what arrived keeps the counter equal to the bytes consumed.
    header_attempted_ = true;
    uint8_t header[kKeyHeaderSize];
    const int32_t got = source_->Read(header, static_cast<int32_t>(kKeyHeaderSize));
    if (got > 0) Count(static_cast<size_t>(got));
    if (got != static_cast<int32_t>(kKeyHeaderSize)) return 0;
    keystream_ = CKeystream(LoadLE32(header));
    reserved_ = LoadLE32(header + 4);
    total_length_ = static_cast<int32_t>(LoadLE32(header + 8));
    header_complete_ = true;
  }
  if (!header_complete_) return 0;
  // The stated length is for the progress display only: the file is read to the end of its
  // data whether the bytes are whole or still arriving, so a load reads the same bytes
  // however they come. The reader above ends an endless transfer by what its bytes say.
  const int64_t want = kBufferSize;
  const int32_t got = source_->Read(buffer_.get(), static_cast<int32_t>(want));
  fill_ = got > 0 ? static_cast<size_t>(got) : 0;
  keystream_.Apply(buffer_.get(), fill_);
  source_position_ += static_cast<int64_t>(fill_);
  return fill_;
}

size_t CScrambledReadStream::Read(void* buffer, size_t n) {
  if (!IsValid() || buffer == nullptr) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t delivered = 0;
  while (delivered < n) {
    if (read_index_ == fill_ && Refill() == 0) break;
    const size_t take = std::min(n - delivered, fill_ - read_index_);
    std::memcpy(out + delivered, buffer_.get() + read_index_, take);
    read_index_ += take;
    delivered += take;
  }
  delivered_ += static_cast<int64_t>(delivered);
  Count(delivered);
  return delivered;
}

}  // namespace plenar
