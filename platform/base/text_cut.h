// Texts cut to fit fixed-size buffers: the host's and the plug-ins' fields, stored blocks
// and event buffers. A text longer than its room is cut at a whole UTF-8 character, so
// that a buffer never ends in half of one; every such cut goes through here.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::base {

// The length of the longest prefix of `text` of at most `max_bytes` bytes that does not
// end inside a UTF-8 character. Bytes that are not part of a well-formed sequence count
// as one character each.
size_t WholeCharacterPrefix(std::string_view text, size_t max_bytes);

}  // namespace platform::base
