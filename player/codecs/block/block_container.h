// The "DECOMP" block container of block-coded sound: records of 16-bit samples coded as
// plain bytes, byte pairs, deltas, integer Haar sub-bands or cosine-transform blocks, their
// byte blocks stored, zlib-coded or arithmetic-coded (layout in block_format.h).
//
// Both decoders treat the record as hostile: they read only the `available` bytes given,
// write only the destination's capacity, and report the record's length and count so that
// the caller can advance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/codecs/block/block_format.h"
#include "player/format/decode_budget.h"

namespace plenar {

enum DecompResult : int {
  kDecompOk = 0,
  // A cosine record whose sub-header is unusable: its samples are 0.
  kDecompFailed = -1,
  // The record's header cannot be trusted (shorter than its header, longer than what
  // remains, too many samples, nested too deep): the stream ends here.
  kDecompCorrupt = -2,
  // The record's header is sound but its body is not: the samples not decoded are 0 and
  // the stream goes on with the next record.
  kDecompBadBody = -3,
  // Memory ran out; nothing more is decoded from the record.
  kDecompOutOfMemory = -4,
  // The budget refused the record's working buffers; nothing more is decoded from it.
  kDecompOverBudget = -5,
};

// The inverse cosine transform of one block size: x_t = sqrt(2/N) * sum over k of X_k *
// cos(pi (2t + 1) k / 2N), the DC term weighted like the others. O(N log N) through the
// shared FFT. Sizes are powers of two up to kDecompMaxTransformSize.
class CDctTransform {
 public:
  CDctTransform() = default;

  // Prepares size n; nothing when n is the current size. False (size 0) when n is no
  // power of two in range or memory runs out.
  bool Resize(uint32_t n);
  uint32_t size() const { return size_; }

  // Transforms size() coefficients into size() outputs (may not alias).
  void Inverse(const float* coefficients, float* out);

 private:
  uint32_t size_ = 0;
  int order_ = 0;
  std::vector<float> twiddles_;  // (cos, -sin) of pi k / 2N for k < N
  std::vector<float> work_;      // N complex values
};

// Decodes one byte block into `destination` (at most `capacity` bytes; bytes the block
// does not produce are 0). `record_length` and `count` receive the header's fields when
// the header fits in `available`. kDecompOk or kDecompCorrupt.
int DecompDecodeBlock(const uint8_t* record, size_t available, uint8_t* destination,
                      size_t capacity, uint32_t* record_length, uint32_t* count);

// Decodes one sample record into `destination` (at most `capacity` samples; the caller
// gives the header's count). A count of 0 decodes nothing. A DecompResult; `record_length`
// and `count` are reported whenever the header fits. The working buffers a record needs
// beyond the destination are charged to budget while it decodes and given back after it
// (null: none); a record claims up to 2^24 samples in a few bytes.
int DecompDecodeSamples(const uint8_t* record, size_t available, int16_t* destination,
                        size_t capacity, uint32_t* record_length, uint32_t* count,
                        CDctTransform* transform, platform::base::DecodeBudget* budget);

}  // namespace plenar
