// Integer arithmetic decoding of symbol sequences (low, high and code-value registers of 16
// or 17 bits, renormalised at the half and quarter points) over an adaptive model that
// starts uniform or a static model stored in front of the coded bits. Every sequence ends
// with an end symbol. Bytes are consumed least significant bit first while the code value
// is built most significant bit first.
//
// The wavelet still-image codec decodes its bands with it; the block container decodes
// its arithmetic-coded blocks with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "player/codecs/image/arithmetic_model.h"

namespace plenar {

// What one sequence decoder achieved.
struct ArithmeticSequence {
  // Offset in the input just past the last byte the decoder took (never past the input's
  // end). It can lie up to the code width's bytes past the last byte the sequence needed.
  size_t end = 0;
  // Symbols written to the output.
  size_t count = 0;
  // True when the end symbol was reached. False for a corrupt sequence: a model that
  // cannot be used, input that ran out before the end symbol, or more symbols than the
  // output holds; nothing is read or written outside the given spans either way.
  bool ok = false;
};

// Whether the sequence decoders may take their processor-specific path where the processor
// has it (the default); they give the same results either way. For every thread at once.
void EnableArithmeticFastPath(bool on);

class CArithmeticDecoder {
 public:
  CArithmeticDecoder() = default;
  CArithmeticDecoder(const CArithmeticDecoder&) = delete;
  CArithmeticDecoder& operator=(const CArithmeticDecoder&) = delete;

  // The four sequence decoders. `symbol_count` is n; symbol s is written as
  // s - floor((n - 1) / 2) (centred on 0; byte outputs keep the low 8 bits), or as s itself
  // by the raw decoder.
  // 16-bit code, static model stored in front of the coded bits, not updated.
  ArithmeticSequence DecodeStaticBytes(std::span<const uint8_t> input, std::span<uint8_t> out,
                                       uint32_t symbol_count);
  // 16-bit code, uniform model updated after each symbol.
  ArithmeticSequence DecodeAdaptiveBytes(std::span<const uint8_t> input, std::span<uint8_t> out,
                                         uint32_t symbol_count);
  ArithmeticSequence DecodeAdaptiveRawBytes(std::span<const uint8_t> input, std::span<uint8_t> out,
                                            uint32_t symbol_count);
  // 17-bit code, uniform model updated after each symbol, signed 16-bit outputs.
  ArithmeticSequence DecodeAdaptiveShorts(std::span<const uint8_t> input, std::span<int16_t> out,
                                          uint32_t symbol_count);

  // The steps the sequence decoders are made of, for callers that drive a model themselves.
  // Configure: false when the symbol count or width cannot be used.
  bool Configure(uint32_t symbol_count, uint32_t code_bits) {
    return model_.Configure(symbol_count, code_bits);
  }
  void StartUniformModel() { model_.StartUniform(); }
  // Reads the stored model at the input position and moves past it; false when the table is
  // cut short or its frequencies cannot be used (all 0, or a total too large).
  bool StartStoredModel();
  // SetInput starts reading at `position` with no bits in hand. ResetInput drops the
  // bits in hand of a partly read byte, so that the next bit is the next byte's first.
  void SetInput(std::span<const uint8_t> input, size_t position = 0);
  void ResetInput();
  // The next input bit, least significant first; 0 once the input has ended.
  int ReadBit();
  void StartDecoding();
  // The model index of the next symbol; the end index leaves the registers as they are.
  uint32_t DecodeSymbol();
  void UpdateModel(uint32_t index) { model_.Update(index); }

  const ArithmeticModel& model() const { return model_; }
  size_t position() const { return position_ - bits_left_ / 8; }
  // Bits handed out as 0 after the input had ended.
  uint32_t bits_past_end() const { return bits_past_end_; }

 private:
  // A whole sequence with the registers and the bit reader in locals; symbols are written
  // less `offset`.
  template <typename T, bool kAdaptive, uint32_t bits>
  ArithmeticSequence Run(std::span<T> out, int offset);
  // The next n (at most 32) input bits as one number, the first bit most significant, as
  // n calls of ReadBit would give them.
  uint32_t ReadBits(uint32_t n) {
    if (n <= bits_left_) {
      bits_left_ -= n;
      return static_cast<uint32_t>((bit_buffer_ >> bits_left_) & ((uint64_t{1} << n) - 1));
    }
    return ReadBitsAcrossBytes(n);
  }
  uint32_t ReadBitsAcrossBytes(uint32_t n);

  ArithmeticModel model_;
  std::span<const uint8_t> input_;
  size_t position_ = 0;
  uint32_t low_ = 0;
  uint32_t high_ = 0;
  uint32_t value_ = 0;
  // The unread bits of the bytes taken ahead, in its low bits_left_ bits, the next one
  // highest: each byte is stored bit-reversed, so runs of bits come out in one shift.
  // position_ lies past these bytes; whole bytes in the buffer are not counted as taken.
  uint64_t bit_buffer_ = 0;
  uint32_t bits_left_ = 0;
  uint32_t bits_past_end_ = 0;
};

}  // namespace plenar
