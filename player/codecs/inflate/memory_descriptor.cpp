/*
 * Keeps the open descriptors in one linked list, newest first, guarded by a single mutex. The
 * public functions take that mutex and then call a Locked function or walk the list themselves.
 * The Locked functions rely on their caller holding it, which lets code that already has the lock
 * run several steps as one. Input records only point at the caller's bytes, while output records
 * own a chain that can be moved out before the record is closed.
 */
#include "player/codecs/inflate/memory_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "player/codecs/inflate/inflate_internal.h"

namespace plenar {
namespace {

struct DescriptorRecord {
  int number = 0;
  int32_t size = 0;                     // input: its length; output: bytes written so far
  const uint8_t* input = nullptr;       // input descriptors only
  int32_t position = 0;                 // read position of an input descriptor
  std::unique_ptr<CMemoryChain> chain;  // output descriptors only, until taken
  bool output = false;
  DescriptorRecord* next = nullptr;
};

// Created with the program, like the list it guards.
platform::base::CMutex g_mutex;
DescriptorRecord* g_descriptors = nullptr;

// The result is valid only while the mutex stays held, since a close on another thread may delete
// the record.
DescriptorRecord* Find(int number) {
  for (DescriptorRecord* record = g_descriptors; record != nullptr; record = record->next) {
    if (record->number == number) return record;
  }
  return nullptr;
}

}  // namespace

namespace inflate_internal {

platform::base::CMutex& InflaterMutex() { return g_mutex; }

int OpenLocked(const uint8_t* buffer, int mode, int32_t length) {
  if ((mode != kMemoryDescriptorInput && mode != kMemoryDescriptorOutput) || length < 0 ||
      (mode == kMemoryDescriptorInput && buffer == nullptr && length > 0)) {
    errno = EINVAL;
    return -1;
  }
  auto* record = new (std::nothrow) DescriptorRecord;
  if (record == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // The chain is made before the record is linked, so a failed allocation leaves the list
  // untouched.
  if (mode == kMemoryDescriptorOutput) {
    record->chain.reset(new (std::nothrow) CMemoryChain(CMemoryChain::kOutputBlockSize));
    if (record->chain == nullptr) {
      delete record;
      errno = ENOMEM;
      return -1;
    }
    record->output = true;
  } else {
    record->input = buffer;
    record->size = length;
  }
  // Starting from 3 makes the first number 4. With 4 and 6 open the next is 7, as gaps are not
  // filled; once the highest number is closed, it can be given out again.
  int highest = 3;
  for (const DescriptorRecord* r = g_descriptors; r != nullptr; r = r->next) {
    highest = std::max(highest, r->number);
  }
  record->number = highest + 1;
  record->next = g_descriptors;
  g_descriptors = record;
  return record->number;
}

int32_t ReadLocked(int number, uint8_t* destination, int32_t length) {
  DescriptorRecord* record = Find(number);
  if (record == nullptr || record->output) {
    errno = EBADF;
    return -1;
  }
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  // position never passes size, so count is 0 at the end and never negative.
  const int32_t count = std::min(length, record->size - record->position);
  // An empty input may have a null buffer; the test keeps it out of memcpy.
  if (count > 0) std::memcpy(destination, record->input + record->position, count);
  record->position += count;
  return count;
}

int32_t WriteLocked(int number, const uint8_t* bytes, int32_t length) {
  DescriptorRecord* record = Find(number);
  // An output record whose chain was taken has nowhere to store bytes and is refused like a wrong
  // number.
  if (record == nullptr || !record->output || record->chain == nullptr) {
    errno = EBADF;
    return -1;
  }
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  if (!record->chain->Append(bytes, static_cast<size_t>(length))) {
    errno = ENOMEM;
    return -1;
  }
  record->size += length;
  return length;
}

// Only the chain leaves: the record stays in the list, keeps its number and must still be closed.
// Input records hold a null chain, so they give null without a test of their own.
std::unique_ptr<CMemoryChain> TakeChainLocked(int number) {
  DescriptorRecord* record = Find(number);
  if (record == nullptr) return nullptr;
  return std::move(record->chain);
}

int CloseLocked(int number) {
  // link points at the pointer that leads to the current record, so removing the head and removing
  // a later record are the same assignment.
  for (DescriptorRecord** link = &g_descriptors; *link != nullptr; link = &(*link)->next) {
    if ((*link)->number == number) {
      DescriptorRecord* record = *link;
      *link = record->next;
      delete record;
      return 0;
    }
  }
  errno = EBADF;
  return -1;
}

}  // namespace inflate_internal

using namespace inflate_internal;

int OpenMemoryDescriptor(const uint8_t* buffer, int mode, int32_t length) {
  std::lock_guard lock(InflaterMutex());
  return OpenLocked(buffer, mode, length);
}

int32_t ReadMemoryDescriptor(int number, uint8_t* destination, int32_t length) {
  std::lock_guard lock(InflaterMutex());
  return ReadLocked(number, destination, length);
}

int32_t WriteMemoryDescriptor(int number, const uint8_t* bytes, int32_t length) {
  std::lock_guard lock(InflaterMutex());
  return WriteLocked(number, bytes, length);
}

// The lock covers only the lookup. The pointer is good for as long as the chain lives, which ends
// with the close unless the chain was taken first.
CMemoryChain* GetMemoryDescriptorChain(int number) {
  std::lock_guard lock(InflaterMutex());
  DescriptorRecord* record = Find(number);
  return record != nullptr ? record->chain.get() : nullptr;
}

std::unique_ptr<CMemoryChain> TakeMemoryDescriptorChain(int number) {
  std::lock_guard lock(InflaterMutex());
  return TakeChainLocked(number);
}

int CloseMemoryDescriptor(int number) {
  std::lock_guard lock(InflaterMutex());
  return CloseLocked(number);
}

int OpenMemoryDescriptorCount() {
  std::lock_guard lock(InflaterMutex());
  int count = 0;
  for (const DescriptorRecord* r = g_descriptors; r != nullptr; r = r->next) ++count;
  return count;
}

}  // namespace plenar
