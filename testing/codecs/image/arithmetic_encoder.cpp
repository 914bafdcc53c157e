/*
 * Narrows an interval for each symbol in proportion to the model's cumulative counts and writes a
 * bit as soon as the interval lies within one half. Both public methods set up the model first,
 * then call Begin, which reads the model's top value, then EncodeIndex per symbol and for the end
 * symbol, and finally Finish. Begin resets the interval and the bit buffer, so one object can code
 * many sequences in turn.
 */
#include "testing/codecs/image/arithmetic_encoder.h"

#include <algorithm>

#include "platform/base/byte_order.h"

namespace plenar::tools {

using platform::base::StoreLE16;

void ArithmeticEncoder::Begin(std::vector<uint8_t>* out) {
  out_ = out;
  low_ = 0;
  high_ = model_.top();
  follow_ = 0;
  byte_ = 0;
  bits_in_byte_ = 0;
}

void ArithmeticEncoder::PutBit(uint32_t bit) {
  byte_ |= bit << bits_in_byte_;
  if (++bits_in_byte_ == 8) {
    out_->push_back(static_cast<uint8_t>(byte_));
    byte_ = 0;
    bits_in_byte_ = 0;
  }
}

// Pending bits are the opposite of the bit that settles them: with follow_ = 2, a 1 goes out as 1,
// 0, 0.
void ArithmeticEncoder::PutBitPlusFollow(uint32_t bit) {
  PutBit(bit);
  for (; follow_ > 0; --follow_) PutBit(bit ^ 1);
}

void ArithmeticEncoder::EncodeIndex(uint32_t index) {
  const uint32_t range = high_ - low_ + 1;
  const uint32_t total = model_.total();
  // Cumulative counts fall as the index rises, so index - 1 gives the upper bound. high_ must be
  // set first, because it needs the old low_.
  high_ = low_ + range * model_.cum(index - 1) / total - 1;
  low_ = low_ + range * model_.cum(index) / total;
  const uint32_t half = model_.half();
  const uint32_t first = model_.first_quarter();
  const uint32_t third = model_.third_quarter();
  for (;;) {
    if (high_ < half) {
      PutBitPlusFollow(0);
    } else if (low_ >= half) {
      PutBitPlusFollow(1);
      low_ -= half;
      high_ -= half;
    } else if (low_ >= first && high_ < third) {
      // The interval straddles the midpoint inside the middle half. The bit is still open, but the
      // one after it will be its opposite, so it is only counted.
      ++follow_;
      low_ -= first;
      high_ -= first;
    } else {
      break;
    }
    low_ = 2 * low_;
    high_ = 2 * high_ + 1;
  }
}

void ArithmeticEncoder::Finish() {
  // One more pending bit makes two differing bits at least, enough to name a quarter inside the
  // interval. Unused bits of the last byte stay 0.
  ++follow_;
  PutBitPlusFollow(low_ < model_.first_quarter() ? 0 : 1);
  if (bits_in_byte_ > 0) out_->push_back(static_cast<uint8_t>(byte_));
  bits_in_byte_ = 0;
}

bool ArithmeticEncoder::EncodeAdaptive(std::span<const uint32_t> symbols, uint32_t symbol_count,
                                       uint32_t code_bits, std::vector<uint8_t>* out) {
  if (!model_.Configure(symbol_count, code_bits)) return false;
  model_.StartUniform();
  Begin(out);
  for (uint32_t s : symbols) {
    if (s >= symbol_count) return false;
    const uint32_t index = model_.IndexOf(s);
    EncodeIndex(index);
    // Updated only after coding, since a decoder learns the symbol only then.
    model_.Update(index);
  }
  EncodeIndex(model_.end_index());
  Finish();
  return true;
}

bool ArithmeticEncoder::EncodeStatic(std::span<const uint32_t> symbols, uint32_t symbol_count,
                                     std::vector<uint8_t>* out) {
  if (!model_.Configure(symbol_count, 16)) return false;
  std::vector<uint64_t> counts(symbol_count + 1, 0);
  for (uint32_t s : symbols) {
    if (s >= symbol_count) return false;
    ++counts[s];
  }
  // Scale the counts to a total within the model's maximum, keeping every used symbol and
  // the end symbol at least 1.
  const uint64_t limit = model_.max_total() - 1;
  // Starts at 1 for the end symbol.
  uint64_t used = 1;
  for (uint32_t s = 0; s < symbol_count; ++s) used += counts[s] > 0 ? 1 : 0;
  const uint64_t sum = symbols.size();
  std::vector<uint8_t> table(2 * (size_t{symbol_count} + 1));
  for (uint32_t s = 0; s < symbol_count; ++s) {
    uint64_t f = 0;
    if (counts[s] > 0) {
      // Shares are rounded down but kept at 1 or more. With limit 100, used 4 and sum 300, a count
      // of 150 becomes 48 and a count of 1 stays 1. Reserving `used` keeps the total within the
      // limit.
      f = sum <= limit - used ? counts[s] : std::max<uint64_t>(1, counts[s] * (limit - used) / sum);
    }
    StoreLE16(&table[2 * s], static_cast<uint16_t>(f));
  }
  StoreLE16(&table[2 * symbol_count], 1);
  // Codes with the scaled table itself, not the true counts, because the table is what precedes
  // the code in the output.
  if (model_.StartStored(table) == 0) return false;
  out->insert(out->end(), table.begin(), table.end());
  Begin(out);
  for (uint32_t s : symbols) EncodeIndex(model_.IndexOf(s));
  EncodeIndex(model_.end_index());
  Finish();
  return true;
}

}  // namespace plenar::tools
