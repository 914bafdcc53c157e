#include "player/format/allocation_hook.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "player/format/decode_budget.h"

extern "C" __attribute__((weak)) void* kvx_raw_allocate(size_t bytes) noexcept {
  return std::malloc(bytes);
}

extern "C" __attribute__((weak)) void kvx_raw_free(void* block) noexcept { std::free(block); }

namespace plenar {

namespace {

// The budget in force on the thread, and what the thread has counted to it and not yet
// added: operator new and delete count there, touching the budget's shared counter only
// once the count passes kAddEvery either way (and when the scope ends, or the budget is
// read). Another thread's load can thus overrun the allowance by kAddEvery at most.
struct ThreadCount {
  CDecodeBudget* budget = nullptr;
  int64_t delta = 0;  // bytes charged less bytes given back
  int64_t high = 0;   // the most delta has been since it was last added
};

constexpr int64_t kAddEvery = int64_t{64} << 10;
constinit thread_local ThreadCount t_count;

void AddCount(ThreadCount& count) {
  if (count.delta == 0 && count.high == 0) return;
  count.budget->AddCounted(count.delta, count.high);
  count.delta = 0;
  count.high = 0;
}

// Which budget a charged block belongs to is written beside its address in a map indexed
// by the address itself, one 32-bit mark per 16-byte granule (malloc's alignment, so no two
// live blocks share one): a free reads one mark near those of its neighbours instead of
// searching a table. The map is a page table of leaves, each covering 256 MiB of addresses,
// made on first use from mmap (it must not allocate through the operator new it serves) and
// kept for good; pages of a leaf that no charged block reaches are never touched. A block's
// bytes are malloc_usable_size at both ends, so the map holds no sizes.
constexpr unsigned kGranuleShift = 4;
constexpr unsigned kLeafShift = 28;
constexpr unsigned kAddressBits = 47;
constexpr size_t kLeafMarks = size_t{1} << (kLeafShift - kGranuleShift);
constinit std::atomic<uint32_t*> g_leaves[size_t{1} << (kAddressBits - kLeafShift)] = {};

// The mark's place for a block's address; null outside the map, or when the leaf is not made
// (make: made now, null when memory runs out).
uint32_t* MarkOf(const void* block, bool make) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(block);
  if (address >> kAddressBits) return nullptr;
  std::atomic<uint32_t*>& root = g_leaves[address >> kLeafShift];
  uint32_t* leaf = root.load(std::memory_order_acquire);
  if (leaf == nullptr) {
    if (!make) return nullptr;
    const size_t size = kLeafMarks * sizeof(uint32_t);
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    if (root.compare_exchange_strong(leaf, static_cast<uint32_t*>(mapped),
                                     std::memory_order_acq_rel)) {
      leaf = static_cast<uint32_t*>(mapped);
    } else {
      munmap(mapped, size);
    }
  }
  return leaf + ((address >> kGranuleShift) & (kLeafMarks - 1));
}

// A mark names a slot and the slot's generation: a slot stands for one budget from its first
// charged block until the budget goes, and is then free for the next, one generation on. A
// mark whose generation is not its slot's is stale and gives back to nothing, so that a
// block kept past its load, or freed by another allocator of the process (a shared library's
// own operator delete) and its address since reused, never reaches a later budget, and no
// mark left behind keeps a slot from being reused. Every slot is taken once before any is
// taken again, and then the one free longest, so that a mark's generation comes round again
// only after some 2^32 budgets (2^20 generations of 4095 slots). Without a free slot
// (thousands of budgets alive at once) a budget's blocks stay charged until it goes: it
// refuses early, never late.
constexpr unsigned kSlotBits = 12;
constexpr uint32_t kSlots = uint32_t{1} << kSlotBits;
constexpr uint32_t kSlotMask = kSlots - 1;
constexpr uint32_t kNoMark = 0;  // slot 0 is no budget's: no mark is 0
// What a budget without a slot keeps as its mark: slot 0's, never written in the map.
constexpr uint32_t kUnmarked = kSlots;

struct alignas(64) Slot {
  std::mutex mutex;
  std::atomic<uint32_t> mark{kNoMark};  // the budget's, written under the mutex; none once gone
  CDecodeBudget* budget = nullptr;      // under the mutex
};

constinit Slot g_slots[kSlots];
constinit std::mutex g_slot_mutex;
// The free slots, oldest first.
constinit uint16_t g_free_slots[kSlots] = {};
constinit uint32_t g_free_first = 0;
constinit uint32_t g_free_count = 0;
constinit uint32_t g_never_taken = 1;
constinit uint32_t g_generations[kSlots] = {};
// Slots taken now: while none is, no free looks at the map.
constinit std::atomic<uint32_t> g_slots_taken{0};

uint32_t MarkFor(CDecodeBudget* budget) {
  const uint32_t known = budget->hook_mark().load(std::memory_order_acquire);
  if (known != kNoMark) return known;
  std::lock_guard lock(g_slot_mutex);
  const uint32_t again = budget->hook_mark().load(std::memory_order_relaxed);
  if (again != kNoMark) return again;
  uint32_t slot = 0;
  if (g_never_taken < kSlots) {
    slot = g_never_taken++;
  } else if (g_free_count > 0) {
    slot = g_free_slots[g_free_first];
    g_free_first = (g_free_first + 1) % kSlots;
    --g_free_count;
  } else {
    budget->hook_mark().store(kUnmarked, std::memory_order_release);
    return kUnmarked;
  }
  const uint32_t mark = (++g_generations[slot] << kSlotBits) | slot;
  {
    std::lock_guard slot_lock(g_slots[slot].mutex);
    g_slots[slot].budget = budget;
    g_slots[slot].mark.store(mark, std::memory_order_relaxed);
  }
  g_slots_taken.fetch_add(1, std::memory_order_relaxed);
  budget->hook_mark().store(mark, std::memory_order_release);
  return mark;
}

// A block marked `mark` is being freed: its bytes go back to its budget if the mark is still
// the budget's.
void Settle(uint32_t mark, const void* block) {
  ThreadCount& count = t_count;
  const auto bytes = static_cast<int64_t>(malloc_usable_size(const_cast<void*>(block)));
  if (count.budget != nullptr &&
      count.budget->hook_mark().load(std::memory_order_relaxed) == mark) {
    // The budget in force here cannot go meanwhile: no lock.
    count.delta -= bytes;
    if (count.delta < -kAddEvery) AddCount(count);
    return;
  }
  Slot& slot = g_slots[mark & kSlotMask];
  if (slot.mark.load(std::memory_order_relaxed) != mark) return;
  // Under the lock, so that the budget cannot go meanwhile.
  std::lock_guard lock(slot.mutex);
  if (slot.mark.load(std::memory_order_relaxed) == mark)
    slot.budget->Release(static_cast<uint64_t>(bytes));
}

// Marks a block just charged to the budget, over any stale mark left at its address by a
// block freed elsewhere. Unmarked (charged until the budget goes) when the budget has no
// slot or the map no room.
void Mark(void* block, CDecodeBudget* budget) {
  const uint32_t mark = MarkFor(budget);
  if (mark == kUnmarked) return;
  uint32_t* place = MarkOf(block, true);
  if (place == nullptr) return;
  __atomic_store_n(place, mark, __ATOMIC_RELAXED);
}

// Gives back the charge of a block about to be freed, if it has one.
void GiveBack(void* block) {
  uint32_t* place = MarkOf(block, false);
  if (place == nullptr) return;
  const uint32_t mark = __atomic_load_n(place, __ATOMIC_RELAXED);
  if (mark == kNoMark) return;
  __atomic_store_n(place, kNoMark, __ATOMIC_RELAXED);
  Settle(mark, block);
}

void* RawAllocate(size_t bytes, size_t alignment, bool zeroed) noexcept {
  if (bytes == 0) bytes = 1;
  if (alignment == 0) return zeroed ? std::calloc(1, bytes) : kvx_raw_allocate(bytes);
  void* block = nullptr;
  if (posix_memalign(&block, alignment < sizeof(void*) ? sizeof(void*) : alignment, bytes) != 0)
    return nullptr;
  return block;
}

// Null when the budget in force refuses the bytes or memory runs out.
void* Allocate(size_t bytes, size_t alignment, bool zeroed) noexcept {
  ThreadCount& count = t_count;
  CDecodeBudget* budget = count.budget;
  if (budget == nullptr) return RawAllocate(bytes, alignment, zeroed);
  if (!budget->AdmitsBlock(bytes, count.delta)) return nullptr;
  void* block = RawAllocate(bytes, alignment, zeroed);
  if (block == nullptr) return nullptr;
  count.delta += static_cast<int64_t>(malloc_usable_size(block));
  count.high = std::max(count.high, count.delta);
  if (count.delta > kAddEvery) AddCount(count);
  Mark(block, budget);
  return block;
}

void Free(void* block, bool raw) noexcept {
  if (block == nullptr) return;
  if (g_slots_taken.load(std::memory_order_relaxed) != 0) GiveBack(block);
  (raw ? kvx_raw_free : std::free)(block);
}

// Unused where the sanitizer's runtime keeps operator new for itself (below).
[[maybe_unused]] void* AllocateOrThrow(size_t bytes, size_t alignment) {
  for (;;) {
    if (void* block = Allocate(bytes, alignment, false)) return block;
    // A refusal by the budget is final: the handler could free nothing of the load's.
    const CDecodeBudget* budget = t_count.budget;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr || (budget != nullptr && !budget->Admits(bytes))) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

CDecodeBudget* CDecodeBudget::InForce() { return t_count.budget; }

CBudgetInForce::CBudgetInForce(CDecodeBudget* budget) : previous_(t_count.budget) {
  AddCount(t_count);
  t_count.budget = budget;
}

CBudgetInForce::~CBudgetInForce() {
  AddCount(t_count);
  t_count.budget = previous_;
}

void* AllocateBlock(size_t bytes, bool zeroed) noexcept { return Allocate(bytes, 0, zeroed); }

void FreeBlock(void* block) noexcept { Free(block, false); }

namespace allocation_hook {

uint32_t BudgetsLookedFor() { return g_slots_taken.load(std::memory_order_relaxed); }

void AddThreadCount(const CDecodeBudget* budget) {
  if (t_count.budget == budget) AddCount(t_count);
}

void ForgetBudget(CDecodeBudget* budget) {
  const uint32_t mark = budget->hook_mark().load(std::memory_order_acquire);
  if (mark == kNoMark || mark == kUnmarked) return;
  const uint32_t slot = mark & kSlotMask;
  {
    // Waits for a give-back to it under way on another thread.
    std::lock_guard lock(g_slots[slot].mutex);
    g_slots[slot].mark.store(kNoMark, std::memory_order_relaxed);
    g_slots[slot].budget = nullptr;
  }
  std::lock_guard lock(g_slot_mutex);
  g_free_slots[(g_free_first + g_free_count) % kSlots] = static_cast<uint16_t>(slot);
  ++g_free_count;
  g_slots_taken.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace allocation_hook

}  // namespace plenar

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KVX_RUNTIME_OWNS_NEW 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KVX_RUNTIME_OWNS_NEW 1
#endif

// ThreadSanitizer's runtime defines every form of operator new for itself, for good (they
// cannot be replaced): there the hook stands aside, and only AllocateBlock charges.
#ifndef KVX_RUNTIME_OWNS_NEW

namespace {

using plenar::Allocate;
using plenar::AllocateOrThrow;
using plenar::Free;

constexpr size_t Aligned(std::align_val_t alignment) { return static_cast<size_t>(alignment); }

}  // namespace

// Every form, so that no form of another allocator (a sanitizer's) joins the program.
void* operator new(size_t n) { return AllocateOrThrow(n, 0); }
void* operator new[](size_t n) { return AllocateOrThrow(n, 0); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0, false); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0, false); }
void* operator new(size_t n, std::align_val_t a) { return AllocateOrThrow(n, Aligned(a)); }
void* operator new[](size_t n, std::align_val_t a) { return AllocateOrThrow(n, Aligned(a)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, Aligned(a), false);
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, Aligned(a), false);
}
void operator delete(void* p) noexcept { Free(p, true); }
void operator delete[](void* p) noexcept { Free(p, true); }
void operator delete(void* p, size_t) noexcept { Free(p, true); }
void operator delete[](void* p, size_t) noexcept { Free(p, true); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p, true); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p, true); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p, false); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p, false); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Free(p, false); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Free(p, false); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p, false); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Free(p, false);
}

#endif  // KVX_RUNTIME_OWNS_NEW
