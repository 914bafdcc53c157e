// The scratch arena of a music coder state: one block, allocated when the state is made,
// from which every per-frame temporary buffer is taken and given back in strict reverse
// order, so coding a frame allocates nothing from the heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plenar::music {

struct ScratchArena {
  uint8_t* base = nullptr;
  uint8_t* cursor = nullptr;
  uint8_t* end = nullptr;
  uint8_t* high_water = nullptr;
};

// Allocates `size` bytes; false when the allocation fails (the arena stays empty).
bool ArenaCreate(ScratchArena* arena, size_t size);
void ArenaDestroy(ScratchArena* arena);
// The cursor is the caller's buffer; it then advances by n rounded down to a multiple of
// 8, plus 8, so every buffer is 8-byte aligned and at least n bytes long. Running past the
// end is a defect of the coder, never of its input.
void* ArenaPush(ScratchArena* arena, size_t n);
// Gives back the buffer of the matching push.
void ArenaPop(ScratchArena* arena, size_t n);
// The deepest the cursor has been, in bytes from the base.
size_t ArenaHighWater(const ScratchArena& arena);

template <typename T>
T* ArenaPushArray(ScratchArena* arena, size_t count) {
  return static_cast<T*>(ArenaPush(arena, count * sizeof(T)));
}
template <typename T>
void ArenaPopArray(ScratchArena* arena, size_t count) {
  ArenaPop(arena, count * sizeof(T));
}

// Pushes on construction and pops on destruction, so scopes keep the order.
template <typename T>
class ArenaBuffer {
 public:
  ArenaBuffer(ScratchArena* arena, size_t count)
      : arena_(arena), count_(count), data_(ArenaPushArray<T>(arena, count)) {}
  ~ArenaBuffer() { ArenaPopArray<T>(arena_, count_); }
  ArenaBuffer(const ArenaBuffer&) = delete;
  ArenaBuffer& operator=(const ArenaBuffer&) = delete;
  T* get() const { return data_; }
  T& operator[](size_t i) const { return data_[i]; }

 private:
  ScratchArena* arena_;
  size_t count_;
  T* data_;
};

}  // namespace plenar::music
