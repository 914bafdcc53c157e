// The processor features a tool lets the software renderer use: "--cpu LIST".
#pragma once

#include <algorithm>
#include <string>

namespace plenar::tools {

struct CpuFeatureList {
  bool mmx = false, sse = false, sse2 = false, avx2 = false;
};

inline constexpr const char* kCpuFeaturesHelp =
    "'none' or a comma list of mmx, sse, sse2, avx2 (each must be available)";

// "none" or a comma list of mmx, sse, sse2 and avx2; false for anything else.
inline bool ParseCpuFeatures(const std::string& list, CpuFeatureList* features) {
  *features = {};
  if (list == "none") return true;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, end - start);
    if (name == "mmx") {
      features->mmx = true;
    } else if (name == "sse") {
      features->sse = true;
    } else if (name == "sse2") {
      features->sse2 = true;
    } else if (name == "avx2") {
      features->avx2 = true;
    } else {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Asks the render system for exactly the listed features; the name of a listed one it could
// not turn on (the processor lacks it), or null when all are on.
template <typename RenderSystem>
const char* RequestCpuFeatures(RenderSystem& system, const CpuFeatureList& features) {
  system.RequestMmx(features.mmx);
  system.RequestSse(features.sse);
  system.RequestSse2(features.sse2);
  system.RequestAvx2(features.avx2);
  const struct {
    bool listed, enabled;
    const char* name;
  } checks[] = {{features.mmx, system.IsMmxEnabled(), "mmx"},
                {features.sse, system.IsSseEnabled(), "sse"},
                {features.sse2, system.IsSse2Enabled(), "sse2"},
                {features.avx2, system.IsAvx2Enabled(), "avx2"}};
  for (const auto& check : checks)
    if (check.listed && !check.enabled) return check.name;
  return nullptr;
}

}  // namespace plenar::tools
