// The navigation packet on hostile bytes: a parsed packet's data never outgrows the input,
// and rebuilding it gives the input up to the end of the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/host/snapshot_sinks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end trips the sanitizer.
  std::vector<uint8_t> copy(data, data + size);
  const auto packet = plenar::ParseNavigationPacket(copy);
  if (!packet) return 0;
  if (packet->data.size() > size) std::abort();
  const std::vector<uint8_t> rebuilt = plenar::MakeNavigationPacket(*packet);
  if (rebuilt.size() > size || std::memcmp(rebuilt.data(), data, rebuilt.size()) != 0) std::abort();
  return 0;
}
