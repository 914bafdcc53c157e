// Escape-Huffman value coder, encoder side. A semi-static Huffman code is built for the
// sequence, restricted to its most frequent values; the rare values follow an escape
// code as plain numbers. The section layout is described in value_decoder.h.
#pragma once

#include <cstddef>
#include <span>

#include "player/codecs/mesh/coded_value.h"
#include "player/codecs/mesh/mesh_bit_writer.h"

namespace plenar::qc {

// Writes the value-coder section of the records (only read). coverage_percent is 0..100
// or kCoverageFewestBits. Returns 0; kQcErrInvalidParameter for a mode other than 0 and
// 1, a raw width above 32 or another coverage; kQcErrOutOfMemory.
int EncodeValues(CMeshBitWriter& writer, std::span<const CodedValue> records, int coverage_percent);

// Writes the zero-run section: every stretch of at least minimum_run zeros becomes one
// marker record and its length goes to a run list. Rewrites the records in place: the
// first *substituted_count of them hold the substituted sequence afterwards. Every
// record must be coded (mode 0). Returns 0 or a code as EncodeValues.
int EncodeValuesWithZeroRuns(CMeshBitWriter& writer, std::span<CodedValue> records, int minimum_run,
                             int coverage_percent, size_t* substituted_count = nullptr);

}  // namespace plenar::qc
