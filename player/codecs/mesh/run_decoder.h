// Run-length coders for flag and index sequences, decoder side.
//
// Flag-run section (widths in bits): count (32; nothing follows when it is <= 0), W0, W1,
// WL (5 each), then tokens until count flags are described:
//   1, n - 1 in WL bits, n single-bit flags    a literal group of n flags
//   0 1, n - 1 in W1 bits                      a run of n ones
//   0 0, n - 1 in W0 bits                      a run of n zeros
//
// Index-run section: count (32; nothing follows when it is <= 0), largest value V (32),
// WR, WL (5 each), then tokens of value width WV = BitsFor(V + 2):
//   g in WV bits with g > V, n - 1 in WL bits, n values in WV bits   a literal group
//   g in WV bits with g <= V, n - 1 in WR bits                       n copies of g
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/codecs/mesh/mesh_bit_reader.h"

namespace plenar::qc {

// Reads a flag-run section into flags (empty when the count is <= 0). A run token can
// describe millions of flags in a few bits, so the caller bounds the count by what it
// can use. Returns 0; kQcErr when the count passes max_count, a token passes the count
// or the stream ends early; kQcErrOutOfMemory.
int ReadFlagRuns(CMeshBitReader& reader, size_t max_count, std::vector<uint8_t>* flags);

// Reads an index-run section into values, bounded like ReadFlagRuns. A value above the
// section's stated maximum is corrupt input (kQcErr).
int ReadIndexRuns(CMeshBitReader& reader, size_t max_count, std::vector<int32_t>* values);

}  // namespace plenar::qc
