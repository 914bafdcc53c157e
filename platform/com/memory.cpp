/*
 * Puts the COM task-memory calls on the C heap and offers the same calls through one process-wide
 * IMalloc object.
 */
#include "platform/com/memory.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>

namespace platform::com {

// malloc(0) may return null, which a caller would read as out of memory, so a zero size asks for
// one byte.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
// With size 0 realloc could free the block, so the request becomes 1 and the caller still owns a
// block.
void* CoTaskMemRealloc(void* block, size_t size) { return std::realloc(block, size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

namespace {

// The one task allocator; static, so its reference count means nothing.
class TaskAllocator final : public IMalloc {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = (iid == IID_IUnknown || iid == IMalloc::kIid) ? this : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  void* Alloc(size_t size) override { return CoTaskMemAlloc(size); }
  void* Realloc(void* block, size_t size) override { return CoTaskMemRealloc(block, size); }
  void Free(void* block) override { CoTaskMemFree(block); }
  size_t GetSize(void* block) override { return block ? malloc_usable_size(block) : SIZE_MAX; }
  int DidAlloc(void*) override { return -1; }
  void HeapMinimize() override {}
};

}  // namespace

HRESULT CoGetMalloc(DWORD context, IMalloc** malloc_out) {
  static TaskAllocator allocator;
  if (!malloc_out) return E_POINTER;
  *malloc_out = nullptr;
  // The out pointer is already null here, so a failed call leaves no stale pointer behind.
  if (context != 1) return E_INVALIDARG;
  *malloc_out = &allocator;
  return S_OK;
}

}  // namespace platform::com
