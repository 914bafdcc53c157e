// The "DECOMP" block container's layout, shared by the decoder and the test-side encoder.
//
// Every record (and every byte block inside one) starts with a 12-byte header:
//
//   offset 0  u32 record length, the whole record with this header
//          4  u32 count: samples of a sample record, decoded bytes of a byte block
//          8  u32 flags
//         12  body
//
// Byte blocks: 0x200 arithmetic-coded (adaptive, 257 symbols, byte b coded as symbol
// (int8)b + 128), 0x400 a zlib stream, 0x100 stored. Sample records: 0x2000 a nested
// record of differences, 0x4000 integer Haar sub-bands, 0x8000 cosine-transform blocks,
// 0x1000 high and low bytes in two blocks, none of these one block of little-endian samples.
//
// Haar body: u8 (unused), u8 scale flag, u8 band count c, u32 transform length L, u8
// segment count g, then g x c scale bytes when the flag is set (segment by segment), then c
// byte blocks of little-endian 16-bit values + 128; band i < c - 1 holds L >> (i + 1)
// details (finest first), band c - 1 the L >> (c - 1) coarsest averages.
//
// Cosine body: u8 with bit 0 set, 3 unused bytes, u32 transform size N, s8 window strength
// (hundredths), then one byte block: N shift differences, then run-coded coefficients,
// coefficient-major (every block's coefficient 0, then every block's coefficient 1, ...).
// A run's control byte t: bit 7 set, (t & 0x7F) + 1 signed 16-bit values follow; clear,
// (t & 0x7F) + 1 bytes, each the value + 128.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plenar {

inline constexpr size_t kDecompHeaderBytes = 12;

inline constexpr uint32_t kDecompStored = 0x100;
inline constexpr uint32_t kDecompArithmetic = 0x200;
inline constexpr uint32_t kDecompZlib = 0x400;

inline constexpr uint32_t kDecompSplitBytes = 0x1000;
inline constexpr uint32_t kDecompDelta = 0x2000;
inline constexpr uint32_t kDecompHaar = 0x4000;
inline constexpr uint32_t kDecompCosine = 0x8000;

inline constexpr uint32_t kDecompArithmeticSymbols = 257;
inline constexpr size_t kDecompHaarSubHeaderBytes = 8;
inline constexpr size_t kDecompCosineSubHeaderBytes = 9;

// Limits that keep hostile records bounded: samples in one record, nesting depth,
// transform sizes (powers of two only).
inline constexpr uint32_t kDecompMaxRecordSamples = 1u << 24;
inline constexpr int kDecompMaxNesting = 16;
inline constexpr uint32_t kDecompMaxTransformSize = 65536;

}  // namespace plenar
