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
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plenar {

class ArithmeticModel {
 public:
  // Largest symbol count of one sequence (the end symbol comes on top).
  static constexpr uint32_t kMaxSymbols = 16383;
  static constexpr uint32_t kIncrement = 10;
  // Cumulative frequencies the decoder's symbol search compares at once.
  static constexpr uint32_t kSearchBlock = 8;
  // Zero frequencies kept below index 0, so that the update's scan for the run of equal
  // frequencies reads whole blocks from any index and stops at them.
  static constexpr uint32_t kFrequencyPad = 8;

  // The tables as plain pointers, for a decoding loop that keeps them in registers.
  struct Tables {
    uint32_t* cum;
    uint16_t* freq;
    uint32_t* index_to_symbol;
    uint32_t* symbol_to_index;
    uint32_t end;
    uint32_t max_total;
  };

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
  void Update(uint32_t index) { Update(tables(), index, total()); }
  // `total` is cum[0]; returns the new total.
  static uint32_t Update(const Tables& t, uint32_t index, uint32_t total);
  Tables tables() {
    return {cum_.data(),
            freq_.data() + kFrequencyPad,
            index_to_symbol_.data(),
            symbol_to_index_.data(),
            end_index(),
            max_total_};
  }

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
  uint32_t frequency(uint32_t index) const { return freq_[kFrequencyPad + index]; }
  uint32_t SymbolOf(uint32_t index) const { return index_to_symbol_[index]; }
  uint32_t IndexOf(uint32_t symbol) const { return symbol_to_index_[symbol]; }

  // The largest total for which range x total stays inside 32 bits at this code width.
  uint32_t LargestSafeTotal() const { return static_cast<uint32_t>(0xFFFFFFFFull / (top_ + 1ull)); }

 private:
  void MapIdentity();
  uint16_t* freq() { return freq_.data() + kFrequencyPad; }
  // Halves every frequency (the total has reached its maximum); returns the new total.
  static uint32_t Halve(const Tables& t);

  uint32_t symbol_count_ = 0;
  uint32_t code_bits_ = 16;
  uint32_t top_ = 0xFFFF;
  uint32_t first_quarter_ = 0x4000;
  uint32_t max_total_ = 8192;
  std::vector<uint32_t> symbol_to_index_;
  std::vector<uint32_t> index_to_symbol_;
  std::vector<uint16_t> freq_;  // kFrequencyPad zeros, then indices 0 .. n + 1
  std::vector<uint32_t> cum_;
};

// Inline, so that decoding loops keep the tables and the update in registers.
[[gnu::always_inline]] inline uint32_t ArithmeticModel::Update(const Tables& t, uint32_t index,
                                                               uint32_t total) {
  // The total comes in and goes out in a register, not through the stores below.
  if (total >= t.max_total) total = Halve(t);
  uint16_t* freq = t.freq;
  // j: the first index of the run of frequencies equal to the symbol's. Frequencies fall
  // with the index and are at least 1 from index 1 on, while index 0 and the pad below it
  // hold 0, so the scan ends there at the latest.
  uint32_t j = index;
  const uint16_t f = freq[index];
#if defined(__SSE2__)
  // Mostly the entry below differs already. It is read alone: a block read that takes the
  // entry of a recent update would wait for that store to reach the cache.
  const __m128i same = _mm_set1_epi16(static_cast<int16_t>(f));
  while (freq[j - 1] == f) {
    const __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(freq + j - 8));
    const uint32_t differ =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(below, same))) ^ 0xFFFFu;
    if (differ != 0) {
      // The highest differing entry ends the run; two mask bits per entry.
      j = j - 8 + (31 - static_cast<uint32_t>(__builtin_clz(differ))) / 2 + 1;
      break;
    }
    j -= 8;
  }
#else
  while (freq[j - 1] == f) --j;
#endif
  if (j < index) {
    const uint32_t symbol_j = t.index_to_symbol[j];
    const uint32_t symbol_index = t.index_to_symbol[index];
    t.index_to_symbol[j] = symbol_index;
    t.index_to_symbol[index] = symbol_j;
    t.symbol_to_index[symbol_j] = index;
    t.symbol_to_index[symbol_index] = j;
  }
  freq[j] = static_cast<uint16_t>(freq[j] + kIncrement);
  // cum[0 .. j - 1] take the increment, in blocks of kSearchBlock entries that add it below
  // j and nothing from j on: j is mostly small and varies from symbol to symbol, so one
  // block without a guessed loop end does most updates. The last block stays inside the
  // search's padding past the end index.
  uint32_t* cum = t.cum;
  static_assert(kSearchBlock == 8);
#if defined(__SSE2__)
  const __m128i before = _mm_set1_epi32(static_cast<int>(j));
  const __m128i increment = _mm_set1_epi32(static_cast<int>(kIncrement));
  __m128i k0 = _mm_setr_epi32(0, 1, 2, 3);
  __m128i k1 = _mm_setr_epi32(4, 5, 6, 7);
  const __m128i eight = _mm_set1_epi32(8);
  uint32_t k = 0;
  do {
    auto* b0 = reinterpret_cast<__m128i*>(cum + k);
    auto* b1 = reinterpret_cast<__m128i*>(cum + k + 4);
    _mm_storeu_si128(b0, _mm_add_epi32(_mm_loadu_si128(b0),
                                       _mm_and_si128(_mm_cmpgt_epi32(before, k0), increment)));
    _mm_storeu_si128(b1, _mm_add_epi32(_mm_loadu_si128(b1),
                                       _mm_and_si128(_mm_cmpgt_epi32(before, k1), increment)));
    k0 = _mm_add_epi32(k0, eight);
    k1 = _mm_add_epi32(k1, eight);
    k += kSearchBlock;
  } while (k < j);
#else
  for (uint32_t k = 0; k < j; ++k) cum[k] += kIncrement;
#endif
  return total + kIncrement;
}

}  // namespace plenar
