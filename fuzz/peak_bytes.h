// The most bytes an input makes a target hold at once, counted through the sanitizer's
// allocation hooks, so that a target can fail an input whose peak passes the load's decode
// budget. Without the sanitizer (plain builds replay the seeds) nothing is counted and the
// peak reads 0. Targets are single-threaded; the counts are atomic all the same, since
// libraries may allocate on threads of their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVX_FUZZ_PEAK_BYTES 1
#endif
#endif
#if !defined(KVX_FUZZ_PEAK_BYTES) && defined(__SANITIZE_ADDRESS__)
#define KVX_FUZZ_PEAK_BYTES 1
#endif

#ifdef KVX_FUZZ_PEAK_BYTES
#include <sanitizer/allocator_interface.h>
#endif

#include <cstdlib>

#include "player/format/decode_budget.h"

namespace plenar::fuzz {

namespace peak_detail {

inline std::atomic<int64_t> live{0};
inline std::atomic<int64_t> peak{0};

#ifdef KVX_FUZZ_PEAK_BYTES
inline void OnMalloc(const volatile void*, size_t size) {
  const int64_t now = live.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  int64_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

inline void OnFree(const volatile void* p) {
  live.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<void*>(p))));
}

inline bool Installed() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  return installed;
}
#else
inline bool Installed() { return false; }
#endif

}  // namespace peak_detail

// Counts from its making: Peak() is the most bytes held at once since then, beyond those
// held when it was made.
class CPeakBytes {
 public:
  CPeakBytes() {
    peak_detail::Installed();
    start_ = peak_detail::live.load();
    peak_detail::peak.store(start_);
  }
  uint64_t Peak() const {
    const int64_t peak = peak_detail::peak.load() - start_;
    return peak > 0 ? static_cast<uint64_t>(peak) : 0;
  }

 private:
  int64_t start_ = 0;
};

// Whatever an input claims, a reader holds no more than a load's decode budget allows for
// the input's bytes, and a little for the reading itself (the objects it fills, an engine
// around it): an input that made the peak pass that fails.
inline constexpr uint64_t kPeakSlackBytes = uint64_t{4} << 20;

inline void CheckPeakWithinBudget(const CPeakBytes& peak, size_t input_bytes) {
  if (peak.Peak() > platform::base::DecodeBudget::kBaseBytes +
                        platform::base::DecodeBudget::kBytesPerFileByte * input_bytes +
                        kPeakSlackBytes) {
    std::abort();
  }
}

// Made first in a target's run, it checks at the end of its scope, once whatever the run
// made is gone, that the run's peak stayed within the budget for its input.
class CPeakWithinBudget {
 public:
  explicit CPeakWithinBudget(size_t input_bytes) : input_bytes_(input_bytes) {}
  CPeakWithinBudget(const CPeakWithinBudget&) = delete;
  CPeakWithinBudget& operator=(const CPeakWithinBudget&) = delete;
  ~CPeakWithinBudget() { CheckPeakWithinBudget(peak_, input_bytes_); }

 private:
  CPeakBytes peak_;
  size_t input_bytes_;
};

}  // namespace plenar::fuzz
