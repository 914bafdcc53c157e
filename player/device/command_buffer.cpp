/*
 * Collects primitives in a doubly linked list for each buffer, taking records and data words from
 * pools that grow by blocks. NewPrimitives hands out a chain, Submit appends it to the list, Sort
 * orders the list by depth and SortAndMerge gathers all lists in the first buffer. Merging moves
 * links, not memory: the records still belong to the buffers that made them, so none of those may
 * be reset or destroyed while the merged list is in use.
 */
#include "player/device/command_buffer.h"

#include <new>

namespace plenar {
namespace {

// Rounded up to whole 32-bit words: 41 bytes would take 11.
constexpr size_t kStateWords = (sizeof(CRenderState) + 3) / 4;
static_assert(alignof(CRenderState) <= 8 && __STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 8);

}  // namespace

CCommandBuffer::CCommandBuffer(int sort_mode) : sort_mode_(sort_mode) {
  // front_ and back_ are sentinels that point at each other when the list is empty, so appending
  // needs no special case.
  front_.next = &back_;
  back_.prev = &front_;
}

CCommandBuffer::~CCommandBuffer() = default;

bool CCommandBuffer::AddPrimitiveBlock(size_t count) {
  const size_t size = count + kSpareRecords;
  std::unique_ptr<CPrimitive[]> records(new (std::nothrow) CPrimitive[size]);
  if (!records) return false;
  primitive_blocks_.push_back({std::move(records), 0, size});
  return true;
}

CPrimitive* CCommandBuffer::NewPrimitives(size_t count) {
  if (count == 0) return nullptr;
  if (primitive_blocks_.empty() && !AddPrimitiveBlock(count)) return nullptr;
  CPrimitive* first = nullptr;
  CPrimitive* last = nullptr;
  const auto take = [&](PrimitiveBlock& block, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      CPrimitive* record = &block.records[block.cursor++];
      *record = CPrimitive{nullptr, last, nullptr, nullptr};
      if (last) {
        last->next = record;
      } else {
        first = record;
      }
      last = record;
    }
    block.remaining -= n;
  };
  PrimitiveBlock* current = &primitive_blocks_.back();
  if (current->remaining > count) {
    take(*current, count);
  } else {
    // Equal or fewer left: all of them, then a block for the missing number.
    const size_t missing = count - current->remaining;
    take(*current, current->remaining);
    if (!AddPrimitiveBlock(missing)) {
      // The records already taken stay unused in the pool.
      return nullptr;
    }
    // Adding a block may have moved the entries of primitive_blocks_, so current can no longer be
    // used; the records themselves stay put. With 5 wanted and 3 left, 3 come from the old block
    // and 2 from the new one.
    take(primitive_blocks_.back(), missing);
  }
  // The chain's first record points back to its last until Submit overwrites that link.
  first->prev = last;
  return first;
}

CPrimitive* CCommandBuffer::Submit(CPrimitive* chain) {
  if (!chain) return nullptr;
  CPrimitive* last = chain;
  while (last->next) last = last->next;
  CPrimitive* tail = back_.prev;
  tail->next = chain;
  chain->prev = tail;
  last->next = &back_;
  back_.prev = last;
  return chain;
}

bool CCommandBuffer::AddArenaBlock(size_t words) {
  const size_t size = words + kSpareWords;
  std::unique_ptr<std::byte[]> data(new (std::nothrow) std::byte[size * sizeof(uint32_t)]);
  if (!data) return false;
  arena_blocks_.push_back({std::move(data), 0, size});
  return true;
}

uint32_t* CCommandBuffer::AllocWords(size_t n) {
  // Words must be contiguous, so unlike records a request is never split; what is left of a block
  // that is too small goes unused.
  if (arena_blocks_.empty() || arena_blocks_.back().remaining < n) {
    if (!AddArenaBlock(n)) return nullptr;
  }
  ArenaBlock& block = arena_blocks_.back();
  uint32_t* words = reinterpret_cast<uint32_t*>(block.data.get()) + block.cursor;
  block.cursor += n;
  block.remaining -= n;
  return words;
}

CRenderState* CCommandBuffer::AllocRenderState() {
  // An odd cursor is padded by one word so that the record's pointers are aligned.
  const bool pad = !arena_blocks_.empty() && (arena_blocks_.back().cursor & 1) != 0;
  uint32_t* words = AllocWords(kStateWords + (pad ? 1 : 0));
  if (!words) return nullptr;
  // With the cursor at 5, the words start 4 bytes past an 8-byte boundary and the record moves to
  // word 6. If a new block was opened instead, its start is already aligned and the padding word
  // is left at the end.
  if ((reinterpret_cast<uintptr_t>(words) & 7) != 0) ++words;
  auto* state = new (words) CRenderState;
  state->Reset();
  return state;
}

size_t CCommandBuffer::Count() const {
  size_t count = 0;
  for (const CPrimitive* p = First(); p != End(); p = p->next) ++count;
  return count;
}

size_t CCommandBuffer::ArenaWordsLeft() const {
  return arena_blocks_.empty() ? 0 : arena_blocks_.back().remaining;
}

size_t CCommandBuffer::RecordsLeft() const {
  return primitive_blocks_.empty() ? 0 : primitive_blocks_.back().remaining;
}

// One stable pass over 8 bits of the key: records with the same digit keep their order, which lets
// a later pass build on an earlier one.
template <typename Key>
void CCommandBuffer::RadixPass(Key key, int shift, bool descending) {
  for (int b = 0; b < 256; ++b) buckets_[b] = {nullptr, nullptr};
  for (CPrimitive* p = front_.next; p != &back_;) {
    CPrimitive* next = p->next;
    unsigned digit = (key(p) >> shift) & 0xFF;
    // The digit is mirrored rather than the buckets read backwards, so equal keys keep their order
    // here too.
    if (descending) digit = 255 - digit;
    Bucket& bucket = buckets_[digit];
    p->next = nullptr;
    if (bucket.tail) {
      bucket.tail->next = p;
    } else {
      bucket.head = p;
    }
    bucket.tail = p;
    p = next;
  }
  CPrimitive* tail = &front_;
  for (int b = 0; b < 256; ++b) {
    for (CPrimitive* p = buckets_[b].head; p; p = p->next) {
      tail->next = p;
      p->prev = tail;
      tail = p;
    }
  }
  tail->next = &back_;
  back_.prev = tail;
}

void CCommandBuffer::Sort() {
  const int mode = sort_mode_ & 3;
  // Other modes, and a failed bucket allocation below, leave the records in the order of
  // submission.
  if (IsEmpty() || (mode != kSortBackToFront && mode != kSortFrontToBack)) return;
  if (!buckets_) {
    buckets_.reset(new (std::nothrow) Bucket[256]);
    if (!buckets_) return;
  }
  if (mode == kSortBackToFront) {
    // Reciprocal depths are positive, so their bit patterns order as their values.
    const auto key = [](const CPrimitive* p) {
      const float sum =
          p->GetFloat(0, kVertexRhw) + p->GetFloat(1, kVertexRhw) + p->GetFloat(2, kVertexRhw);
      return FloatToWord(sum);
    };
    // Only the upper 16 bits are sorted, low byte first. A sum of 1.5 is 0x3FC00000, so it goes by
    // 0xC0 and then by 0x3F. Small reciprocals are far away, so ascending order puts the farthest
    // first.
    RadixPass(key, 16, false);
    RadixPass(key, 24, false);
  } else {
    // This direction looks at the first vertex alone, and descending order puts the largest
    // reciprocal depth, the nearest, first.
    const auto key = [](const CPrimitive* p) { return p->Vertex(0)[kVertexRhw]; };
    RadixPass(key, 16, true);
    RadixPass(key, 24, true);
  }
}

void CCommandBuffer::TakeAll(CCommandBuffer& other) {
  if (&other == this || other.IsEmpty()) return;
  // Splices the whole list on in constant time and leaves the other buffer empty, though still
  // holding its pools.
  CPrimitive* first = other.front_.next;
  CPrimitive* last = other.back_.prev;
  CPrimitive* tail = back_.prev;
  tail->next = first;
  first->prev = tail;
  last->next = &back_;
  back_.prev = last;
  other.front_.next = &other.back_;
  other.back_.prev = &other.front_;
}

void CCommandBuffer::Reset() {
  front_.next = &back_;
  back_.prev = &front_;
  // Frees the memory behind every record and word handed out, so pointers to them end here.
  primitive_blocks_.clear();
  arena_blocks_.clear();
  buckets_.reset();
}

CCommandBuffer* CCommandBufferList::NewBuffer(int sort_mode) {
  std::unique_ptr<CCommandBuffer> buffer(new (std::nothrow) CCommandBuffer(sort_mode));
  if (!buffer) return nullptr;
  buffers_.push_back(std::move(buffer));
  // The list keeps ownership, and the pointer stays valid as buffers_ grows because each buffer is
  // allocated separately.
  return buffers_.back().get();
}

CCommandBuffer* CCommandBufferList::SortAndMerge() {
  if (buffers_.empty()) return nullptr;
  for (auto& buffer : buffers_) buffer->Sort();
  CCommandBuffer* first = buffers_.front().get();
  // Lists are joined in the order the buffers were created, not interleaved by depth, so sorting
  // holds only within each buffer's run.
  for (size_t i = 1; i < buffers_.size(); ++i) first->TakeAll(*buffers_[i]);
  return first;
}

}  // namespace plenar
