/*
 * Fills fixed-size fields through one copying routine, which the repair of a stored field reuses
 * by copying the field onto itself.
 */
#include "xtras/common/text_field.h"

#include <cstring>

namespace xtras {

void CopyToField(std::string_view text, char* field, size_t size) {
  if (field == nullptr || size == 0) return;
  const size_t n = WholeCharacterPrefix(text, size - 1);
  // Source and field can be the same bytes, so the copy must allow overlap.
  std::memmove(field, text.data(), n);
  std::memset(field + n, 0, size - n);
}

void TerminateStoredField(char* field, size_t size) {
  if (field == nullptr || size == 0) return;
  CopyToField(std::string_view(field, strnlen(field, size)), field, size);
}

}  // namespace xtras
