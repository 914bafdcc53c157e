#include "player/codecs/image/arithmetic_decoder.h"

#include <atomic>
#include <bit>

#include "platform/base/byte_order.h"
#include "platform/base/cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <smmintrin.h>
#endif

namespace plenar {

using platform::base::LoadLE64;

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

// ceil(2^64 / d) for d of 2 and more; 0 for 0 and 1.
constexpr uint64_t DivisionFactor(uint32_t d) { return d < 2 ? 0 : ~uint64_t{0} / d + 1; }

// The division factors of every total an adaptive model can reach: a uniform start of up
// to kMaxSymbols + 1 entries, or a total below the largest maximum, plus one increment.
// An adaptive total changes with every symbol, and a 64-bit division per symbol would
// hold the decoding loop up; a load from this table does not.
class TotalFactors {
 public:
  static constexpr uint32_t kCount = ArithmeticModel::kMaxSymbols + 2 + ArithmeticModel::kIncrement;
  static const TotalFactors& Get() {
    static const TotalFactors factors;
    return factors;
  }
  const uint64_t* data() const { return factors_; }

 private:
  TotalFactors() {
    for (uint32_t d = 0; d < kCount; ++d) factors_[d] = DivisionFactor(d);
  }
  uint64_t factors_[kCount];
};

// Exact division of 32-bit numbers by a fixed divisor d: n / d is the high half of n times
// ceil(2^64 / d), for every 32-bit n and d of 2 and more.
class TotalDivider {
 public:
  explicit TotalDivider(uint32_t d) : one_(d == 1), factor_(DivisionFactor(d)) {}
  // The factor from `factors` (TotalFactors) when d lies in the table.
  TotalDivider(uint32_t d, const uint64_t* factors)
      : one_(d == 1), factor_(d < TotalFactors::kCount ? factors[d] : DivisionFactor(d)) {}
  uint32_t operator()(uint32_t n) const {
    const auto q = static_cast<uint32_t>((static_cast<unsigned __int128>(factor_) * n) >> 64);
    return one_ ? n : q;
  }

 private:
  bool one_;
  uint64_t factor_;
};

// The registers and bit reader of a sequence loop, in and out.
struct SequenceState {
  const uint8_t* data;
  size_t size;
  size_t position;
  uint64_t buffer;
  uint32_t left;
  uint32_t zeros = 0;
  uint32_t low = 0;
  uint32_t high = 0;
  uint32_t value = 0;
  size_t count = 0;
};

}  // namespace

// The sequence loop, compiled for any processor and, where the compiler can target them,
// for processors with SSE4.1, a leading-zero count and BMI2: one multiply per four entries
// in the symbol search, and shorter renormalisation. The processor is asked once.
namespace portable {
namespace {
#define KVX_SEQUENCE_SSE41 0
#include "player/codecs/image/arithmetic_sequence.inc"
#undef KVX_SEQUENCE_SSE41
}  // namespace
}  // namespace portable

#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1,lzcnt,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1,lzcnt,bmi,bmi2")
#endif
namespace fast {
namespace {
#define KVX_SEQUENCE_SSE41 1
#include "player/codecs/image/arithmetic_sequence.inc"
#undef KVX_SEQUENCE_SSE41
}  // namespace
}  // namespace fast
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {
std::atomic<bool> fast_path_enabled{true};
bool UseFastSequences() {
  static const bool supported = [] {
    const platform::base::CpuFeatures features = platform::base::QueryCpuFeatures();
    return features.sse41 && features.lzcnt && features.bmi2;
  }();
  return supported && fast_path_enabled.load(std::memory_order_relaxed);
}
}  // namespace

void EnableArithmeticFastPath(bool on) { fast_path_enabled.store(on, std::memory_order_relaxed); }
#else
namespace fast = portable;
namespace {
bool UseFastSequences() { return false; }
}  // namespace

void EnableArithmeticFastPath(bool) {}
#endif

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

uint32_t CArithmeticDecoder::DecodeSymbol() {
  const auto read = [this](uint32_t n) { return ReadBits(n); };
  const uint32_t* cum = model_.cumulative();
  const uint32_t end = model_.end_index();
  using portable::DecodeIndex;
  const TotalDivider by_total(cum[0]);
  return model_.code_bits() == 16
             ? DecodeIndex<16>(low_, high_, value_, cum, cum[0], by_total, end, read)
             : DecodeIndex<17>(low_, high_, value_, cum, cum[0], by_total, end, read);
}

template <typename T, bool kAdaptive, uint32_t bits>
ArithmeticSequence CArithmeticDecoder::Run(std::span<T> out, int offset) {
  ResetInput();
  SequenceState state{input_.data(), input_.size(), position_, bit_buffer_, bits_left_};
  const bool ok = UseFastSequences() ? fast::RunSequence<T, kAdaptive, bits>(
                                           state, model_.tables(), out.data(), out.size(), offset)
                                     : portable::RunSequence<T, kAdaptive, bits>(
                                           state, model_.tables(), out.data(), out.size(), offset);
  low_ = state.low;
  high_ = state.high;
  value_ = state.value;
  // Back to the member reader's form: the zero bits not yet read are dropped.
  const uint32_t unread_zeros = state.zeros < state.left ? state.zeros : state.left;
  bit_buffer_ = state.buffer >> unread_zeros;
  bits_left_ = state.left - unread_zeros;
  position_ = state.position;
  bits_past_end_ = state.zeros - unread_zeros;
  ArithmeticSequence result;
  result.ok = ok;
  result.count = state.count;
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
