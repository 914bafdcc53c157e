#include "player/codecs/image/arithmetic_decoder.h"

namespace plenar {

void CArithmeticDecoder::SetInput(std::span<const uint8_t> input, size_t position) {
  input_ = input;
  position_ = position < input.size() ? position : input.size();
}

void CArithmeticDecoder::ResetInput() {
  bits_left_ = 0;
  bits_past_end_ = 0;
}

bool CArithmeticDecoder::StartStoredModel() {
  const size_t used = model_.StartStored(input_.subspan(position_));
  if (used == 0) return false;
  position_ += used;
  return true;
}

int CArithmeticDecoder::ReadBit() {
  if (bits_left_ == 0) {
    if (position_ < input_.size()) {
      bit_buffer_ = input_[position_++];
    } else {
      // Past the end the classic decoder feeds zeros; the count tells a lookahead at the
      // end of the data from a sequence that never ends.
      bit_buffer_ = 0;
      ++bits_past_end_;
      return 0;
    }
    bits_left_ = 8;
  }
  const int bit = static_cast<int>(bit_buffer_ & 1);
  bit_buffer_ >>= 1;
  --bits_left_;
  return bit;
}

void CArithmeticDecoder::StartDecoding() {
  value_ = 0;
  for (uint32_t i = 0; i < model_.code_bits(); ++i) value_ = 2 * value_ + ReadBit();
  low_ = 0;
  high_ = model_.top();
}

uint32_t CArithmeticDecoder::DecodeSymbol() {
  // The model's total is bounded (Configure, StartStored and the halving in Update), so
  // none of the products below leaves 32 bits, and low <= value <= high holds for any
  // input bits.
  const uint32_t range = high_ - low_ + 1;
  const uint32_t total = model_.total();
  const uint32_t target = ((value_ - low_ + 1) * total - 1) / range;
  const uint32_t end = model_.end_index();
  uint32_t i = 1;
  while (i < end && model_.cum(i) > target) ++i;
  if (i == end) return i;
  high_ = low_ + range * model_.cum(i - 1) / total - 1;
  low_ = low_ + range * model_.cum(i) / total;
  const uint32_t half = model_.half();
  const uint32_t first = model_.first_quarter();
  const uint32_t third = model_.third_quarter();
  for (;;) {
    if (high_ < half) {
    } else if (low_ >= half) {
      value_ -= half;
      low_ -= half;
      high_ -= half;
    } else if (low_ >= first && high_ < third) {
      value_ -= first;
      low_ -= first;
      high_ -= first;
    } else {
      break;
    }
    low_ = 2 * low_;
    high_ = 2 * high_ + 1;
    value_ = 2 * value_ + ReadBit();
  }
  return i;
}

template <typename T>
ArithmeticSequence CArithmeticDecoder::Run(std::span<T> out, Output mapping, bool adaptive) {
  ArithmeticSequence result;
  const uint32_t n = model_.symbol_count();
  const int offset = mapping == Output::kCentred ? static_cast<int>((n - 1) / 2) : 0;
  ResetInput();
  StartDecoding();
  const uint32_t end = model_.end_index();
  for (;;) {
    // A lookahead of the code width may run past the data; more than that means the data
    // ended before the end symbol.
    if (bits_past_end_ > model_.code_bits()) break;
    const uint32_t index = DecodeSymbol();
    if (index == end) {
      result.ok = true;
      break;
    }
    if (result.count == out.size()) break;
    const int value = static_cast<int>(model_.SymbolOf(index)) - offset;
    out[result.count++] = static_cast<T>(value);
    if (adaptive) UpdateModel(index);
  }
  result.end = position_;
  return result;
}

ArithmeticSequence CArithmeticDecoder::DecodeStaticBytes(std::span<const uint8_t> input,
                                                         std::span<uint8_t> out,
                                                         uint32_t symbol_count) {
  SetInput(input);
  if (!Configure(symbol_count, 16) || !StartStoredModel()) return {};
  return Run(out, Output::kCentred, false);
}

ArithmeticSequence CArithmeticDecoder::DecodeAdaptiveBytes(std::span<const uint8_t> input,
                                                           std::span<uint8_t> out,
                                                           uint32_t symbol_count) {
  SetInput(input);
  if (!Configure(symbol_count, 16)) return {};
  StartUniformModel();
  return Run(out, Output::kCentred, true);
}

ArithmeticSequence CArithmeticDecoder::DecodeAdaptiveRawBytes(std::span<const uint8_t> input,
                                                              std::span<uint8_t> out,
                                                              uint32_t symbol_count) {
  SetInput(input);
  if (!Configure(symbol_count, 16)) return {};
  StartUniformModel();
  return Run(out, Output::kRaw, true);
}

ArithmeticSequence CArithmeticDecoder::DecodeAdaptiveShorts(std::span<const uint8_t> input,
                                                            std::span<int16_t> out,
                                                            uint32_t symbol_count) {
  SetInput(input);
  if (!Configure(symbol_count, 17)) return {};
  StartUniformModel();
  return Run(out, Output::kCentred, true);
}

}  // namespace plenar
