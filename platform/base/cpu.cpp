/*
 * Tells which instruction sets callers may use, read from CPUID, and how many processors the
 * process may run on, taken from its affinity mask or, failing that, from the system's online
 * count.
 */
#include "platform/base/cpu.h"

#include <sched.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform::base {

CpuFeatures QueryCpuFeatures() {
  CpuFeatures features;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  bool ymm_saved = false;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    features.mmx = (edx & bit_MMX) != 0;
    features.sse = (edx & bit_SSE) != 0;
    features.sse2 = (edx & bit_SSE2) != 0;
    features.sse41 = (ecx & bit_SSE4_1) != 0;
    // The 256-bit registers are usable only when the system has turned their state on.
    if ((ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0) {
      unsigned low = 0, high = 0;
      __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
      // Bits 1 and 2 of XCR0 stand for the SSE and AVX register state. Both must be set: a low
      // half of 3 (x87 and SSE) leaves ymm_saved false, and avx2 below with it.
      ymm_saved = (low & 6u) == 6u;
    }
  }
  if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx)) features.lzcnt = (ecx & bit_LZCNT) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    features.bmi2 = (ebx & bit_BMI) != 0 && (ebx & bit_BMI2) != 0;
    features.avx2 = ymm_saved && (ebx & bit_AVX2) != 0;
  }
#endif
  return features;
}

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace platform::base
