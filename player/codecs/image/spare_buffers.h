// Large decode buffers kept from one image to the next on the same thread. Fresh memory costs
// a page fault for each page on its first touch, which for a small picture costs more than
// decoding it; a buffer handed back here is taken again by the next decode that fits in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace plenar {

// At most this many bytes of each element type are kept per thread: enough for the
// buffers of a picture of a million pixels, while a larger picture's go back to the heap.
inline constexpr size_t kSpareBytesPerThread = size_t{16} << 20;

template <typename T>
class CSpareBuffers {
 public:
  // `v` holds `count` zeros, in a kept buffer when one is large enough; false when memory
  // cannot be had.
  static bool Take(std::vector<T>& v, size_t count) {
    Slots& slots = Local();
    size_t best = kSlots;
    for (size_t k = 0; k < kSlots; ++k) {
      const size_t capacity = slots.kept[k].capacity();
      if (capacity >= count && (best == kSlots || capacity < slots.kept[best].capacity())) {
        best = k;
      }
    }
    if (best != kSlots && v.capacity() < count) {
      slots.bytes -= slots.kept[best].capacity() * sizeof(T);
      Give(v);
      v.swap(slots.kept[best]);
      slots.kept[best] = std::vector<T>();
    }
    try {
      v.assign(count, T{});
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Leaves `v` empty, keeping its memory when there is room.
  static void Give(std::vector<T>& v) {
    Slots& slots = Local();
    const size_t bytes = v.capacity() * sizeof(T);
    for (size_t k = 0; bytes > 0 && k < kSlots; ++k) {
      if (slots.kept[k].capacity() == 0 && slots.bytes + bytes <= kSpareBytesPerThread) {
        slots.kept[k].swap(v);
        slots.kept[k].clear();
        slots.bytes += bytes;
        break;
      }
    }
    v = std::vector<T>();
  }

 private:
  static constexpr size_t kSlots = 3;
  struct Slots {
    std::vector<T> kept[kSlots];
    size_t bytes = 0;
  };
  // Each thread's own: nothing here is shared, and a thread's buffers go with it.
  static Slots& Local() {
    thread_local Slots slots;
    return slots;
  }
};

template <typename T>
bool TakeSpareBuffer(std::vector<T>& v, size_t count) {
  return CSpareBuffers<T>::Take(v, count);
}

template <typename T>
void GiveSpareBuffer(std::vector<T>& v) {
  CSpareBuffers<T>::Give(v);
}

}  // namespace plenar
