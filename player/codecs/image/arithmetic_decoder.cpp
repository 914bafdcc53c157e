#include "player/codecs/image/arithmetic_decoder.h"

#include <bit>

#include "player/format/byte_order.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plenar {

void CArithmeticDecoder::SetInput(std::span<const uint8_t> input, size_t position) {
  input_ = input;
  position_ = position < input.size() ? position : input.size();
  bits_left_ = 0;
}

void CArithmeticDecoder::ResetInput() {
  position_ -= bits_left_ / 8;
  bits_left_ = 0;
  bits_past_end_ = 0;
}

bool CArithmeticDecoder::StartStoredModel() {
  ResetInput();
  const size_t used = model_.StartStored(input_.subspan(position_));
  if (used == 0) return false;
  position_ += used;
  return true;
}

namespace {

// Bytes are consumed least significant bit first.
constexpr uint8_t Reverse8(uint32_t b) {
  b = ((b & 0xF0) >> 4) | ((b & 0x0F) << 4);
  b = ((b & 0xCC) >> 2) | ((b & 0x33) << 2);
  b = ((b & 0xAA) >> 1) | ((b & 0x55) << 1);
  return static_cast<uint8_t>(b);
}

struct ReversedBytes {
  uint8_t table[256];
  constexpr ReversedBytes() : table() {
    for (uint32_t b = 0; b < 256; ++b) table[b] = Reverse8(b);
  }
};
constexpr ReversedBytes kReversed;

// The first index from 1 on whose cumulative frequency is at most `target`. The likely
// symbols sit at the first indices of an adaptive model, so the search takes blocks of
// entries from the front; cum never grows with the index, so within a block the passing
// entries come first and the first failing one is the answer. Entries past the end index
// may hold anything: the end index's 0 stops the search before them.
[[gnu::always_inline]] inline uint32_t FirstIndexAtMost(const uint32_t* cum, uint32_t target) {
  static_assert(ArithmeticModel::kSearchBlock == 8);
  uint32_t i = 1;
#if defined(__SSE2__)
  // Totals stay far below 2^31 (LargestSafeTotal), so signed comparisons serve.
  const __m128i bound = _mm_set1_epi32(static_cast<int>(target));
  for (;;) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cum + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cum + i + 4));
    const __m128i above = _mm_packs_epi32(_mm_cmpgt_epi32(a, bound), _mm_cmpgt_epi32(b, bound));
    const uint32_t passing = static_cast<uint32_t>(_mm_movemask_epi8(above)) ^ 0xFFFFu;
    if (passing != 0) return i + static_cast<uint32_t>(__builtin_ctz(passing)) / 2;
    i += ArithmeticModel::kSearchBlock;
  }
#else
  while (cum[i] > target) ++i;
  return i;
#endif
}

// Exact division of 32-bit numbers by a fixed divisor d: n / d is the high half of n times
// ceil(2^64 / d), for every 32-bit n and d of 2 and more.
class TotalDivider {
 public:
  explicit TotalDivider(uint32_t d) : one_(d == 1), factor_(~uint64_t{0} / d + 1) {}
  uint32_t operator()(uint32_t n) const {
    const auto q = static_cast<uint32_t>((static_cast<unsigned __int128>(factor_) * n) >> 64);
    return one_ ? n : q;
  }

 private:
  bool one_;
  uint64_t factor_;
};

}  // namespace

int CArithmeticDecoder::ReadBit() { return static_cast<int>(ReadBits(1)); }

uint32_t CArithmeticDecoder::ReadBitsAcrossBytes(uint32_t n) {
  if (input_.size() - position_ >= 8) {
    // Whole bytes up to a full buffer at once: every byte's bits reversed in place, then
    // the first byte moved to the top.
    uint64_t w = LoadLE64(&input_[position_]);
    w = ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
    w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
    w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
    w = __builtin_bswap64(w);
    const uint32_t bytes = (64 - bits_left_) / 8;
    bit_buffer_ = bytes == 8 ? w : (bit_buffer_ << (8 * bytes)) | (w >> (64 - 8 * bytes));
    position_ += bytes;
    bits_left_ += 8 * bytes - n;
    return static_cast<uint32_t>((bit_buffer_ >> bits_left_) & ((uint64_t{1} << n) - 1));
  }
  uint64_t v = 0;
  while (n > 0) {
    if (bits_left_ == 0) {
      if (position_ >= input_.size()) {
        // Past the end the classic decoder feeds zeros; the count tells a lookahead at the
        // end of the data from a sequence that never ends.
        bits_past_end_ += n;
        return static_cast<uint32_t>(v << n);
      }
      bit_buffer_ = kReversed.table[input_[position_++]];
      bits_left_ = 8;
    }
    const uint32_t take = n < bits_left_ ? n : bits_left_;
    bits_left_ -= take;
    v = (v << take) | ((bit_buffer_ >> bits_left_) & ((1u << take) - 1));
    n -= take;
  }
  return static_cast<uint32_t>(v);
}

void CArithmeticDecoder::StartDecoding() {
  value_ = 0;
  for (uint32_t i = 0; i < model_.code_bits(); ++i) value_ = 2 * value_ + ReadBit();
  low_ = 0;
  high_ = model_.top();
}

// Inline, so that the sequence loop below keeps it in the loop.
[[gnu::always_inline]] inline uint32_t CArithmeticDecoder::NextSymbol() {
  // The model's total is bounded (Configure, StartStored and the halving in Update), so
  // none of the products below leaves 32 bits, and low <= value <= high holds for any
  // input bits.
  const uint32_t range = high_ - low_ + 1;
  const uint32_t total = model_.total();
  // The symbol is the first index whose cumulative frequency is at most
  // target = scaled / range. cum[end] is 0, so the search always stops by the end index.
  const uint32_t scaled = (value_ - low_ + 1) * total - 1;
  const uint32_t target = scaled / range;
  // The two divisions by the total below become multiplications by its reciprocal, which
  // depends on the model alone and so is ready before the search ends.
  const TotalDivider by_total(total);
  const uint32_t end = model_.end_index();
  const uint32_t* cum = model_.cumulative();
  const uint32_t i = FirstIndexAtMost(cum, target);
  if (i == end) return i;
  high_ = low_ + by_total(range * cum[i - 1]) - 1;
  low_ = low_ + by_total(range * cum[i]);
  // Renormalisation, all steps at once. While the top bits of low and high agree, the
  // classic loop shifts them out (subtracting the half first when set); once they differ,
  // it shifts while low lies in the second quarter and high in the third, subtracting the
  // quarter, which is a shift that leaves the top bit flipped. After such a step the top
  // bits differ again, so every first kind of step comes before every second kind.
  const uint32_t bits = model_.code_bits();
  const uint32_t top = model_.top();
  const uint32_t half = model_.half();
  // A guard bit below the code's bits caps the count at the width; and the counts never
  // see a zero word, so they need no branch.
  const uint32_t shifted = static_cast<uint32_t>(
      __builtin_clz(((low_ ^ high_) << (32 - bits)) | (1u << (31 - bits))));
  const uint32_t low = static_cast<uint32_t>((uint64_t{low_} << shifted) & top);
  const uint32_t high =
      static_cast<uint32_t>(((uint64_t{high_} << shifted) | ((1u << shifted) - 1)) & top);
  // Bits below the top one where low is 1 and high is 0, counted from the second.
  const uint32_t straddled =
      static_cast<uint32_t>(__builtin_clz(~((low & ~high) << (33 - bits))));
  const uint32_t steps = shifted + straddled;
  const uint32_t flip = half & (0u - static_cast<uint32_t>(straddled != 0));
  const uint64_t in = ReadBits(steps);
  value_ = static_cast<uint32_t>(((uint64_t{value_} << steps) | in) & top) ^ flip;
  low_ = static_cast<uint32_t>((uint64_t{low_} << steps) & top) ^ flip;
  high_ = static_cast<uint32_t>(((uint64_t{high_} << steps) | ((uint64_t{1} << steps) - 1)) & top) ^
          flip;
  return i;
}

uint32_t CArithmeticDecoder::DecodeSymbol() { return NextSymbol(); }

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
    const uint32_t index = NextSymbol();
    if (index == end) {
      result.ok = true;
      break;
    }
    if (result.count == out.size()) break;
    const int value = static_cast<int>(model_.SymbolOf(index)) - offset;
    out[result.count++] = static_cast<T>(value);
    if (adaptive) UpdateModel(index);
  }
  result.end = position();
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
