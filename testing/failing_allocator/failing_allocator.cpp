#include "testing/failing_allocator/failing_allocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Counts are shared by every thread of the binary; a countdown is either the binary's (any
// thread's allocations count) or one thread's own.
std::atomic<long> g_countdown{-1};
std::atomic<bool> g_failed{false};
std::atomic<long> g_live{0};
std::atomic<long> g_total{0};
std::atomic<size_t> g_live_bytes{0};
std::atomic<size_t> g_peak_bytes{0};
thread_local long t_countdown = -1;
thread_local long t_total = 0;

// Whether this allocation is the armed failure: the thread's countdown first, then the
// binary's.
bool Fails() {
  if (t_countdown == 0) {
    t_countdown = -1;
    g_failed = true;
    return true;
  }
  if (t_countdown > 0) --t_countdown;
  long left = g_countdown.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (g_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left != 0) return false;
      g_failed = true;
      return true;
    }
  }
  return false;
}

void* Allocate(std::size_t n) {
  if (Fails()) return nullptr;
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p != nullptr) {
    ++g_live, ++g_total, ++t_total;
    const size_t live = g_live_bytes += malloc_usable_size(p);
    size_t peak = g_peak_bytes.load(std::memory_order_relaxed);
    while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
    }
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
void SetThreadAllocationCountdown(long n) {
  t_countdown = n;
  if (n >= 0) g_failed = false;
}
long AllocationCountdown() { return g_countdown; }
bool ArmedAllocationFailed() { return g_failed; }
long LiveAllocations() { return g_live; }
long AllocationCount() { return g_total; }
long ThreadAllocationCount() { return t_total; }
size_t LiveBytes() { return g_live_bytes; }
size_t PeakBytes() { return g_peak_bytes; }
void ResetPeakBytes() { g_peak_bytes = g_live_bytes.load(); }

}  // namespace kvx_testing

// Beneath the program's operator new and delete (player/format/allocation_hook.cpp), which
// answer null or throw std::bad_alloc when this allocator fails.
extern "C" void* kvx_raw_allocate(std::size_t n) noexcept { return Allocate(n); }
extern "C" void kvx_raw_free(void* p) noexcept { Free(p); }
