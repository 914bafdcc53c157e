// Forwarded records on hostile bytes: a decoded record's copies never outgrow the record,
// and its texts and block are the record's own bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/host/engine_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end trips the sanitizer.
  std::vector<uint8_t> copy(data, data + size);
  const auto m = plenar::CForwardedMessage::Decode(copy.data(), copy.size());
  if (!m) return 0;
  const size_t texts = (m->first ? m->first->size() + 1 : 0) + (m->second ? m->second->size() + 1 : 0);
  if (texts > size || m->block.size() > size) std::abort();
  if (m->kind == plenar::CForwardedMessage::kBlock &&
      (m->wparam != m->block.size() ||
       (!m->block.empty() && std::memcmp(m->block.data(), data + 12, m->block.size()) != 0)))
    std::abort();
  return 0;
}
