#include "player/format/allocation_hook.h"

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

constinit thread_local CDecodeBudget* t_in_force = nullptr;

// The charged blocks, by address, in shards that each take their own lock. Storage comes
// from calloc: the table must not allocate through the operator new it serves.
struct Slot {
  void* block;
  CDecodeBudget* budget;
  uint64_t bytes;
};

struct alignas(64) Shard {
  std::mutex mutex;
  Slot* slots = nullptr;
  size_t mask = 0;  // capacity - 1; the capacity is a power of two
  size_t count = 0;
};

constexpr size_t kShardBits = 6;
constinit Shard g_shards[size_t{1} << kShardBits];
constinit std::atomic<uint64_t> g_charged{0};

uint64_t Hash(const void* block) {
  uint64_t h = (reinterpret_cast<uintptr_t>(block) >> 4) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 31);
}

Shard& ShardOf(uint64_t hash) { return g_shards[hash >> (64 - kShardBits)]; }

void Place(Shard& shard, const Slot& slot) {
  size_t i = Hash(slot.block) & shard.mask;
  while (shard.slots[i].block != nullptr) i = (i + 1) & shard.mask;
  shard.slots[i] = slot;
}

// Keeps the table at most half full. False when the larger table cannot be had.
bool MakeRoom(Shard& shard) {
  const size_t capacity = shard.slots ? shard.mask + 1 : 0;
  if ((shard.count + 1) * 2 <= capacity) return true;
  const size_t grown = capacity ? capacity * 2 : 256;
  auto* slots = static_cast<Slot*>(std::calloc(grown, sizeof(Slot)));
  if (slots == nullptr) return false;
  Slot* old = shard.slots;
  shard.slots = slots;
  shard.mask = grown - 1;
  for (size_t i = 0; i < capacity; ++i) {
    if (old[i].block != nullptr) Place(shard, old[i]);
  }
  std::free(old);
  return true;
}

bool Insert(void* block, CDecodeBudget* budget, uint64_t bytes) {
  Shard& shard = ShardOf(Hash(block));
  std::lock_guard lock(shard.mutex);
  if (!MakeRoom(shard)) return false;
  Place(shard, Slot{block, budget, bytes});
  ++shard.count;
  g_charged.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// Empties slot i, moving up the later slots of its run that would no longer be found.
void EraseAt(Shard& shard, size_t i) {
  size_t j = i;
  for (;;) {
    j = (j + 1) & shard.mask;
    if (shard.slots[j].block == nullptr) break;
    const size_t home = Hash(shard.slots[j].block) & shard.mask;
    // Slot j stays when its home lies cyclically in (i, j].
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (!stays) {
      shard.slots[i] = shard.slots[j];
      i = j;
    }
  }
  shard.slots[i] = Slot{};
  --shard.count;
  g_charged.fetch_sub(1, std::memory_order_relaxed);
}

// Gives back the charge of a block about to be freed, if it has one. Under the shard's
// lock, so that its budget cannot go meanwhile (ForgetBudget takes every lock).
void GiveBack(void* block) {
  const uint64_t hash = Hash(block);
  Shard& shard = ShardOf(hash);
  std::lock_guard lock(shard.mutex);
  if (shard.count == 0) return;
  for (size_t i = hash & shard.mask; shard.slots[i].block != nullptr; i = (i + 1) & shard.mask) {
    if (shard.slots[i].block == block) {
      shard.slots[i].budget->Release(shard.slots[i].bytes);
      EraseAt(shard, i);
      return;
    }
  }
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
  CDecodeBudget* budget = t_in_force;
  if (budget == nullptr) return RawAllocate(bytes, alignment, zeroed);
  if (!budget->ChargeBlock(bytes)) return nullptr;
  void* block = RawAllocate(bytes, alignment, zeroed);
  if (block != nullptr && Insert(block, budget, bytes)) return block;
  budget->Release(bytes);
  if (block != nullptr) (alignment == 0 && !zeroed ? kvx_raw_free : std::free)(block);
  return nullptr;
}

void Free(void* block, bool raw) noexcept {
  if (block == nullptr) return;
  if (g_charged.load(std::memory_order_relaxed) != 0) GiveBack(block);
  (raw ? kvx_raw_free : std::free)(block);
}

void* AllocateOrThrow(size_t bytes, size_t alignment) {
  for (;;) {
    if (void* block = Allocate(bytes, alignment, false)) return block;
    // A refusal by the budget is final: the handler could free nothing of the load's.
    const CDecodeBudget* budget = t_in_force;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr || (budget != nullptr && !budget->Admits(bytes))) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

CDecodeBudget* CDecodeBudget::InForce() { return t_in_force; }

CBudgetInForce::CBudgetInForce(CDecodeBudget* budget) : previous_(t_in_force) {
  t_in_force = budget;
}

CBudgetInForce::~CBudgetInForce() { t_in_force = previous_; }

void* AllocateBlock(size_t bytes, bool zeroed) noexcept { return Allocate(bytes, 0, zeroed); }

void FreeBlock(void* block) noexcept { Free(block, false); }

namespace allocation_hook {

uint64_t ChargedBlockCount() { return g_charged.load(std::memory_order_relaxed); }

void ForgetBudget(const CDecodeBudget* budget) {
  if (g_charged.load(std::memory_order_relaxed) == 0) return;
  for (Shard& shard : g_shards) {
    std::lock_guard lock(shard.mutex);
    if (shard.count == 0) continue;
    for (size_t i = 0; i <= shard.mask; ++i) {
      // Erasing may move a later slot into i: look at i again.
      while (shard.slots[i].block != nullptr && shard.slots[i].budget == budget) EraseAt(shard, i);
    }
  }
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
