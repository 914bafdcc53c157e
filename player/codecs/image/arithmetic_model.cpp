#include "player/codecs/image/arithmetic_model.h"

#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "player/format/byte_order.h"

namespace plenar {

namespace {

constexpr uint32_t kFirstEntries = 8;

}  // namespace

bool ArithmeticModel::Configure(uint32_t symbol_count, uint32_t code_bits) {
  if (symbol_count == 0 || symbol_count > kMaxSymbols) return false;
  if (code_bits != 16 && code_bits != 17) return false;
  const size_t entries = size_t{symbol_count} + 2;
  if (freq_.size() < entries) {
    try {
      symbol_to_index_.resize(entries);
      index_to_symbol_.resize(entries);
      freq_.resize(entries);
      // The symbol search reads whole blocks of kSearchBlock entries from any index up to
      // the end index.
      cum_.resize(entries + kSearchBlock - 1);
    } catch (const std::bad_alloc&) {
      symbol_count_ = 0;
      return false;
    }
  }
  symbol_count_ = symbol_count;
  code_bits_ = code_bits;
  top_ = (1u << code_bits) - 1;
  first_quarter_ = top_ / 4 + 1;
  max_total_ = code_bits <= 16 ? 8192 : 16300;
  return true;
}

void ArithmeticModel::MapIdentity() {
  for (uint32_t s = 0; s <= symbol_count_; ++s) {
    symbol_to_index_[s] = s + 1;
    index_to_symbol_[s + 1] = s;
  }
  index_to_symbol_[0] = 0;
}

void ArithmeticModel::StartUniform() {
  MapIdentity();
  const uint32_t end = end_index();
  for (uint32_t i = 0; i <= end; ++i) {
    freq_[i] = 1;
    cum_[i] = end - i;
  }
  freq_[0] = 0;
}

size_t ArithmeticModel::StartStored(std::span<const uint8_t> bytes) {
  const uint32_t end = end_index();
  const size_t table_bytes = 2 * static_cast<size_t>(end);
  if (bytes.size() < table_bytes) return 0;
  MapIdentity();
  freq_[0] = 0;
  cum_[end] = 0;
  uint64_t total = 0;
  for (uint32_t i = 1; i <= end; ++i) freq_[i] = LoadLE16(&bytes[2 * (i - 1)]);
  for (uint32_t i = end; i >= 1; --i) {
    total += freq_[i];
    cum_[i - 1] = static_cast<uint32_t>(total > 0xFFFFFFFFull ? 0xFFFFFFFFull : total);
  }
  if (total == 0 || total > LargestSafeTotal()) return 0;
  return table_bytes;
}

void ArithmeticModel::Update(uint32_t index) {
  const uint32_t end = end_index();
  if (cum_[0] >= max_total_) {
    uint32_t sum = 0;
    for (uint32_t i = end + 1; i-- > 0;) {
      freq_[i] = static_cast<uint16_t>((freq_[i] + 1) / 2);
      cum_[i] = sum;
      sum += freq_[i];
    }
  }
  uint32_t j = index;
#if defined(__SSE2__)
  // Runs of equal frequencies are long while a model is young: eight entries at a time
  // until one differs, then one at a time.
  const __m128i same = _mm_set1_epi16(static_cast<int16_t>(freq_[index]));
  while (j >= 9) {
    const __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&freq_[j - 8]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(below, same)) != 0xFFFF) break;
    j -= 8;
  }
#endif
  while (j > 1 && freq_[j - 1] == freq_[j]) --j;
  if (j < index) {
    const uint32_t symbol_j = index_to_symbol_[j];
    const uint32_t symbol_index = index_to_symbol_[index];
    index_to_symbol_[j] = symbol_index;
    index_to_symbol_[index] = symbol_j;
    symbol_to_index_[symbol_j] = index;
    symbol_to_index_[symbol_index] = j;
  }
  freq_[j] = static_cast<uint16_t>(freq_[j] + kIncrement);
  // j is mostly small and varies from symbol to symbol: the first entries take the
  // increment or nothing without a loop whose end the processor would have to guess.
  uint32_t* cum = cum_.data();
  // The smallest table, three entries and the search's padding, holds the first entries.
  static_assert(kFirstEntries == 8 && kFirstEntries <= 3 + kSearchBlock - 1);
#if defined(__SSE2__)
  const __m128i before = _mm_set1_epi32(static_cast<int>(j));
  const __m128i increment = _mm_set1_epi32(static_cast<int>(kIncrement));
  auto add = [&](uint32_t* at, __m128i k) {
    auto* block = reinterpret_cast<__m128i*>(at);
    const __m128i step = _mm_and_si128(_mm_cmpgt_epi32(before, k), increment);
    _mm_storeu_si128(block, _mm_add_epi32(_mm_loadu_si128(block), step));
  };
  add(cum, _mm_setr_epi32(0, 1, 2, 3));
  add(cum + 4, _mm_setr_epi32(4, 5, 6, 7));
#else
  for (uint32_t k = 0; k < kFirstEntries; ++k) cum[k] += k < j ? kIncrement : 0;
#endif
  uint32_t k = kFirstEntries;
#if defined(__SSE2__)
  for (; k + 4 <= j; k += 4) {
    auto* block = reinterpret_cast<__m128i*>(cum + k);
    _mm_storeu_si128(block, _mm_add_epi32(_mm_loadu_si128(block), increment));
  }
#endif
  for (; k < j; ++k) cum[k] += kIncrement;
}

}  // namespace plenar
