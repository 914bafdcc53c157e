#include "player/codecs/mesh/scratch_blocks.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>

namespace plenar::qc::internal {

namespace {

// Size classes of four steps per power of two: a block kept for one mesh serves the next
// mesh of about the same size, and rounding up wastes at most a quarter (untouched pages
// of which the system never maps).
size_t SizeClass(size_t bytes) {
  if (bytes <= kScratchMinBytes) return bytes;
  const int top = std::bit_width(bytes - 1) - 1;  // 2^top < bytes
  const size_t step = size_t{1} << (top - 2);
  return (bytes + step - 1) / step * step;
}

struct Kept {
  void* block;
  size_t bytes;  // its size class
};

// Plain data, so that it stays usable while other thread-local objects are destroyed;
// Drain gives the blocks back when the thread ends.
struct KeptBlocks {
  Kept blocks[kScratchMaxBlocks];
  int count;
  size_t bytes;
  bool closed;  // the thread is ending: keep nothing more
};
thread_local KeptBlocks kept;

void DeleteKept() noexcept {
  for (int b = 0; b < kept.count; ++b) ::operator delete(kept.blocks[b].block);
  kept.count = 0;
  kept.bytes = 0;
}

struct Drain {
  bool armed = false;
  ~Drain() {
    DeleteKept();
    kept.closed = true;
  }
};
thread_local Drain drain;

}  // namespace

void* AllocateScratch(size_t bytes) {
  if (!kScratchKeeps || bytes < kScratchMinBytes) return ::operator new(bytes);
  const size_t size = SizeClass(bytes);
  // The most recently kept block of the class first: its pages are the warmest.
  for (int b = kept.count - 1; b >= 0; --b) {
    if (kept.blocks[b].bytes != size) continue;
    void* block = kept.blocks[b].block;
    // The others keep their order, oldest first.
    std::copy(kept.blocks + b + 1, kept.blocks + kept.count, kept.blocks + b);
    --kept.count;
    kept.bytes -= size;
    return block;
  }
  return ::operator new(size);
}

void FreeScratch(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  if (!kScratchKeeps || bytes < kScratchMinBytes) {
    ::operator delete(block);
    return;
  }
  const size_t size = SizeClass(bytes);
  // Touching the guard registers the drain for this thread before anything is kept.
  drain.armed = true;
  if (kept.closed || size > kScratchMaxBytes) {
    ::operator delete(block);
    return;
  }
  // Full: the longest kept blocks give way, as the sizes a thread asks for drift.
  int evicted = 0;
  while (kept.count - evicted == kScratchMaxBlocks || kept.bytes + size > kScratchMaxBytes) {
    ::operator delete(kept.blocks[evicted].block);
    kept.bytes -= kept.blocks[evicted].bytes;
    ++evicted;
  }
  if (evicted > 0) {
    std::copy(kept.blocks + evicted, kept.blocks + kept.count, kept.blocks);
    kept.count -= evicted;
  }
  kept.blocks[kept.count++] = Kept{block, size};
  kept.bytes += size;
}

void ReleaseKeptScratch() noexcept { DeleteKept(); }

size_t KeptScratchBytes() noexcept { return kept.bytes; }

}  // namespace plenar::qc::internal
