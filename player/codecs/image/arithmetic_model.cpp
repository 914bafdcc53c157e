/*
 * Sets up and rescales the frequency tables that a decoding loop then reads and updates in place.
 * Configure fixes the sizes and the constants of the code width and has to succeed first;
 * StartUniform or StartStored then fills the symbol maps, the frequencies and their running sums;
 * Halve shrinks the sums once the total reaches its maximum.
 */
#include "player/codecs/image/arithmetic_model.h"

#include <new>

#include "platform/base/byte_order.h"

namespace plenar {

using platform::base::LoadLE16;

bool ArithmeticModel::Configure(uint32_t symbol_count, uint32_t code_bits) {
  if (symbol_count == 0 || symbol_count > kMaxSymbols) return false;
  if (code_bits != 16 && code_bits != 17) return false;
  const size_t entries = size_t{symbol_count} + 2;
  if (freq_.size() < kFrequencyPad + entries) {
    try {
      symbol_to_index_.resize(entries);
      index_to_symbol_.resize(entries);
      freq_.assign(kFrequencyPad + entries, 0);
      // The symbol search reads whole blocks of kSearchBlock entries from any index up to
      // the end index, and the update writes them from below it.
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
  // The bound is inclusive, so the end symbol n lands at index n + 1.
  for (uint32_t s = 0; s <= symbol_count_; ++s) {
    symbol_to_index_[s] = s + 1;
    index_to_symbol_[s + 1] = s;
  }
  index_to_symbol_[0] = 0;
}

void ArithmeticModel::StartUniform() {
  MapIdentity();
  const uint32_t end = end_index();
  uint16_t* f = freq();
  for (uint32_t i = 0; i <= end; ++i) {
    f[i] = 1;
    cum_[i] = end - i;
  }
  f[0] = 0;
}

size_t ArithmeticModel::StartStored(std::span<const uint8_t> bytes) {
  const uint32_t end = end_index();
  const size_t table_bytes = 2 * static_cast<size_t>(end);
  if (bytes.size() < table_bytes) return 0;
  MapIdentity();
  uint16_t* f = freq();
  f[0] = 0;
  cum_[end] = 0;
  uint64_t total = 0;
  for (uint32_t i = 1; i <= end; ++i) f[i] = LoadLE16(&bytes[2 * (i - 1)]);
  // Summing from the end down, frequencies 3, 1, 2 give cum[3] = 0, cum[2] = 2, cum[1] = 3 and
  // cum[0] = 6.
  for (uint32_t i = end; i >= 1; --i) {
    total += f[i];
    cum_[i - 1] = static_cast<uint32_t>(total > 0xFFFFFFFFull ? 0xFFFFFFFFull : total);
  }
  if (total == 0 || total > LargestSafeTotal()) return 0;
  return table_bytes;
}

uint32_t ArithmeticModel::Halve(const Tables& t) {
  uint32_t sum = 0;
  for (uint32_t i = t.end + 1; i-- > 0;) {
    // Rounding up keeps a frequency of 1 at 1, so no codable symbol drops out, while index 0 stays
    // 0 as the scan in Update needs.
    t.freq[i] = static_cast<uint16_t>((t.freq[i] + 1) / 2);
    t.cum[i] = sum;
    sum += t.freq[i];
  }
  return t.cum[0];
}

}  // namespace plenar
