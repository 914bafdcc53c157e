// The byte source under the object-file reader. It pulls raw bytes from a data feed,
// passes a clear prefix through unchanged (the magic and the version digits), takes the
// 12-byte key header that starts the scrambled section and descrambles everything after
// it with the keystream of keystream.h:
//
//   offset 0   the clear prefix (start_offset bytes; the object-file reader passes 8)
//   then  u32  keystream seed, the generator's initial state
//         u32  reserved, read and not used
//         i32  total length of the object file in bytes: for the load progress only
//         ...  scrambled bytes
//
// Every byte taken from the feed is added to a byte counter that the caller owns (the
// content base's bytes read, which another thread reads for the progress display), so
// after a whole file the counter equals the file length. The stream is used by one
// thread; its reads block inside the feed until data, end of data or abort.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/base/decode_budget.h"
#include "player/format/byte_source.h"
#include "player/format/chunk_stream.h"
#include "player/format/keystream.h"

namespace plenar {

class CDataFeed;

class CScrambledReadStream final : public CByteSource, public platform::base::DeliveredBytes {
 public:
  static constexpr size_t kBufferSize = 256;
  static constexpr size_t kKeyHeaderSize = 12;

  // source: the feed, not owned; without one the stream is invalid and must not be used.
  // counter: the caller's byte counter, or null to count into the stream's own; it is set
  // to 0 here.
  CScrambledReadStream(CDataFeed* source, int32_t start_offset,
                       std::atomic<int32_t>* counter = nullptr);
  ~CScrambledReadStream() override;
  CScrambledReadStream(const CScrambledReadStream&) = delete;
  CScrambledReadStream& operator=(const CScrambledReadStream&) = delete;

  bool IsValid() const { return source_ != nullptr && buffer_ != nullptr; }

  // Delivers up to n bytes; fewer once the feed has ended or was aborted (or, past the clear
  // prefix, when the key header did not arrive whole: the scrambled section then yields
  // nothing). Returns the count delivered.
  size_t Read(void* buffer, size_t n) override;

  // The total length from the key header; 0 until the header has been read.
  int32_t GetTotalLength() const { return total_length_; }
  uint32_t GetReserved() const { return reserved_; }
  bool HeaderRead() const { return header_complete_; }
  // Bytes handed to the caller so far.
  int64_t GetDeliveredCount() const override { return delivered_; }
  // The current value of the byte counter.
  int32_t GetCount() const { return counter_->load(std::memory_order_relaxed); }

  // What a chunk stream over this source takes over (CChunkStream::InitOverReader).
  StreamMode mode() const { return StreamMode::kFeedRead; }
  uint32_t version() const { return version_; }
  void set_version(uint32_t version) { version_ = version; }

 private:
  // Fills the buffer from the source as the position asks; returns the bytes now in it.
  size_t Refill();
  // Adds n to the counter, saturating at the largest signed 32-bit value.
  void Count(size_t n);

  CDataFeed* source_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t read_index_ = 0;
  size_t fill_ = 0;
  int64_t source_position_ = 0;  // bytes taken from the feed, the key header not counted
  int64_t start_offset_;
  int64_t delivered_ = 0;
  CKeystream keystream_;
  uint32_t reserved_ = 0;
  int32_t total_length_ = 0;
  bool header_attempted_ = false;
  bool header_complete_ = false;
  uint32_t version_ = kVersion0300;
  std::atomic<int32_t> own_counter_{0};
  std::atomic<int32_t>* counter_;
};

}  // namespace plenar
