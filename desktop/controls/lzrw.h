// The library's block compressor, an LZRW1 variant: a block holds at most 32781 input
// bytes. Byte 0 is 0x40 (compressed) or 0x80 (stored: the input follows). A compressed
// block continues with groups of a 16-bit big-endian control word and up to 16 items;
// bit 15 describes the group's first item. A 0 bit is a literal byte. A 1 bit is a copy
// (2 bytes, big-endian distance * 16 + length - 3: length 3..18 bytes from distance
// 1..4095 back) or a run (4 bytes: 0, big-endian count - 16, the byte: count 16..4095);
// a zero distance (the first 12 bits) marks the run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brindle {

inline constexpr size_t kLzrwMaxInput = 32781;
inline constexpr size_t kLzrwMaxBlock = kLzrwMaxInput + 1;
inline constexpr size_t kLzrwMaxRun = 4095;

// The block for at most kLzrwMaxInput bytes (more is a caller error: empty result).
std::vector<uint8_t> LzrwCompress(std::span<const uint8_t> input);
// Expands a block into out (replaced). False for a damaged block: longer than
// kLzrwMaxBlock, expanding beyond kLzrwMaxInput, a run over kLzrwMaxRun, copying from
// before the output's start or ending inside an item.
bool LzrwDecompress(std::span<const uint8_t> block, std::vector<uint8_t>* out);
// The bytes a block expands to, read from its items without expanding it: a walk
// over the block's bytes, not its output. At most kLzrwMaxInput; for a damaged block no
// more than what LzrwDecompress would refuse it at.
size_t LzrwExpandedSize(std::span<const uint8_t> block);

namespace internal {
// Every byte LzrwDecompress has made in this process, damaged blocks' included: the work
// that tests and fuzz targets hold against a load's bound.
extern std::atomic<uint64_t> lzrw_bytes_decoded;
}  // namespace internal

}  // namespace brindle
