// Texts put into the fixed-size fields of stored blocks and event buffers. A text longer
// than its field is cut at a whole UTF-8 character, so that a field never ends in half of
// one; every cut of a text into a field goes through here.
#pragma once

#include <cstddef>
#include <string_view>

namespace xtras {

// The length of the longest prefix of `text` of at most `max_bytes` bytes that does not
// end inside a UTF-8 character. Bytes that are not part of a well-formed sequence count
// as one character each.
size_t WholeCharacterPrefix(std::string_view text, size_t max_bytes);

// Copies `text` into the `size`-byte field, cut as above to leave room for the terminating
// zero, and zeroes the rest of the field. Nothing when the field is null or empty.
void CopyToField(std::string_view text, char* field, size_t size);

}  // namespace xtras
