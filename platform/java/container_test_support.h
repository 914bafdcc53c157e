// Builds class containers for tests and fuzz seeds, laid out as the reader expects.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::java::testing {

inline void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

// (name, class bytes) pairs in order: header, entries, names, class files.
inline std::vector<uint8_t> MakeClassContainer(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& classes) {
  std::vector<uint8_t> out(16 + 12 * classes.size());
  out[0] = 'D', out[1] = 'N', out[2] = 'R', out[3] = 'C';
  PutU32(out, 4, static_cast<uint32_t>(classes.size()));
  PutU32(out, 8, 1);
  PutU32(out, 12, 0);
  for (size_t k = 0; k < classes.size(); ++k) {
    PutU32(out, 16 + 12 * k, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), classes[k].first.begin(), classes[k].first.end());
    out.push_back(0);
  }
  for (size_t k = 0; k < classes.size(); ++k) {
    PutU32(out, 16 + 12 * k + 4, static_cast<uint32_t>(classes[k].second.size()));
    PutU32(out, 16 + 12 * k + 8, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), classes[k].second.begin(), classes[k].second.end());
  }
  return out;
}

}  // namespace platform::java::testing
