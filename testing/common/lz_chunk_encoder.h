// A test-side encoder for chunk-compression method 1, which the system itself only
// decodes. It emits literal runs and window copies that read only window positions the
// decoder has already written, never starting at position 0 (that is the end token), and
// ends with the end token.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace plenar::tools {

// Codes input with method 1. Greedy: at each byte the longest copy (3 to 17 bytes) found
// among recent occurrences of its first three bytes, else a literal.
std::vector<uint8_t> EncodeLzChunk(std::span<const uint8_t> input);

// Codes input as a payload of the given method is stored (the bytes after the method
// byte): 0 a copy, 1 EncodeLzChunk, 2 the system's method-2 encoder, 3 the system's
// method-3 encoder followed by EncodeLzChunk. Empty for other methods.
std::vector<uint8_t> EncodeStoredChunk(int method, std::span<const uint8_t> input);

}  // namespace plenar::tools
