// The COM task allocator, on the C allocator: a block allocated by one copy of this layer
// (the control's) is freed by another (the host's) and the other way round.
#pragma once

#include <cstddef>

#include "platform/com/unknown.h"

namespace platform::com {

// malloc/realloc/free; CoTaskMemAlloc(0) gives a valid block of no size.
void* CoTaskMemAlloc(size_t size);
void* CoTaskMemRealloc(void* block, size_t size);
void CoTaskMemFree(void* block);

class IMalloc : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{0x00000002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual void* Alloc(size_t size) = 0;
  virtual void* Realloc(void* block, size_t size) = 0;
  virtual void Free(void* block) = 0;
  // The usable size (malloc_usable_size), or SIZE_MAX for null.
  virtual size_t GetSize(void* block) = 0;
  // -1: cannot tell (always).
  virtual int DidAlloc(void* block) = 0;
  virtual void HeapMinimize() = 0;
};

// The process's task allocator (a static object; AddRef/Release do nothing). S_OK, or
// E_INVALIDARG when context is not 1 (MEMCTX_TASK); E_POINTER for a null out pointer.
HRESULT CoGetMalloc(DWORD context, IMalloc** malloc_out);

}  // namespace platform::com
