#include "player/format/allocation_hook.h"

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "player/format/decode_budget.h"

extern "C" __attribute__((weak)) void* kvx_raw_allocate(size_t bytes) noexcept {
  return std::malloc(bytes);
}

extern "C" __attribute__((weak)) void kvx_raw_free(void* block) noexcept { std::free(block); }

namespace plenar {

namespace {

// The budget in force on the thread, and what the thread has counted to it and not yet
// added: operator new and delete count there, touching the budget's shared counter only
// when the thread asks for room or its frees pass kAddEvery (and when the scope ends, or
// the budget is read). A thread asks the budget for room once per kAddEvery it charges, not
// per block, so another thread's load can overrun the allowance by about kAddEvery each.
//
// Initial-exec: operator new reads it on every call, and in a shared library the general
// model would call __tls_get_addr each time. The library's static TLS share holds it.
//
// A load makes and frees many small blocks in turn. Those it frees on its own thread are
// kept there, still charged and marked, for its next blocks of their size (`kept`, by what
// malloc holds for them: 24, 40, 56, ... bytes, each list linked through the blocks' first
// word): such a pair costs a push and a pop instead of malloc, free and two changes of the
// map. They are given back and freed when the budget in force changes, when the budget is
// read, and before the budget refuses a block, so that keeping them changes no count that
// can be seen and refuses nothing the budget would admit. At most kKeptPerClass a size.
constexpr unsigned kKeptClasses = 12;
constexpr uint8_t kKeptPerClass = 32;
constexpr int64_t kKeptLeast = 24;
constexpr int64_t kKeptMost = kKeptLeast + 16 * (kKeptClasses - 1);

struct KeptBlocks {
  uint8_t count[kKeptClasses];
  void* first[kKeptClasses];
};

struct ThreadCount {
  platform::base::DecodeBudget* budget = nullptr;
  int64_t delta = 0;  // bytes charged less bytes given back
  // The most delta has been since it was last added, once it has come down: delta grows
  // only with blocks charged, so its highest is noted before each give-back, not per block.
  int64_t high = 0;
  int64_t room = 0;   // bytes the thread may still charge before asking the budget again
  uint32_t mark = 0;  // the budget's mark, once this thread has asked for it
  // The kept blocks, from the first kept until they are given back. Not here themselves:
  // the static TLS a library opened at run time may take is small and shared with every
  // other such library's (a player's library opened by its host would no longer load).
  KeptBlocks* kept = nullptr;
};

constexpr int64_t kAddEvery = int64_t{64} << 10;
__attribute__((tls_model("initial-exec"))) constinit thread_local ThreadCount t_count;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KVX_MALLOC_IS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVX_MALLOC_IS_SANITIZER 1
#endif

// A sanitizer must see every free, to catch a use after it: no block is kept there.
#ifdef KVX_MALLOC_IS_SANITIZER
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif

// Whether malloc keeps its chunks as glibc does: the chunk's size in the word before the
// block, its low bits flags (2: mapped on its own, which takes one more word). Then what
// malloc holds for a block is read there, as malloc_usable_size itself reads it, without a
// call. Only when malloc is the C library's own (another allocator, a sanitizer's or one
// preloaded, may start a block at the first byte of a mapping, or count the word before it
// as another block's), then checked once at start-up on blocks of every kind; until then,
// and otherwise, the call.
inline size_t ChunkWord(const void* block) {
  return *reinterpret_cast<const size_t*>(reinterpret_cast<uintptr_t>(block) - sizeof(size_t));
}

[[maybe_unused]] bool MallocIsTheCLibrarys() {
  Dl_info malloc_from{};
  Dl_info free_from{};
  Dl_info libc_from{};
  if (dladdr(dlsym(RTLD_DEFAULT, "malloc"), &malloc_from) == 0 ||
      dladdr(dlsym(RTLD_DEFAULT, "free"), &free_from) == 0 ||
      dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &libc_from) == 0)
    return false;
  return malloc_from.dli_fbase == libc_from.dli_fbase &&
         free_from.dli_fbase == libc_from.dli_fbase;
}

bool ChunksAsGlibc() {
#ifdef KVX_MALLOC_IS_SANITIZER
  return false;
#else
  if (!MallocIsTheCLibrarys()) return false;
  for (const size_t bytes : {size_t{1}, size_t{24}, size_t{25}, size_t{1000}, size_t{1} << 20}) {
    void* block = std::malloc(bytes);
    if (block == nullptr) return false;
    const size_t word = ChunkWord(block);
    const size_t read = (word & ~size_t{7}) - ((word & 2) != 0 ? 16 : 8);
    const bool same = read == malloc_usable_size(block);
    std::free(block);
    if (!same) return false;
  }
  return true;
#endif
}

const bool g_chunks_as_glibc = ChunksAsGlibc();

// What malloc holds for a block.
inline int64_t Usable(void* block) {
  if (!g_chunks_as_glibc) [[unlikely]]
    return static_cast<int64_t>(malloc_usable_size(block));
  const size_t word = ChunkWord(block);
  return static_cast<int64_t>((word & ~size_t{7}) - 8 - ((word & 2) << 2));
}

// Adds the thread's count to its budget. The room, which frees grow, is cut back to one
// share: the room and the count not yet added together never pass kAddEvery (but for one
// block's rounding), so that the short path of operator new needs no test of the count.
__attribute__((noinline)) void AddCount(ThreadCount& count) {
  count.room = std::min(count.room, kAddEvery);
  count.high = std::max(count.high, count.delta);
  if (count.delta == 0 && count.high == 0) return;
  count.budget->AddCounted(count.delta, count.high);
  count.delta = 0;
  count.high = 0;
}

// Gives back a block's bytes on the thread, its count's highest noted first.
inline void UncountBlock(ThreadCount& count, int64_t usable) {
  if (count.delta > count.high) count.high = count.delta;
  count.delta -= usable;
  count.room += usable;
}

// Which budget a charged block belongs to is written beside its address in a map indexed
// by the address itself, one 32-bit mark per 32-byte granule: malloc's smallest chunk is 32
// bytes on a 64-bit system, so no two live blocks start in one granule. A free reads one
// mark near those of its neighbours instead of searching a table. The map is a page table
// of leaves, each covering 256 MiB of addresses, made on first use from mmap (it must not
// allocate through the operator new it serves) and kept for good; pages of a leaf that no
// charged block reaches are never touched. A block's bytes are malloc_usable_size at both
// ends, so the map holds no sizes.
//
// The map costs memory where a load's blocks lie (an eighth of their bytes when they are
// small and dense): the first budget to mark into a page of it is charged the page (its
// allowance holds the page beside its blocks, which alone are its use), and when the last
// budget goes every page written is given back to the system, none of its marks being
// anyone's then.
constexpr unsigned kGranuleShift = 5;
constexpr unsigned kLeafShift = 28;
constexpr unsigned kAddressBits = 47;
constexpr size_t kLeafMarks = size_t{1} << (kLeafShift - kGranuleShift);
constexpr size_t kMapPage = 4096;
constexpr size_t kMarksPerPage = kMapPage / sizeof(uint32_t);
constexpr size_t kLeafPages = kLeafMarks / kMarksPerPage;
constexpr size_t kLeaves = size_t{1} << (kAddressBits - kLeafShift);
// A leaf: its marks, then a byte per page of them (1 once written since the map was last
// given back), then how many of those are set.
struct Leaf {
  uint32_t marks[kLeafMarks];
  uint8_t written[kLeafPages];
  std::atomic<uint32_t> pages_written;
};
constinit std::atomic<Leaf*> g_leaves[kLeaves] = {};
// The leaves made, in order, for giving the map back without a walk over all of them.
constinit std::atomic<uint32_t> g_made[kLeaves] = {};
constinit std::atomic<uint32_t> g_made_count{0};

// The leaf for an address; null outside the map or when it is not made.
inline Leaf* LeafAt(uintptr_t address) {
  if (address >> kAddressBits) return nullptr;
  return g_leaves[address >> kLeafShift].load(std::memory_order_acquire);
}

// The leaf for an address, made now when it is not; null outside the map or when memory
// runs out.
__attribute__((noinline)) Leaf* MakeLeaf(uintptr_t address) {
  if (address >> kAddressBits) return nullptr;
  std::atomic<Leaf*>& root = g_leaves[address >> kLeafShift];
  Leaf* leaf = root.load(std::memory_order_acquire);
  if (leaf != nullptr) return leaf;
  void* mapped = mmap(nullptr, sizeof(Leaf), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  if (root.compare_exchange_strong(leaf, static_cast<Leaf*>(mapped), std::memory_order_acq_rel)) {
    leaf = static_cast<Leaf*>(mapped);
    const uint32_t at = g_made_count.fetch_add(1, std::memory_order_relaxed);
    g_made[at].store(static_cast<uint32_t>(address >> kLeafShift), std::memory_order_release);
  } else {
    munmap(mapped, sizeof(Leaf));
  }
  return leaf;
}

size_t MarkIndex(uintptr_t address) { return (address >> kGranuleShift) & (kLeafMarks - 1); }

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

// A slot's budget cannot go while a give-back to it is under way: a give-back counts itself
// in `settling` before it reads the mark, and a budget that goes clears the mark before it
// waits for `settling` to come to nothing (both in one total order), so that one of the two
// sees the other. No lock is taken for a give-back.
struct alignas(64) Slot {
  std::atomic<uint32_t> mark{kNoMark};  // the budget's; none once gone
  std::atomic<platform::base::DecodeBudget*> budget{nullptr};
  std::atomic<uint32_t> settling{0};   // give-backs to the slot's budget under way
  std::atomic<uint64_t> map_bytes{0};  // pages of the map charged to the budget
};

constinit Slot g_slots[kSlots];
constinit std::mutex g_slot_mutex;
// The free slots, oldest first.
constinit uint16_t g_free_slots[kSlots] = {};
constinit uint32_t g_free_first = 0;
constinit uint32_t g_free_count = 0;
constinit uint32_t g_never_taken = 1;
constinit uint32_t g_generations[kSlots] = {};
// Slots taken now: while none is, no free looks at the map. Changed under g_slot_mutex.
constinit std::atomic<uint32_t> g_slots_taken{0};

uint32_t MarkFor(platform::base::DecodeBudget* budget) {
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
  g_slots[slot].budget.store(budget, std::memory_order_relaxed);
  g_slots[slot].map_bytes.store(0, std::memory_order_relaxed);
  g_slots[slot].mark.store(mark, std::memory_order_release);
  g_slots_taken.fetch_add(1, std::memory_order_relaxed);
  budget->hook_mark().store(mark, std::memory_order_release);
  return mark;
}

// Gives every page of the map written since the last time back to the system. Requires
// g_slot_mutex with no slot taken: no mark is anyone's, and none is written until a slot
// is taken again. A free on another thread may still clear a mark meanwhile; the page it
// writes is simply made again.
void GiveBackMap() {
  const uint32_t made = g_made_count.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < made; ++i) {
    const uint32_t index = g_made[i].load(std::memory_order_acquire);
    Leaf* leaf = g_leaves[index].load(std::memory_order_acquire);
    if (leaf == nullptr || leaf->pages_written.load(std::memory_order_relaxed) == 0) continue;
    // One call over the marks: pages never written cost it nothing but the walk.
    madvise(leaf->marks, sizeof leaf->marks, MADV_DONTNEED);
    std::memset(leaf->written, 0, sizeof leaf->written);
    leaf->pages_written.store(0, std::memory_order_relaxed);
  }
}

// A block marked `mark`, of `bytes`, is being freed and its budget is not this thread's in
// force: its bytes go back to its budget if the mark is still the budget's.
__attribute__((noinline)) void SettleElsewhere(uint32_t mark, int64_t bytes) {
  Slot& slot = g_slots[mark & kSlotMask];
  if (slot.mark.load(std::memory_order_relaxed) != mark) return;
  slot.settling.fetch_add(1, std::memory_order_seq_cst);
  if (slot.mark.load(std::memory_order_seq_cst) == mark)
    slot.budget.load(std::memory_order_acquire)->Release(static_cast<uint64_t>(bytes));
  slot.settling.fetch_sub(1, std::memory_order_release);
}

// A block marked `mark` is being freed: its bytes go back to its budget if the mark is still
// the budget's.
inline void Settle(uint32_t mark, int64_t bytes) {
  ThreadCount& count = t_count;
  // A thread without a budget in force holds no mark, and no mark in the map is 0.
  if (count.mark == mark) [[likely]] {
    // The budget in force here cannot go meanwhile: no lock.
    UncountBlock(count, bytes);
    if (count.delta < -kAddEvery) [[unlikely]]
      AddCount(count);
    return;
  }
  SettleElsewhere(mark, bytes);
}

// Keeps a block of the budget in force being freed on its thread, when there is room for
// one more of its size: it stays charged and marked.
inline bool KeepBlock(uint32_t mark, int64_t bytes, void* block) {
  ThreadCount& count = t_count;
  if (count.mark != mark || bytes < kKeptLeast || bytes > kKeptMost) return false;
  const auto size = static_cast<size_t>(bytes - kKeptLeast) >> 4;
  if (count.kept == nullptr) {
    count.kept = static_cast<KeptBlocks*>(kvx_raw_allocate(sizeof(KeptBlocks)));
    if (count.kept == nullptr) return false;
    std::memset(count.kept, 0, sizeof(KeptBlocks));
  }
  KeptBlocks& kept = *count.kept;
  if (kept.count[size] == kKeptPerClass) return false;
  *static_cast<void**>(block) = kept.first[size];
  kept.first[size] = block;
  ++kept.count[size];
  return true;
}

// A kept block that holds `bytes`, or null.
inline void* TakeKept(ThreadCount& count, size_t bytes) {
  const size_t size = (std::max(bytes, static_cast<size_t>(kKeptLeast)) - 9) >> 4;
  if (count.kept == nullptr) return nullptr;
  KeptBlocks& kept = *count.kept;
  void* block = kept.first[size];
  if (block != nullptr) {
    kept.first[size] = *static_cast<void**>(block);
    --kept.count[size];
  }
  return block;
}

// Gives back and frees the thread's kept blocks. False when there were none.
__attribute__((noinline)) bool GiveBackKept(ThreadCount& count) {
  if (count.kept == nullptr) return false;
  bool any = false;
  KeptBlocks& kept = *count.kept;
  for (unsigned size = 0; size < kKeptClasses; ++size) {
    while (void* block = kept.first[size]) {
      kept.first[size] = *static_cast<void**>(block);
      const auto address = reinterpret_cast<uintptr_t>(block);
      // A kept block was found by its mark: its leaf is made.
      __atomic_store_n(&LeafAt(address)->marks[MarkIndex(address)], kNoMark, __ATOMIC_RELAXED);
      UncountBlock(count, Usable(block));
      kvx_raw_free(block);
      any = true;
    }
    kept.count[size] = 0;
  }
  kvx_raw_free(count.kept);
  count.kept = nullptr;
  return any;
}

// Mark's work when the thread has no mark yet, the leaf is not made or the page is new.
__attribute__((noinline)) void MarkSlowly(ThreadCount& count, void* block) {
  uint32_t mark = count.mark;
  if (mark == kNoMark) mark = count.mark = MarkFor(count.budget);
  if (mark == kUnmarked) return;
  const auto address = reinterpret_cast<uintptr_t>(block);
  Leaf* leaf = LeafAt(address);
  if (leaf == nullptr && (leaf = MakeLeaf(address)) == nullptr) return;
  const size_t index = MarkIndex(address);
  __atomic_store_n(&leaf->marks[index], mark, __ATOMIC_RELAXED);
  uint8_t& written = leaf->written[index / kMarksPerPage];
  if (__atomic_exchange_n(&written, uint8_t{1}, __ATOMIC_RELAXED) != 0) return;
  leaf->pages_written.fetch_add(1, std::memory_order_relaxed);
  g_slots[mark & kSlotMask].map_bytes.fetch_add(kMapPage, std::memory_order_relaxed);
  count.room -= kMapPage;
}

// Marks a block just charged to the budget in force, over any stale mark left at its address
// by a block freed elsewhere; the first mark in a page of the map charges the page. Unmarked
// (charged until the budget goes) when the budget has no slot or the map no room.
inline void Mark(ThreadCount& count, void* block) {
  const uint32_t mark = count.mark;
  const auto address = reinterpret_cast<uintptr_t>(block);
  Leaf* leaf = LeafAt(address);
  const size_t index = MarkIndex(address);
  if (mark == kNoMark || mark == kUnmarked || leaf == nullptr ||
      __atomic_load_n(&leaf->written[index / kMarksPerPage], __ATOMIC_RELAXED) == 0) [[unlikely]]
    return MarkSlowly(count, block);
  __atomic_store_n(&leaf->marks[index], mark, __ATOMIC_RELAXED);
}

// Mark for a thread that holds a slot's mark (any room it has was granted with one): only the
// map's leaf and page are looked at.
inline void MarkWithSlot(ThreadCount& count, void* block) {
  const auto address = reinterpret_cast<uintptr_t>(block);
  Leaf* leaf = LeafAt(address);
  const size_t index = MarkIndex(address);
  if (leaf == nullptr ||
      __atomic_load_n(&leaf->written[index / kMarksPerPage], __ATOMIC_RELAXED) == 0) [[unlikely]]
    return MarkSlowly(count, block);
  __atomic_store_n(&leaf->marks[index], count.mark, __ATOMIC_RELAXED);
}

void* RawAllocate(size_t bytes, size_t alignment, bool zeroed) noexcept {
  if (bytes == 0) bytes = 1;
  if (alignment == 0) return zeroed ? std::calloc(1, bytes) : kvx_raw_allocate(bytes);
  void* block = nullptr;
  if (posix_memalign(&block, alignment < sizeof(void*) ? sizeof(void*) : alignment, bytes) != 0)
    return nullptr;
  return block;
}

// The thread's room is spent: adds its count and asks the budget for the next share, or for
// this block alone when less is left, the pages of the map it holds counted beside its
// blocks. False when the budget refuses the block.
bool Refill(ThreadCount& count, size_t bytes) {
  AddCount(count);
  if (count.mark == kNoMark) count.mark = MarkFor(count.budget);
  const bool marked = count.mark != kUnmarked;
  const Slot& slot = g_slots[count.mark & kSlotMask];
  const auto map =
      marked ? static_cast<int64_t>(slot.map_bytes.load(std::memory_order_relaxed)) : 0;
  // While an exception unwinds the budget may admit what it otherwise would not: that block
  // alone, so that no room is left for after.
  const bool unwinding = std::uncaught_exceptions() != 0;
  const auto share = static_cast<uint64_t>(kAddEvery);
  if (!unwinding && bytes <= share && count.budget->AdmitsBlock(share, map)) {
    // Without a slot no room: each block goes the general way, which marks nothing.
    count.room = marked ? kAddEvery : 0;
    return true;
  }
  if (!count.budget->AdmitsBlock(bytes, map)) {
    // The kept blocks are no use to this one: given back, they may make room for it.
    if (!GiveBackKept(count)) return false;
    AddCount(count);
    if (!count.budget->AdmitsBlock(bytes, map)) return false;
  }
  count.room = marked ? static_cast<int64_t>(bytes) : 0;
  return true;
}

// Whether a block of `bytes` fits the thread's room. A count too large for int64_t passes as
// negative and goes on to malloc, which cannot make it: nothing is charged.
inline bool Fits(const ThreadCount& count, size_t bytes) {
  return static_cast<int64_t>(bytes) <= count.room;
}

// Counts a block's bytes to the thread. Within the room the count stays below kAddEvery and
// a block's rounding; past it the block went the general way, which adds at once.
inline void CountBlock(ThreadCount& count, int64_t usable) {
  count.delta += usable;
  count.room -= usable;
}

// Allocate with a budget in force. Null when the budget refuses the bytes or memory runs out.
__attribute__((noinline)) void* AllocateCharged(ThreadCount& count, size_t bytes, size_t alignment,
                                                bool zeroed) noexcept {
  const bool fits = count.room > 0 && bytes <= static_cast<uint64_t>(count.room);
  if (!fits && !Refill(count, bytes)) return nullptr;
  void* block = RawAllocate(bytes, alignment, zeroed);
  if (block == nullptr) return nullptr;
  CountBlock(count, Usable(block));
  Mark(count, block);
  // A block larger than the share is added at once, not held back from the other threads.
  if (count.delta > kAddEvery) AddCount(count);
  return block;
}

// The unaligned form of operator new with a budget in force, kept short: a block within the
// thread's room (granted only with a slot's mark) costs a compare, malloc, a read of its
// size and a mark.
[[maybe_unused]] __attribute__((noinline)) void* AllocateChargedUnaligned(size_t bytes) noexcept {
  ThreadCount& count = t_count;
  if (kKeepBlocks && bytes <= static_cast<size_t>(kKeptMost)) {
    // Still charged and marked.
    if (void* block = TakeKept(count, bytes)) return block;
  }
  if (!Fits(count, bytes)) [[unlikely]]
    return AllocateCharged(count, bytes, 0, false);
  void* block = kvx_raw_allocate(bytes);
  if (block == nullptr) [[unlikely]]
    return nullptr;
  CountBlock(count, Usable(block));
  MarkWithSlot(count, block);
  return block;
}

// Null when the budget in force refuses the bytes or memory runs out.
inline void* Allocate(size_t bytes, size_t alignment, bool zeroed) noexcept {
  ThreadCount& count = t_count;
  if (count.budget == nullptr) [[likely]]
    return RawAllocate(bytes, alignment, zeroed);
  return AllocateCharged(count, bytes, alignment, zeroed);
}

// The unaligned nothrow forms.
inline void* AllocateUnaligned(size_t bytes) noexcept {
  return t_count.budget == nullptr ? kvx_raw_allocate(bytes) : AllocateChargedUnaligned(bytes);
}

// A free of a marked block: its charge goes back, then the block.
// raw: as for Free.
template <bool kRaw>
__attribute__((noinline)) void GiveBackAndFree(uint32_t* place, uint32_t mark,
                                               void* block) noexcept {
  const int64_t bytes = Usable(block);
  // Only operator new's own blocks are kept: they are what it hands out again.
  if (kKeepBlocks && kRaw && KeepBlock(mark, bytes, block)) return;
  __atomic_store_n(place, kNoMark, __ATOMIC_RELAXED);
  Settle(mark, bytes);
  (kRaw ? kvx_raw_free : std::free)(block);
}

// raw: the block came from kvx_raw_allocate, else from malloc's own calls. While some
// budget has blocks, the block's mark is looked at first: a few loads, the map's page for
// the address being made or not.
inline void Free(void* block, bool raw) noexcept {
  if (g_slots_taken.load(std::memory_order_relaxed) != 0 && block != nullptr) [[unlikely]] {
    const auto address = reinterpret_cast<uintptr_t>(block);
    if (Leaf* leaf = LeafAt(address)) {
      uint32_t* place = &leaf->marks[MarkIndex(address)];
      if (const uint32_t mark = __atomic_load_n(place, __ATOMIC_RELAXED); mark != kNoMark) {
        if (raw) return GiveBackAndFree<true>(place, mark, block);
        return GiveBackAndFree<false>(place, mark, block);
      }
    }
  }
  (raw ? kvx_raw_free : std::free)(block);
}

// After an allocation failed: the new handler's turn, then another try, until one succeeds
// or there is no handler. A refusal by the budget is final: the handler could free nothing
// of the load's. Unused where the sanitizer's runtime keeps operator new for itself (below).
[[maybe_unused]] __attribute__((noinline)) void* RetryAfterFailure(size_t bytes, size_t alignment) {
  for (;;) {
    const platform::base::DecodeBudget* budget = t_count.budget;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr || (budget != nullptr && !budget->Admits(bytes))) throw std::bad_alloc();
    handler();
    if (void* block = Allocate(bytes, alignment, false)) return block;
  }
}

[[maybe_unused]] void* AllocateOrThrow(size_t bytes, size_t alignment) {
  if (void* block = Allocate(bytes, alignment, false)) return block;
  return RetryAfterFailure(bytes, alignment);
}

// The unaligned form, with no budget in force: one test of the thread's budget before
// malloc's own work (malloc makes a block of its least size for 0 bytes).
[[maybe_unused]] inline void* AllocateOrThrow(size_t bytes) {
  void* block = AllocateUnaligned(bytes);
  if (block != nullptr) [[likely]]
    return block;
  return RetryAfterFailure(bytes, 0);
}

}  // namespace

platform::base::DecodeBudget* CBudgetInForce::Current() { return t_count.budget; }

CBudgetInForce::CBudgetInForce(platform::base::DecodeBudget* budget) : previous_(t_count.budget) {
  // Before the hook counts anything to a budget, the budgets learn to ask it for its counts.
  static constexpr platform::base::DecodeBudgetCounter kCounter{&allocation_hook::AddThreadCount,
                                                                &allocation_hook::ForgetBudget};
  platform::base::SetDecodeBudgetCounter(&kCounter);
  ThreadCount& count = t_count;
  if (count.budget != nullptr) {
    GiveBackKept(count);
    AddCount(count);
  }
  count.budget = budget;
  count.room = 0;
  count.mark = kNoMark;
}

CBudgetInForce::~CBudgetInForce() {
  ThreadCount& count = t_count;
  if (count.budget != nullptr) {
    GiveBackKept(count);
    AddCount(count);
  }
  count.budget = previous_;
  count.room = 0;
  count.mark = kNoMark;
}

void* AllocateBlock(size_t bytes, bool zeroed) noexcept { return Allocate(bytes, 0, zeroed); }

void FreeBlock(void* block) noexcept { Free(block, false); }

namespace allocation_hook {

uint32_t BudgetsLookedFor() { return g_slots_taken.load(std::memory_order_relaxed); }

uint64_t MapBytesCharged(const platform::base::DecodeBudget* budget) {
  const uint32_t mark = const_cast<platform::base::DecodeBudget*>(budget)->hook_mark().load(
      std::memory_order_acquire);
  if (mark == kNoMark || mark == kUnmarked) return 0;
  const Slot& slot = g_slots[mark & kSlotMask];
  return slot.mark.load(std::memory_order_relaxed) == mark
             ? slot.map_bytes.load(std::memory_order_relaxed)
             : 0;
}

uint64_t MapBytesWritten() {
  uint64_t pages = 0;
  const uint32_t made = g_made_count.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < made; ++i) {
    const Leaf* leaf =
        g_leaves[g_made[i].load(std::memory_order_acquire)].load(std::memory_order_acquire);
    if (leaf != nullptr) pages += leaf->pages_written.load(std::memory_order_relaxed);
  }
  return pages * kMapPage;
}

void AddThreadCount(const platform::base::DecodeBudget* budget) {
  if (t_count.budget != budget || budget == nullptr) return;
  GiveBackKept(t_count);
  AddCount(t_count);
}

void ForgetBudget(platform::base::DecodeBudget* budget) {
  const uint32_t mark = budget->hook_mark().load(std::memory_order_acquire);
  if (mark == kNoMark || mark == kUnmarked) return;
  const uint32_t slot = mark & kSlotMask;
  // Waits for a give-back to it under way on another thread.
  g_slots[slot].mark.store(kNoMark, std::memory_order_seq_cst);
  while (g_slots[slot].settling.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  g_slots[slot].budget.store(nullptr, std::memory_order_relaxed);
  std::lock_guard lock(g_slot_mutex);
  g_free_slots[(g_free_first + g_free_count) % kSlots] = static_cast<uint16_t>(slot);
  ++g_free_count;
  if (g_slots_taken.fetch_sub(1, std::memory_order_relaxed) == 1) GiveBackMap();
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
using plenar::AllocateUnaligned;
using plenar::Free;

constexpr size_t Aligned(std::align_val_t alignment) { return static_cast<size_t>(alignment); }

}  // namespace

// Every form, so that no form of another allocator (a sanitizer's) joins the program.
void* operator new(size_t n) { return AllocateOrThrow(n); }
void* operator new[](size_t n) { return AllocateOrThrow(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return AllocateUnaligned(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return AllocateUnaligned(n); }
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
