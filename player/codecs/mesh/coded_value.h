// The record that the value coder reads and writes: a number and how it is stored.
#pragma once

#include <cstdint>

namespace plenar::qc {

inline constexpr uint8_t kValueCoded = 0;  // entropy-coded through the stream's code table
inline constexpr uint8_t kValueRaw = 1;    // stored as a plain field of raw_width bits

struct CodedValue {
  int32_t value = 0;
  uint8_t mode = kValueCoded;
  uint8_t raw_width = 0;  // 0..32, used only by raw records
};

// Coverage percentages: the share of coded records that the code table must cover
// directly; the rest go through the escape.
inline constexpr int kTopologyCoverage = 100;
inline constexpr int kAttributeCoverage = 98;
// In place of a percentage: the code table that makes the section smallest, whatever
// share it covers (the decoder takes any table).
inline constexpr int kCoverageFewestBits = -1;

}  // namespace plenar::qc

namespace plenar::qc {

// Longest code the value coder writes or accepts. Counts are 32-bit, so a Huffman code
// over them never grows past 48 bits; the limit keeps canonical codes inside 64 bits.
inline constexpr int kMaxValueCodeLength = 60;

}  // namespace plenar::qc
