/*
 * Hands out temporary buffers by moving one cursor through a single heap block. A push and its pop
 * compute the same step from the same byte count, so pops must mirror the pushes in reverse order
 * with equal sizes.
 */
#include "player/codecs/music/scratch_arena.h"

#include <new>

#include "platform/base/check.h"

namespace plenar::music {
namespace {

// A multiple of 8 still grows by 8: 5 gives 8, 8 gives 16 and 20 gives 24.
size_t Advance(size_t n) { return (n & ~static_cast<size_t>(7)) + 8; }

}  // namespace

bool ArenaCreate(ScratchArena* arena, size_t size) {
  uint8_t* block = new (std::nothrow) uint8_t[size];
  if (block == nullptr) return false;
  arena->base = block;
  // Even an aligned block is advanced, so the cursor starts 1 to 8 bytes above base. The smallest
  // step is 8, so one pop too many brings it to base or below and trips the check in ArenaPop.
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) & ~static_cast<uintptr_t>(7)) + 8;
  arena->cursor = block + (aligned - reinterpret_cast<uintptr_t>(block));
  arena->end = block + size;
  arena->high_water = block;
  return true;
}

void ArenaDestroy(ScratchArena* arena) {
  delete[] arena->base;
  *arena = ScratchArena{};
}

void* ArenaPush(ScratchArena* arena, size_t n) {
  uint8_t* buffer = arena->cursor;
  const size_t step = Advance(n);
  CHECK(static_cast<size_t>(arena->end - arena->cursor) >= step)
      << "scratch arena overrun: " << n << " bytes pushed, " << arena->end - arena->cursor
      << " left";
  arena->cursor += step;
  if (arena->cursor > arena->high_water) arena->high_water = arena->cursor;
  return buffer;
}

void ArenaPop(ScratchArena* arena, size_t n) {
  arena->cursor -= Advance(n);
  CHECK(arena->cursor > arena->base) << "more popped than pushed";
}

size_t ArenaHighWater(const ScratchArena& arena) {
  return static_cast<size_t>(arena.high_water - arena.base);
}

}  // namespace plenar::music
