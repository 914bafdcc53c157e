// The queue of downloaded bytes between one producer (a download) and one consumer that
// reads with blocking calls (the object-file reader, a sound stream decoder). The
// producer appends blocks as they arrive and finally sets end of data, or aborts; the
// consumer's Read waits until it has all it asked for or the feed ends.
//
// Each block is copied once into the feed and once into the reader's buffer; reads never
// allocate, and a block's memory is freed as soon as it has been read.
//
// The producer is held back, never blocked: once kMaxPendingBytes wait unread the feed has
// no room, and a producer that asks for room (HasRoom) is told once, from the reader's
// thread, when half of them were read or reading ended. A producer that keeps appending
// anyway is not refused; the bound holds for producers that ask. Once the reader said it
// ended (EndReading), appends are refused: bytes nobody reads are not kept.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace plenar {

class CDataFeed;

// One appended block: the bytes and how far the reader got in them.
class CDataBlock {
 public:
  CDataBlock(std::unique_ptr<uint8_t[]> data, int32_t size) : data_(std::move(data)), size_(size) {}
  virtual ~CDataBlock() = default;
  CDataBlock(const CDataBlock&) = delete;
  CDataBlock& operator=(const CDataBlock&) = delete;

  int32_t GetSize() const { return size_; }
  int32_t GetReadOffset() const { return read_offset_; }

 private:
  friend class CDataFeed;
  std::unique_ptr<uint8_t[]> data_;
  int32_t size_;
  int32_t read_offset_ = 0;     // the consumer's alone
  CDataBlock* next_ = nullptr;  // guarded by the feed's mutex
};

class CDataFeed {
 public:
  // Why the feed was aborted.
  enum class Error {
    kNone,         // not aborted, or aborted by the producer (SetAbort)
    kOutOfMemory,  // a block could not be stored: the data is incomplete
  };

  // Unread bytes beyond which the feed has no room.
  static constexpr int64_t kMaxPendingBytes = int64_t{4} << 20;

  CDataFeed() = default;
  // Frees every block not yet read. No reader may be inside Read: abort the feed and
  // let the reader return first.
  virtual ~CDataFeed();
  CDataFeed(const CDataFeed&) = delete;
  CDataFeed& operator=(const CDataFeed&) = delete;

  // Producer: appends a copy of size bytes; size <= 0 does nothing, and so does an
  // aborted feed or one whose reader ended. When the copy cannot be allocated the feed is
  // aborted with Error::kOutOfMemory (not ended: the consumer must not take the data for
  // complete). Returns false when the bytes were not stored.
  bool Append(const void* bytes, int32_t size);

  // Producer: true when fewer than kMaxPendingBytes wait unread, or the reader ended or
  // the feed was aborted (appends then fail at once). Otherwise false, and on_room is kept
  // to be called once, without the feed's lock, on the reader's thread (or the one that
  // ends reading or aborts) when half of the pending bytes were read. A later call replaces
  // a kept one.
  bool HasRoom(std::function<void()> on_room) { return Room(std::move(on_room)) > 0; }
  // Producer: as HasRoom, counted: the bytes the feed takes before it has no room
  // (kMaxPendingBytes once reading ended or the feed was aborted), or 0 with on_room kept.
  int64_t Room(std::function<void()> on_room);

  // Consumer: no more reads will come. Blocks not read are freed, later appends refused,
  // and a producer waiting for room is told.
  void EndReading();
  bool IsReadingEnded() const { return reading_ended_.load(std::memory_order_acquire); }

  // Consumer: copies up to size bytes into buffer, blocking until all of them came or
  // the feed ends. Returns the count copied: fewer than asked only at the end of data
  // or on abort (check IsAborted/GetError to tell them apart); 0 at once when aborted.
  int32_t Read(void* buffer, int32_t size);

  // Any thread: sets or clears the abort flag. A waiting Read returns at once with what
  // it has, and every later Read returns 0. A feed aborted by an error stays aborted.
  void SetAbort(bool abort = true);
  // Any thread: sets or clears the end of data. Reads then return what is left instead
  // of waiting for more.
  void SetEndOfData(bool end = true);

  bool IsAborted() const { return aborted_.load(std::memory_order_acquire); }
  bool IsEndOfData() const { return end_of_data_.load(std::memory_order_acquire); }
  Error GetError() const { return error_.load(std::memory_order_acquire); }

  // Bytes appended and not yet read.
  int64_t GetPendingBytes() const;

  // True while a reader waits in Read and nothing it waits for has come: no unread block,
  // no end of data, no abort. Once a producer call that wakes it has returned this is
  // false, even before the reader's thread runs again, so a caller that steps the reader
  // in lockstep never mistakes a reader about to go on for an idle one.
  bool IsReaderWaiting() const;

 protected:
  // Allocates the storage of one block; null when memory runs out.
  virtual std::unique_ptr<uint8_t[]> AllocateBlockData(int32_t size);

 private:
  // Aborts because of an error; the first error stays.
  void Fail(Error error);
  // Takes the kept room notice when there is room again (or reading ended, or the feed
  // was aborted). Requires mutex_.
  std::function<void()> TakeRoomNoticeLocked();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Blocks from the one being read to the last appended; guarded by mutex_.
  CDataBlock* first_ = nullptr;
  CDataBlock* last_ = nullptr;
  std::atomic<int64_t> appended_bytes_{0};
  std::atomic<int64_t> read_bytes_{0};
  // Written under mutex_ so that a waiting reader cannot miss them; read without it.
  std::atomic<bool> aborted_{false};
  std::atomic<bool> end_of_data_{false};
  std::atomic<Error> error_{Error::kNone};
  std::atomic<bool> reader_waiting_{false};
  std::atomic<bool> reading_ended_{false};
  std::function<void()> on_room_;  // guarded by mutex_
};

}  // namespace plenar
