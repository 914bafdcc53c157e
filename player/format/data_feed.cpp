/*
 * Holds a byte queue as a singly linked list of heap blocks, filled at the tail by one thread and
 * drained at the head by another. One mutex guards the links, the state flags' changes and the
 * kept room callback, while copying bytes and freeing blocks happen outside it. A condition
 * variable wakes the reader when a block arrives or the feed's state changes. Two running totals,
 * bytes appended and bytes read, give the backlog that decides whether the producer has room and
 * when its callback is due.
 */
#include "player/format/data_feed.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace plenar {

CDataFeed::~CDataFeed() {
  CDataBlock* block = first_;
  while (block) {
    CDataBlock* next = block->next_;
    delete block;
    block = next;
  }
}

// The nothrow form yields null instead of throwing, which Append turns into an abort of the feed.
std::unique_ptr<uint8_t[]> CDataFeed::AllocateBlockData(int32_t size) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
}

bool CDataFeed::Append(const void* bytes, int32_t size) {
  if (size <= 0 || bytes == nullptr || IsAborted() || IsReadingEnded()) return false;
  std::unique_ptr<uint8_t[]> data = AllocateBlockData(size);
  CDataBlock* block = data ? new (std::nothrow) CDataBlock(std::move(data), size) : nullptr;
  if (block == nullptr) {
    Fail(Error::kOutOfMemory);
    return false;
  }
  // The copy is made before the block is linked, outside the lock.
  std::memcpy(block->data_.get(), bytes, static_cast<size_t>(size));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested again because the feed may have been aborted or its reading ended during the copy.
    // Without this, a block could be linked after EndReading had emptied the list.
    if (aborted_.load(std::memory_order_relaxed) ||
        reading_ended_.load(std::memory_order_relaxed)) {
      delete block;
      return false;
    }
    if (last_) {
      last_->next_ = block;
    } else {
      first_ = block;
    }
    last_ = block;
    // Counted before the lock is released, so the reader cannot count bytes as read before they
    // were counted as appended.
    appended_bytes_.fetch_add(size, std::memory_order_relaxed);
  }
  changed_.notify_one();
  return true;
}

int32_t CDataFeed::Read(void* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t copied = 0;
  while (copied < size) {
    CDataBlock* block = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto ready = [&] {
        return first_ != nullptr || aborted_.load(std::memory_order_relaxed) ||
               end_of_data_.load(std::memory_order_relaxed);
      };
      if (!ready()) {
        reader_waiting_.store(true, std::memory_order_release);
        changed_.wait(lock, ready);
        reader_waiting_.store(false, std::memory_order_release);
      }
      // An abort drops out even with blocks queued, whereas end of data returns only once the list
      // is empty.
      if (aborted_.load(std::memory_order_relaxed) || first_ == nullptr) return copied;
      block = first_;
    }
    // The block's bytes and read offset belong to the reader alone: the producer only
    // touches the link of the last block, under the lock.
    const int32_t take = std::min(size - copied, block->size_ - block->read_offset_);
    std::memcpy(out + copied, block->data_.get() + block->read_offset_, static_cast<size_t>(take));
    block->read_offset_ += take;
    copied += take;
    read_bytes_.fetch_add(take, std::memory_order_relaxed);
    if (block->read_offset_ == block->size_) {
      std::function<void()> on_room;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        first_ = block->next_;
        // A stale tail would make the next Append write its link into the block deleted below.
        if (first_ == nullptr) last_ = nullptr;
        on_room = TakeRoomNoticeLocked();
      }
      delete block;
      // Called with the mutex released, because it is not re-entrant and the callback may well
      // call Room or Append.
      if (on_room) on_room();
    }
  }
  return copied;
}

std::function<void()> CDataFeed::TakeRoomNoticeLocked() {
  if (!on_room_) return nullptr;
  // With the limit at 4194304 bytes, the callback stays kept while more than 2097152 are pending.
  if (GetPendingBytes() > kMaxPendingBytes / 2 && !aborted_.load(std::memory_order_relaxed) &&
      !reading_ended_.load(std::memory_order_relaxed))
    return nullptr;
  return std::exchange(on_room_, nullptr);
}

int64_t CDataFeed::Room(std::function<void()> on_room) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t pending = GetPendingBytes();
  if (aborted_.load(std::memory_order_relaxed) || reading_ended_.load(std::memory_order_relaxed)) {
    on_room_ = nullptr;
    return kMaxPendingBytes;
  }
  if (pending < kMaxPendingBytes) {
    on_room_ = nullptr;
    return kMaxPendingBytes - pending;
  }
  // Stored under the same lock as the pending check, so a reader that finishes a block afterwards
  // finds it.
  on_room_ = std::move(on_room);
  return 0;
}

void CDataFeed::EndReading() {
  CDataBlock* unread = nullptr;
  std::function<void()> on_room;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reading_ended_.store(true, std::memory_order_release);
    unread = first_;
    first_ = last_ = nullptr;
    on_room = TakeRoomNoticeLocked();
  }
  int64_t freed = 0;
  while (unread) {
    CDataBlock* next = unread->next_;
    // Read has already counted the consumed part: a block of 100 bytes read up to 30 adds 70 here.
    freed += unread->size_ - unread->read_offset_;
    delete unread;
    unread = next;
  }
  read_bytes_.fetch_add(freed, std::memory_order_relaxed);
  changed_.notify_all();
  if (on_room) on_room();
}

void CDataFeed::SetAbort(bool abort) {
  std::function<void()> on_room;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A failed feed stays aborted: its data has a hole.
    if (abort || error_.load(std::memory_order_relaxed) == Error::kNone) {
      aborted_.store(abort, std::memory_order_release);
    }
    on_room = TakeRoomNoticeLocked();
  }
  changed_.notify_all();
  if (on_room) on_room();
}

void CDataFeed::SetEndOfData(bool end) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    end_of_data_.store(end, std::memory_order_release);
  }
  changed_.notify_all();
}

void CDataFeed::Fail(Error error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.load(std::memory_order_relaxed) == Error::kNone) {
      // Stored before the abort flag, so a thread that sees the abort through IsAborted also sees
      // its cause.
      error_.store(error, std::memory_order_release);
    }
    aborted_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
}

bool CDataFeed::IsReaderWaiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reader_waiting_.load(std::memory_order_relaxed) && first_ == nullptr &&
         !aborted_.load(std::memory_order_relaxed) &&
         !end_of_data_.load(std::memory_order_relaxed) &&
         !reading_ended_.load(std::memory_order_relaxed);
}

int64_t CDataFeed::GetPendingBytes() const {
  return appended_bytes_.load(std::memory_order_relaxed) -
         read_bytes_.load(std::memory_order_relaxed);
}

}  // namespace plenar
