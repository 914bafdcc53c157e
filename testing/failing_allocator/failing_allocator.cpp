#include "testing/failing_allocator/failing_allocator.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

long g_countdown = -1;
bool g_failed = false;
long g_live = 0;
long g_total = 0;
size_t g_live_bytes = 0;
size_t g_peak_bytes = 0;

void* Allocate(std::size_t n) {
  if (g_countdown == 0) {
    g_countdown = -1;
    g_failed = true;
    return nullptr;
  }
  if (g_countdown > 0) --g_countdown;
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p != nullptr) {
    ++g_live, ++g_total;
    g_live_bytes += malloc_usable_size(p);
    if (g_live_bytes > g_peak_bytes) g_peak_bytes = g_live_bytes;
  }
  return p;
}

void Free(void* p) {
  if (p != nullptr) {
    --g_live;
    g_live_bytes -= malloc_usable_size(p);
  }
  std::free(p);
}

}  // namespace

namespace kvx_testing {

void SetAllocationCountdown(long n) {
  g_countdown = n;
  if (n >= 0) g_failed = false;
}
long AllocationCountdown() { return g_countdown; }
bool ArmedAllocationFailed() { return g_failed; }
long LiveAllocations() { return g_live; }
long AllocationCount() { return g_total; }
size_t LiveBytes() { return g_live_bytes; }
size_t PeakBytes() { return g_peak_bytes; }
void ResetPeakBytes() { g_peak_bytes = g_live_bytes; }

}  // namespace kvx_testing

// Beneath the program's operator new and delete (player/format/allocation_hook.cpp), which
// answer null or throw std::bad_alloc when this allocator fails.
extern "C" void* kvx_raw_allocate(std::size_t n) noexcept { return Allocate(n); }
extern "C" void kvx_raw_free(void* p) noexcept { Free(p); }
