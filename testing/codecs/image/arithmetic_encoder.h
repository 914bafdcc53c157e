// Arithmetic encoder that mirrors the player's decoder bit for bit: the same models and
// model updates, renormalisation at the half and quarter points, output bits packed into
// bytes least significant bit first. Test-side only; the player holds no encoder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/image/arithmetic_model.h"

namespace plenar::tools {

class ArithmeticEncoder {
 public:
  // Appends the coded sequence of `symbols` (each below `symbol_count`) and its end symbol
  // to `out`, with a model that starts uniform and is updated after each symbol. Returns
  // false when the symbol count or a symbol cannot be coded.
  bool EncodeAdaptive(std::span<const uint32_t> symbols, uint32_t symbol_count, uint32_t code_bits,
                      std::vector<uint8_t>* out);
  // Appends a stored frequency table (n + 1 16-bit values, scaled from the symbols'
  // counts) and the coded sequence with that static 16-bit model.
  bool EncodeStatic(std::span<const uint32_t> symbols, uint32_t symbol_count,
                    std::vector<uint8_t>* out);

 private:
  void Begin(std::vector<uint8_t>* out);
  void EncodeIndex(uint32_t index);
  void Finish();
  void PutBit(uint32_t bit);
  void PutBitPlusFollow(uint32_t bit);

  ArithmeticModel model_;
  std::vector<uint8_t>* out_ = nullptr;
  uint32_t low_ = 0;
  uint32_t high_ = 0;
  uint32_t follow_ = 0;
  uint32_t byte_ = 0;
  uint32_t bits_in_byte_ = 0;
};

}  // namespace plenar::tools
