// Escape-Huffman value coder, decoder side.
//
// Value-coder section (widths in bits):
//   raw values        each its record's raw width, for the raw records in record order
//   min, max          32 each: range of the coded values; 1 and 0 when there are none
//   (only when there are coded values; R = max - min + 1, B = BitsFor(R + 1))
//   L                 8: longest code length
//   E                 32: table entries, the escape included
//   escape position   32: index of the escape entry
//   E x (symbol, length)  B and L bits: symbol = value - min, in order of
//                     non-decreasing length; codes are canonical in table order
//   N                 32: coded values that follow
//   N codes           a symbol's code, or the escape code and value - min in B bits
//
// Zero-run section: M (32), marker (32), a value-coder section of M records, run width
// W (5), run count (32), run lengths (W bits each). Each decoded marker stands for a
// run of zeros of the next listed length.
#pragma once

#include <span>

#include "player/codecs/mesh/coded_value.h"
#include "player/codecs/mesh/mesh_bit_reader.h"

namespace plenar::qc {

// Reads a value-coder section into the records, whose modes and raw widths the caller
// has set as the encoder saw them. Returns 0; kQcErr when the stream is corrupt or
// describes a different number of coded values (records are then partly filled);
// kQcErrInvalidParameter for a bad mode or width; kQcErrOutOfMemory.
int DecodeValues(CMeshBitReader& reader, std::span<CodedValue> records);

// Reads a zero-run section and writes the expanded sequence (mode 0, width 0) into
// output, whose size is the expected count. Returns 0; kQcErr when the stream is
// corrupt or does not expand to exactly that count; kQcErrOutOfMemory.
int DecodeValuesWithZeroRuns(CMeshBitReader& reader, std::span<CodedValue> output);

}  // namespace plenar::qc
