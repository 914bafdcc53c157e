// Run-length coders for flag and index sequences, encoder side. Each measures its input,
// writes the field widths the measurement calls for, and then mixes run tokens (a value
// and a length) with literal tokens (a group of short runs sent value by value). The
// layouts are described in run_decoder.h.
#pragma once

#include <cstdint>
#include <span>

#include "player/codecs/mesh/mesh_bit_writer.h"

namespace plenar::qc {

// Writes a flag-run section. Every flag must be 0 or 1. Returns 0;
// kQcErrInvalidParameter for another flag value or more than 2^31 - 1 flags;
// kQcErrOutOfMemory.
int WriteFlagRuns(CMeshBitWriter& writer, std::span<const uint8_t> flags);

// Writes an index-run section. Every value must be >= 0. Returns 0;
// kQcErrInvalidParameter for a negative value or more than 2^31 - 1 values;
// kQcErrOutOfMemory.
int WriteIndexRuns(CMeshBitWriter& writer, std::span<const int32_t> values);

// The same sections in the fewest bits: the width fields and the split into run and
// literal tokens are chosen by the length of the result, not by the measuring rules (a
// long run may become several run tokens, a literal group may take part of a run). The
// readers take any such section, so the two writers are interchangeable. Same returns.
int WriteFlagRunsFewestBits(CMeshBitWriter& writer, std::span<const uint8_t> flags);
int WriteIndexRunsFewestBits(CMeshBitWriter& writer, std::span<const int32_t> values);

}  // namespace plenar::qc
