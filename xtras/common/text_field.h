// Texts put into the fixed-size fields of stored blocks and event buffers, and read back
// from them. A text longer than its field is cut at a whole UTF-8 character, so that a
// field never ends in half of one.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/base/text_cut.h"

namespace xtras {

using platform::base::WholeCharacterPrefix;

// Copies `text` into the `size`-byte field, cut as above to leave room for the terminating
// zero, and zeroes the rest of the field. Nothing when the field is null or empty.
void CopyToField(std::string_view text, char* field, size_t size);

// Makes a field read from a stored block a text as CopyToField writes it: a text that
// fills the field without its zero is cut at a whole character, and the rest is zeroed.
void TerminateStoredField(char* field, size_t size);

}  // namespace xtras
