// Result codes of the compressed-mesh codec. Every function of the codec returns 0 on
// success or one of these codes; nothing in the codec throws or ends the process.
#pragma once

namespace plenar::qc {

inline constexpr int kQcOk = 0;
// Decompression without a geometry or topology bitstream.
inline constexpr int kQcEmptyBitstream = 1;
// Compression of a model without face sets.
inline constexpr int kQcEmptyList = 2;
inline constexpr int kQcEmptyModel = 3;
// A stream without the codec header, a corrupt stream or a graph the coder cannot walk.
inline constexpr int kQcErr = 4;
// Working memory could not be had.
inline constexpr int kQcErrOutOfMemory = 5;
// An argument outside what the stream format can carry.
inline constexpr int kQcErrInvalidParameter = 6;
// A face set that is malformed or larger than the codec's limits.
inline constexpr int kQcErrInvalidGeometry = 7;
inline constexpr int kQcErrInvalidModel = 8;
inline constexpr int kQcErrVersionMismatch = 9;

// The name of a result code ("QC_ERR", ...) for messages; "QC_OK" for 0 and "QC_UNKNOWN"
// for codes outside 0..9.
const char* MeshCodecResultName(int code);

}  // namespace plenar::qc
