// What the processor offers. Feature bits are read on x86 processors only; elsewhere
// every feature reads as absent and the callers take their portable paths.
#pragma once

namespace platform::base {

struct CpuFeatures {
  bool mmx = false;
  bool sse = false;
  bool sse2 = false;
  bool sse41 = false;  // SSE4.1
};

// The processor's features (the same answer on every call).
CpuFeatures QueryCpuFeatures();

// The number of processors this process may run on (at least 1).
int ProcessorCount();

}  // namespace platform::base
