// The adaptive and stored frequency models of the integer arithmetic coder, shared by the
// decoder and by any encoder that must mirror it bit for bit.
//
// Layout: index i (1 .. n + 1) has a frequency; the cumulative frequency of index i is the
// sum of the frequencies of all indices *above* i, so cum[0] is the total and cum[n + 1] is
// 0. Symbols 0 .. n - 1 start at indices 1 .. n and index n + 1 is the end symbol. Adaptive
// models keep indices sorted by falling frequency, moving a symbol up when it overtakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>
#include <span>

namespace plenar {

class ArithmeticModel {
 public:
  // Largest symbol count of one sequence (the end symbol comes on top).
  static constexpr uint32_t kMaxSymbols = 16383;
  static constexpr uint32_t kIncrement = 10;
  // Cumulative frequencies the decoder's symbol search compares at once.
  static constexpr uint32_t kSearchBlock = 8;

  ArithmeticModel() = default;

  // Sets the symbol count n and the code width (16 or 17 bits), growing the tables to hold
  // indices 0 .. n + 1 and symbols 0 .. n (the end symbol included). False, with the model
  // unusable, when n is 0 or above kMaxSymbols, the width is not 16 or 17, or memory for
  // the tables cannot be had.
  bool Configure(uint32_t symbol_count, uint32_t code_bits);

  // Every index gets frequency 1 (index 0 gets 0); symbol s sits at index s + 1.
  void StartUniform();

  // Frequencies of indices 1 .. n + 1 as n + 1 little-endian 16-bit values at the front of
  // `bytes`. Returns the bytes used (2 (n + 1)), or 0 when the table is cut short, all its
  // frequencies are 0, or its total is too large for the code width's 32-bit arithmetic.
  size_t StartStored(std::span<const uint8_t> bytes);

  // Halves the model when its total has reached the maximum, moves the symbol of `index`
  // up past the indices of equal frequency and adds the increment to it.
  void Update(uint32_t index);

  uint32_t symbol_count() const { return symbol_count_; }
  uint32_t end_index() const { return symbol_count_ + 1; }
  uint32_t code_bits() const { return code_bits_; }
  uint32_t top() const { return top_; }
  uint32_t first_quarter() const { return first_quarter_; }
  uint32_t half() const { return 2 * first_quarter_; }
  uint32_t third_quarter() const { return 3 * first_quarter_; }
  uint32_t max_total() const { return max_total_; }

  uint32_t total() const { return cum_[0]; }
  uint32_t cum(uint32_t index) const { return cum_[index]; }
  // cum of indices 0 .. n + 1, followed by kSearchBlock - 1 readable entries of any value.
  const uint32_t* cumulative() const { return cum_.data(); }
  uint32_t frequency(uint32_t index) const { return freq_[index]; }
  uint32_t SymbolOf(uint32_t index) const { return index_to_symbol_[index]; }
  uint32_t IndexOf(uint32_t symbol) const { return symbol_to_index_[symbol]; }

  // The largest total for which range x total stays inside 32 bits at this code width.
  uint32_t LargestSafeTotal() const { return static_cast<uint32_t>(0xFFFFFFFFull / (top_ + 1ull)); }

 private:
  void MapIdentity();

  uint32_t symbol_count_ = 0;
  uint32_t code_bits_ = 16;
  uint32_t top_ = 0xFFFF;
  uint32_t first_quarter_ = 0x4000;
  uint32_t max_total_ = 8192;
  std::vector<uint32_t> symbol_to_index_;
  std::vector<uint32_t> index_to_symbol_;
  std::vector<uint16_t> freq_;
  std::vector<uint32_t> cum_;
};

}  // namespace plenar
