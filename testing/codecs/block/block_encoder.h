// Test-side encoder of the "DECOMP" block container (player/codecs/block/block_format.h):
// byte blocks stored, zlib-coded or arithmetic-coded, and sample records of every coding,
// nested as the decoder allows. The player holds no encoder; tests, fuzz seeds,
// benchmarks and kvxf-pack use this one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace plenar::tools {

enum class ByteCoding { kStored, kZlib, kArithmetic };

struct SampleCoding {
  // 0 (plain samples), kDecompSplitBytes, kDecompDelta, kDecompHaar or kDecompCosine.
  uint32_t kind = 0;
  ByteCoding bytes = ByteCoding::kStored;
  // kDecompDelta: how the differences are coded (plain samples when null).
  std::shared_ptr<const SampleCoding> inner{};
  // kDecompHaar: bands, and with segments > 0 a shift dropped from the detail bands
  // (lossy; 0 keeps them exact).
  uint8_t bands = 4;
  uint8_t segments = 0;
  uint8_t detail_shift = 0;
  // kDecompCosine: block size (a power of two), window strength in hundredths, and the
  // shift taken off every coefficient (0 keeps all but the rounding).
  uint32_t transform_size = 256;
  int8_t window = 0;
  uint8_t coefficient_shift = 0;
};

// One byte block: header (record length, count = bytes.size(), flags) and body.
std::vector<uint8_t> EncodeByteBlock(std::span<const uint8_t> bytes, ByteCoding coding);

// One sample record of `samples` with `coding`.
std::vector<uint8_t> EncodeSampleRecord(std::span<const int16_t> samples, const SampleCoding& coding);

// The record of count 0 that ends a block-coded stream.
std::vector<uint8_t> EncodeEndRecord();

// A whole block-coded stream: records of at most `record_samples` samples, then the end
// record.
std::vector<uint8_t> EncodeBlockStream(std::span<const int16_t> samples, const SampleCoding& coding,
                                       size_t record_samples = 8192);

// Records of the most samples a record may claim (2^24) in a few bytes each, one of every
// sample coding whose decode needs room for the count: plain and split bytes, differences
// nested to the deepest level, Haar bands of the longest transform, cosine blocks whose
// byte block claims the most it may decode. No end record.
std::vector<uint8_t> EncodeClaimingRecords();

}  // namespace plenar::tools
