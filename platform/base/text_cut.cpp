#include "platform/base/text_cut.h"

#include <cstdint>

namespace platform::base {

size_t WholeCharacterPrefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // Back from the first byte left out to the start of its character, at most three steps.
  size_t lead = max_bytes;
  while (lead > 0 && max_bytes - lead < 3 && (byte(lead) & 0xC0) == 0x80) --lead;
  const uint8_t b = byte(lead);
  const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  // A character that starts before the cut and runs past it is left out whole.
  return b >= 0xC0 && lead < max_bytes && lead + length > max_bytes ? lead : max_bytes;
}

}  // namespace platform::base
