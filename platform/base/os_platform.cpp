#include "platform/base/os_platform.h"

#include <atomic>

namespace platform::base {
namespace {

int BuiltInProbe() { return kOsPlatformNt; }

std::atomic<OsPlatformProbe> g_probe{&BuiltInProbe};
std::atomic<int> g_cached{kOsPlatformUnknown};

}  // namespace

int GetOsPlatform() {
  const int cached = g_cached.load(std::memory_order_acquire);
  if (cached != kOsPlatformUnknown) return cached;
  // Racing callers all store the probe's answer; the probe answers the same each time.
  const int answer = g_probe.load(std::memory_order_acquire)();
  if (answer != kOsPlatformUnknown) g_cached.store(answer, std::memory_order_release);
  return answer;
}

void SetOsPlatformProbe(OsPlatformProbe probe) {
  g_probe.store(probe ? probe : &BuiltInProbe, std::memory_order_release);
  g_cached.store(kOsPlatformUnknown, std::memory_order_release);
}

}  // namespace platform::base
