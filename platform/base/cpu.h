// What the processor offers. Feature bits are read on x86 processors only; elsewhere
// every feature reads as absent and the callers take their portable paths.
#pragma once

namespace platform::base {

struct CpuFeatures {
  bool mmx = false;
  bool sse = false;
  bool sse2 = false;
  bool sse41 = false;
  bool lzcnt = false;  // leading-zero count (ABM)
  bool bmi2 = false;   // with BMI1: shifts and multiplies that leave the flags alone
  bool avx2 = false;   // and the system saves the 256-bit registers across switches
};

// The processor's features (the same answer on every call).
CpuFeatures QueryCpuFeatures();

// The number of processors this process may run on (at least 1).
int ProcessorCount();

}  // namespace platform::base
