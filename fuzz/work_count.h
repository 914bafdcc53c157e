// The work an input makes a target do, counted as the instructions its thread retires in
// user mode (a hardware counter through perf_event_open). A count of instructions does not
// depend on the machine's speed or load, so a target can fail an input whose work grows
// faster than its bytes without failing a valid heavy input on a slow or busy machine.
//
// The bound follows the decode budget: a load of n bytes may decode 64 MiB + 64 n bytes, and
// may spend kWorkPerBudgetByte instructions on each of them. Replaying the seed corpus of
// engine_load_fuzzer under callgrind (fuzz/work_per_byte.sh) gives at most 4.2 instructions
// per budget byte in the plain build (a Haar record of 7 416 bytes: 283 M), the rest below
// 2.6, and the seeds of format_kvxf_reader_fuzzer, engine_chunks_fuzzer and
// scene_mesh_chunks_fuzzer below 0.2. A track index that expanded each claimed range
// (2 387 bytes) took 6.6 G, six times the bound; empty polygon groups looping their
// claimed count (1 196 bytes), over 59 G.
//
// Where no counter is available (a virtual machine without one, perf_event_paranoid > 2, a
// container that forbids perf_event_open) the thread's processor time in user mode stands in,
// at kFallbackInstructionsPerSecond: this code retires two to four instructions a cycle at
// 2 GHz and more, so the rate is that of a processor four to eight times slower than those
// it runs on. There the fallback is as strict as the count (the heaviest valid seed takes a
// quarter of the bound); elsewhere it catches only work past four to eight times the bound,
// but it never skips the check. A run whose work is counted from outside (work_per_byte.sh
// under callgrind, which slows the program many times over) says so with
// KVX_WORK_COUNTED_OUTSIDE=1, and the check stands aside.
#pragma once

#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/peak_bytes.h"
#include "player/format/decode_budget.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVX_FUZZ_INSTRUMENTED_WORK 1
#endif
#endif
#if !defined(KVX_FUZZ_INSTRUMENTED_WORK) && defined(__SANITIZE_ADDRESS__)
#define KVX_FUZZ_INSTRUMENTED_WORK 1
#endif

namespace plenar::fuzz {

// Instructions a load may spend on each byte its decode budget allows. The sanitizer build
// (address and undefined behaviour checks, coverage for the fuzzer) retires more
// instructions than the plain one for the same work: a further replay of the heaviest seeds
// takes it 1.9 (a Haar record) to 2.8 (sound claims) times as long, so it is allowed 4
// times as many.
inline constexpr uint64_t kWorkPerBudgetByte = 16;
#ifdef KVX_FUZZ_INSTRUMENTED_WORK
inline constexpr uint64_t kInstrumentedWorkFactor = 4;
#else
inline constexpr uint64_t kInstrumentedWorkFactor = 1;
#endif

inline uint64_t WorkLimit(size_t input_bytes) {
  return kWorkPerBudgetByte * kInstrumentedWorkFactor *
         (platform::base::DecodeBudget::kBaseBytes +
          platform::base::DecodeBudget::kBytesPerFileByte * input_bytes);
}

// Instructions the fallback takes a second of user time to stand for.
inline constexpr uint64_t kFallbackInstructionsPerSecond = 1'000'000'000;

namespace work_detail {

// The counter of the calling thread, opened on its first use there; -1 when there is none.
inline int Counter() {
  thread_local const int fd = [] {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1,
                                    static_cast<unsigned long>(PERF_FLAG_FD_CLOEXEC)));
  }();
  return fd;
}

inline bool ReadInstructions(uint64_t* instructions) {
  const int fd = Counter();
  return fd >= 0 && read(fd, instructions, sizeof *instructions) == sizeof *instructions;
}

// The calling thread's processor time in user mode, in microseconds.
inline uint64_t UserMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<uint64_t>(usage.ru_utime.tv_sec) * 1'000'000 +
         static_cast<uint64_t>(usage.ru_utime.tv_usec);
}

}  // namespace work_detail

// The work the constructing thread does from its making, in instructions: counted where a
// counter exists, else its user time at kFallbackInstructionsPerSecond.
class CWorkCount {
 public:
  // counter false: user time even where a counter exists (tests of the fallback).
  explicit CWorkCount(bool counter = true)
      : counted_(counter && work_detail::ReadInstructions(&start_)) {
    if (!counted_) start_ = work_detail::UserMicroseconds();
  }
  // Whether the work is counted instructions rather than time.
  bool counted() const { return counted_; }
  uint64_t Instructions() const {
    uint64_t now = 0;
    if (counted_) return work_detail::ReadInstructions(&now) && now > start_ ? now - start_ : 0;
    now = work_detail::UserMicroseconds();
    return now > start_ ? (now - start_) * (kFallbackInstructionsPerSecond / 1'000'000) : 0;
  }

 private:
  uint64_t start_ = 0;
  bool counted_;
};

// Made first in a target's run, it checks at the end of its scope that the run's work
// stayed within WorkLimit for its input, and aborts with the counts when it did not.
class CWorkWithinBudget {
 public:
  explicit CWorkWithinBudget(size_t input_bytes)
      : CWorkWithinBudget(input_bytes, WorkLimit(input_bytes), CWorkCount()) {}
  // A check against another limit, on the given count (tests).
  CWorkWithinBudget(size_t input_bytes, uint64_t limit, CWorkCount count)
      : count_(count), input_bytes_(input_bytes), limit_(limit) {}
  CWorkWithinBudget(const CWorkWithinBudget&) = delete;
  CWorkWithinBudget& operator=(const CWorkWithinBudget&) = delete;
  ~CWorkWithinBudget() {
    static const bool counted_outside = std::getenv("KVX_WORK_COUNTED_OUTSIDE") != nullptr;
    if (counted_outside) return;
    const uint64_t work = count_.Instructions();
    if (work > limit_) {
      std::fprintf(stderr,
                   "work check: an input of %zu bytes took %llu instructions%s, more than the "
                   "%llu its bytes allow\n",
                   input_bytes_, static_cast<unsigned long long>(work),
                   count_.counted() ? "" : " (reckoned from its processor time)",
                   static_cast<unsigned long long>(limit_));
      std::abort();
    }
  }

 private:
  CWorkCount count_;
  size_t input_bytes_;
  uint64_t limit_;
};

// Both checks of a target that loads outside data, made first in its run: at the end of
// its scope the run's peak and its work stay within what the input's bytes allow.
class CLoadWithinBudget {
 public:
  explicit CLoadWithinBudget(size_t input_bytes) : peak_(input_bytes), work_(input_bytes) {}

 private:
  CPeakWithinBudget peak_;
  CWorkWithinBudget work_;
};

}  // namespace plenar::fuzz
