/*
 * Turns tags back into text, lowest byte first.
 */
#include "player/format/tag.h"

namespace plenar {

void TagToString(uint32_t tag, char out[5]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
  out[4] = '\0';
}

std::string TagName(uint32_t tag) {
  char text[5];
  TagToString(tag, text);
  // The explicit length keeps zero bytes, so the result has four characters for any tag.
  return std::string(text, 4);
}

}  // namespace plenar
