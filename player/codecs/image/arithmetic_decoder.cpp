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

// Eight input bytes as one word whose top byte is the first, each byte's bits reversed.
inline uint64_t LoadReversed64(const uint8_t* p) {
  uint64_t w = LoadLE64(p);
  w = ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
  w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
  w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
  return __builtin_bswap64(w);
}

// Symbol s of n is written as s - floor((n - 1) / 2).
int CentredOffset(uint32_t symbol_count) { return static_cast<int>((symbol_count - 1) / 2); }

// The first index whose cumulative frequency is at most scaled / range (rounded down): the
// first i with cum[i] x range <= scaled. The products stay inside 32 bits (the totals'
// bound, LargestSafeTotal), and scaled is below total x range, so index 0 never passes.
// The likely symbols sit at the first indices of an adaptive model, so the search takes
// blocks of entries from the front; cum never grows with the index, so within a block the
// failing entries come first. The blocks are those the model's update writes: a load that
// takes parts of two recent stores would wait for them to reach the cache. Entries past
// the end index may hold anything: the end index's 0 stops the search before them.
[[gnu::always_inline]] inline uint32_t FirstIndexWithin(const uint32_t* cum, uint32_t range,
                                                       uint32_t scaled) {
  static_assert(ArithmeticModel::kSearchBlock == 8);
#if defined(__SSE2__)
  // Multiplying beats dividing scaled by range, which would delay every symbol; the
  // products' low halves come from two widening multiplies per four entries.
  const __m128i factor = _mm_set1_epi32(static_cast<int>(range));
  // Unsigned comparisons, as signed ones of values moved by 2^31.
  const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
  const __m128i bound = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(scaled)), bias);
  auto scale = [&](const uint32_t* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i even = _mm_mul_epu32(v, factor);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(v, 32), factor);
    const __m128i products = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                                _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    return _mm_cmpgt_epi32(_mm_xor_si128(products, bias), bound);
  };
  for (uint32_t i = 0;; i += ArithmeticModel::kSearchBlock) {
    const __m128i above = _mm_packs_epi32(scale(cum + i), scale(cum + i + 4));
    const uint32_t passing = static_cast<uint32_t>(_mm_movemask_epi8(above)) ^ 0xFFFFu;
    if (passing != 0) return i + static_cast<uint32_t>(__builtin_ctz(passing)) / 2;
  }
#else
  const uint32_t target = scaled / range;
  uint32_t i = 1;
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
    const uint64_t w = LoadReversed64(&input_[position_]);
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

namespace {

// The next symbol's model index from the registers, which move past it unless it is the end
// index. `read(n)` gives the next n input bits, the first most significant.
// `total` is cum[0], and `bits` the code width.
template <uint32_t bits, typename Read>
[[gnu::always_inline]] inline uint32_t DecodeIndex(uint32_t& low_in, uint32_t& high_in,
                                                   uint32_t& value_in, const uint32_t* cum,
                                                   uint32_t total, uint32_t end, Read&& read) {
  constexpr uint32_t top = (1u << bits) - 1;
  constexpr uint32_t half = 1u << (bits - 1);
  // The model's total is bounded (Configure, StartStored and the halving in Update), so
  // none of the products below leaves 32 bits, and low <= value <= high holds for any
  // input bits.
  const uint32_t range = high_in - low_in + 1;
  // The symbol is the first index whose cumulative frequency is at most scaled / range.
  // cum[end] is 0, so the search always stops by the end index.
  const uint32_t scaled = (value_in - low_in + 1) * total - 1;
  // The two divisions by the total below become multiplications by its reciprocal, which
  // depends on the model alone and so is ready before the search ends.
  const TotalDivider by_total(total);
  const uint32_t i = FirstIndexWithin(cum, range, scaled);
  if (i == end) return i;
  const uint32_t high_out = low_in + by_total(range * cum[i - 1]) - 1;
  const uint32_t low_out = low_in + by_total(range * cum[i]);
  // Renormalisation, all steps at once. While the top bits of low and high agree, the
  // classic loop shifts them out (subtracting the half first when set); once they differ,
  // it shifts while low lies in the second quarter and high in the third, subtracting the
  // quarter, which is a shift that leaves the top bit flipped. After such a step the top
  // bits differ again, so every first kind of step comes before every second kind.
  // A guard bit below the code's bits caps the count at the width; and the counts never
  // see a zero word, so they need no branch.
  const uint32_t shifted = static_cast<uint32_t>(
      __builtin_clz(((low_out ^ high_out) << (32 - bits)) | (1u << (31 - bits))));
  const uint32_t low = static_cast<uint32_t>((uint64_t{low_out} << shifted) & top);
  const uint32_t high =
      static_cast<uint32_t>(((uint64_t{high_out} << shifted) | ((1u << shifted) - 1)) & top);
  // Bits below the top one where low is 1 and high is 0, counted from the second.
  const uint32_t straddled =
      static_cast<uint32_t>(__builtin_clz(~((low & ~high) << (33 - bits))));
  const uint32_t steps = shifted + straddled;
  const uint32_t flip = half & (0u - static_cast<uint32_t>(straddled != 0));
  const uint64_t in = read(steps);
  value_in = static_cast<uint32_t>(((uint64_t{value_in} << steps) | in) & top) ^ flip;
  low_in = static_cast<uint32_t>((uint64_t{low_out} << steps) & top) ^ flip;
  high_in = static_cast<uint32_t>(
                ((uint64_t{high_out} << steps) | ((uint64_t{1} << steps) - 1)) & top) ^
            flip;
  return i;
}

// The decoder's bit reader as locals of a sequence loop. Past the input's end it takes zero
// bytes, counted in `zeros`; they always follow every byte of the input.
struct LocalBits {
  const uint8_t* data;
  size_t size;
  size_t position;
  uint64_t buffer;
  uint32_t left;
  uint32_t zeros;

  [[gnu::always_inline]] uint32_t operator()(uint32_t n) {
    if (n > left) Fill(n);
    left -= n;
    return static_cast<uint32_t>((buffer >> left) & ((uint64_t{1} << n) - 1));
  }

  // Zero bits handed out: those taken in, less those still unread.
  uint32_t zeros_read() const { return zeros > left ? zeros - left : 0; }

  [[gnu::always_inline]] void Fill(uint32_t n) {
    if (size - position >= 8) {
      const uint64_t w = LoadReversed64(data + position);
      const uint32_t bytes = (64 - left) / 8;
      buffer = bytes == 8 ? w : (buffer << (8 * bytes)) | (w >> (64 - 8 * bytes));
      position += bytes;
      left += 8 * bytes;
      return;
    }
    while (left <= 56 && position < size) {
      buffer = (buffer << 8) | kReversed.table[data[position++]];
      left += 8;
    }
    while (left < n) {
      buffer <<= 8;
      left += 8;
      zeros += 8;
    }
  }
};

}  // namespace

uint32_t CArithmeticDecoder::DecodeSymbol() {
  const auto read = [this](uint32_t n) { return ReadBits(n); };
  const uint32_t* cum = model_.cumulative();
  const uint32_t end = model_.end_index();
  return model_.code_bits() == 16 ? DecodeIndex<16>(low_, high_, value_, cum, cum[0], end, read)
                                  : DecodeIndex<17>(low_, high_, value_, cum, cum[0], end, read);
}

template <typename T, bool kAdaptive, uint32_t bits>
ArithmeticSequence CArithmeticDecoder::Run(std::span<T> out, int offset) {
  ArithmeticSequence result;
  ResetInput();
  // Everything the loop touches lives in locals: stores to the output may alias members.
  const ArithmeticModel::Tables tables = model_.tables();
  const uint32_t end = tables.end;
  uint32_t total = tables.cum[0];
  LocalBits in{input_.data(), input_.size(), position_, bit_buffer_, bits_left_, 0};
  uint32_t value = in(bits);
  uint32_t low = 0;
  uint32_t high = model_.top();
  T* const o = out.data();
  const size_t capacity = out.size();
  size_t count = 0;
  for (;;) {
    // A lookahead of the code width may run past the data; more than that means the data
    // ended before the end symbol.
    if (in.zeros > in.left + bits) break;
    const uint32_t index = DecodeIndex<bits>(low, high, value, tables.cum, total, end, in);
    if (index == end) {
      result.ok = true;
      break;
    }
    if (count == capacity) break;
    o[count++] = static_cast<T>(static_cast<int>(tables.index_to_symbol[index]) - offset);
    if constexpr (kAdaptive) total = ArithmeticModel::Update(tables, index);
  }
  low_ = low;
  high_ = high;
  value_ = value;
  // Back to the member reader's form: the zero bits not yet read are dropped.
  const uint32_t unread_zeros = in.zeros - in.zeros_read();
  bit_buffer_ = in.buffer >> unread_zeros;
  bits_left_ = in.left - unread_zeros;
  position_ = in.position;
  bits_past_end_ = in.zeros_read();
  result.count = count;
  result.end = position();
  return result;
}

ArithmeticSequence CArithmeticDecoder::DecodeStaticBytes(std::span<const uint8_t> input,
                                                         std::span<uint8_t> out,
                                                         uint32_t symbol_count) {
  SetInput(input);
  if (!Configure(symbol_count, 16) || !StartStoredModel()) return {};
  return Run<uint8_t, false, 16>(out, CentredOffset(symbol_count));
}

ArithmeticSequence CArithmeticDecoder::DecodeAdaptiveBytes(std::span<const uint8_t> input,
                                                           std::span<uint8_t> out,
                                                           uint32_t symbol_count) {
  SetInput(input);
  if (!Configure(symbol_count, 16)) return {};
  StartUniformModel();
  return Run<uint8_t, true, 16>(out, CentredOffset(symbol_count));
}

ArithmeticSequence CArithmeticDecoder::DecodeAdaptiveRawBytes(std::span<const uint8_t> input,
                                                              std::span<uint8_t> out,
                                                              uint32_t symbol_count) {
  SetInput(input);
  if (!Configure(symbol_count, 16)) return {};
  StartUniformModel();
  return Run<uint8_t, true, 16>(out, 0);
}

ArithmeticSequence CArithmeticDecoder::DecodeAdaptiveShorts(std::span<const uint8_t> input,
                                                            std::span<int16_t> out,
                                                            uint32_t symbol_count) {
  SetInput(input);
  if (!Configure(symbol_count, 17)) return {};
  StartUniformModel();
  return Run<int16_t, true, 17>(out, CentredOffset(symbol_count));
}

}  // namespace plenar
