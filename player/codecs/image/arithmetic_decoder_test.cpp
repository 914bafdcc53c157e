/*
 * Checks the arithmetic decoder against streams made by the test encoder, and the adaptive model
 * on its own. Encode produces a stream, Decode runs the matching sequence decoder over it, and
 * Expected works out what each symbol should have become. The round trips run with the
 * processor-specific path allowed and then barred, through a switch that is shared by the whole
 * process and so has to be put back. Separate tests cover the end position, model halving, stored
 * models and corrupt input.
 */
#include "player/codecs/image/arithmetic_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/base/byte_order.h"
#include "testing/codecs/image/arithmetic_encoder.h"

namespace plenar {

using platform::base::StoreLE16;
namespace {

using tools::ArithmeticEncoder;

// One value picks the encoder settings, the decoder call and the expected output mapping, so a
// single test body serves the four decoders.
enum class Kind { kStaticBytes, kAdaptiveBytes, kAdaptiveRawBytes, kAdaptiveShorts };

struct Decoded {
  ArithmeticSequence result;
  std::vector<int> values;
};

// `capacity` is the room the decoder is given, so a value below the coded length makes it fail.
// The values are cut to the reported count, which keeps unwritten elements out of comparisons.
// Bytes widen without sign: -5 comes back as 251.
Decoded Decode(Kind kind, const std::vector<uint8_t>& input, uint32_t n, size_t capacity) {
  CArithmeticDecoder decoder;
  Decoded d;
  if (kind == Kind::kAdaptiveShorts) {
    std::vector<int16_t> out(capacity);
    d.result = decoder.DecodeAdaptiveShorts(input, out, n);
    d.values.assign(out.begin(), out.begin() + d.result.count);
    return d;
  }
  std::vector<uint8_t> out(capacity);
  switch (kind) {
    case Kind::kStaticBytes:
      d.result = decoder.DecodeStaticBytes(input, out, n);
      break;
    case Kind::kAdaptiveBytes:
      d.result = decoder.DecodeAdaptiveBytes(input, out, n);
      break;
    default:
      d.result = decoder.DecodeAdaptiveRawBytes(input, out, n);
      break;
  }
  d.values.assign(out.begin(), out.begin() + d.result.count);
  return d;
}

// Raw and centred adaptive bytes share one stream format, because the offset is applied only when
// the decoder writes its output.
std::vector<uint8_t> Encode(Kind kind, const std::vector<uint32_t>& symbols, uint32_t n) {
  ArithmeticEncoder encoder;
  std::vector<uint8_t> out;
  bool ok = kind == Kind::kStaticBytes
                ? encoder.EncodeStatic(symbols, n, &out)
                : encoder.EncodeAdaptive(symbols, n, kind == Kind::kAdaptiveShorts ? 17 : 16, &out);
  EXPECT_TRUE(ok);
  return out;
}

// With n = 17 the offset is 8, so symbol 3 becomes -5 for shorts and 251 for centred bytes, and
// stays 3 for raw bytes.
int Expected(Kind kind, uint32_t symbol, uint32_t n) {
  if (kind == Kind::kAdaptiveRawBytes) return static_cast<uint8_t>(symbol);
  const int centred = static_cast<int>(symbol) - static_cast<int>((n - 1) / 2);
  return kind == Kind::kAdaptiveShorts ? static_cast<int16_t>(centred)
                                       : static_cast<uint8_t>(centred);
}

struct RoundTripCase {
  Kind kind;
  uint32_t symbol_count;
  size_t length;
  bool skewed;
};

class ArithmeticRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ArithmeticRoundTrip, DecodesWhatTheEncoderWrote) {
  const RoundTripCase c = GetParam();
  // The seed depends only on the case, so a failing case draws the same symbols when it is run
  // again.
  std::mt19937 random(c.symbol_count * 31 + c.length);
  std::vector<uint32_t> symbols(c.length);
  std::geometric_distribution<uint32_t> geometric(0.3);
  for (uint32_t& s : symbols) {
    // The geometric draw favours small symbols and has no upper limit, so its tail is folded into
    // the last symbol of the alphabet.
    s = c.skewed ? std::min(geometric(random), c.symbol_count - 1) : random() % c.symbol_count;
  }
  // The stream is followed by other bytes, as in a container. What follows the encoder's
  // bytes must start where the decoder looks for a synchronisation marker: from four
  // bytes before the position it returns to one byte after.
  std::vector<uint8_t> input = Encode(c.kind, symbols, c.symbol_count);
  // Taken before the trailing bytes are added, since the end position is judged against the
  // encoder's bytes alone.
  const size_t coded = input.size();
  input.insert(input.end(), {'c', 'o', 'd', 0x55, 0xAA});
  // The processor-specific path, where there is one, and the portable one.
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast path" : "portable path");
    EnableArithmeticFastPath(fast);
    const Decoded d = Decode(c.kind, input, c.symbol_count, symbols.size());
    // Restored before the assertions: a failing ASSERT leaves the function at once and would keep
    // the fast path off for later tests.
    EnableArithmeticFastPath(true);
    ASSERT_TRUE(d.result.ok);
    ASSERT_EQ(d.values.size(), symbols.size());
    for (size_t i = 0; i < symbols.size(); ++i) {
      ASSERT_EQ(d.values[i], Expected(c.kind, symbols[i], c.symbol_count)) << "at " << i;
    }
    // For 100 coded bytes the end may lie from 99 to 104. Adding 1 to the end, not subtracting it
    // from the size, keeps the unsigned numbers from wrapping.
    EXPECT_LE(d.result.end, coded + 4);
    EXPECT_LE(coded, d.result.end + 1);
  }
}

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  for (Kind kind :
       {Kind::kStaticBytes, Kind::kAdaptiveBytes, Kind::kAdaptiveRawBytes, Kind::kAdaptiveShorts}) {
    // These give offsets of 0, 0, 1, 8, 127 and 128. At 257 the alphabet no longer fits a byte, so
    // raw symbol 256 is expected as 0.
    for (uint32_t n : {1u, 2u, 3u, 17u, 255u, 257u}) {
      // Length 0 leaves only the end symbol in the stream.
      for (size_t length : {size_t{0}, size_t{1}, size_t{5000}})
        cases.push_back({kind, n, length, true});
      cases.push_back({kind, n, 3000, false});
    }
  }
  // Large alphabets: the 16-bit model starts above its halving total, the largest model
  // needs a table entry for every symbol and the end symbol.
  for (uint32_t n : {1000u, 8191u, 16383u}) {
    cases.push_back({Kind::kAdaptiveShorts, n, 20000, false});
    cases.push_back({Kind::kAdaptiveShorts, n, 20000, true});
    // Byte outputs cannot tell symbols 256 apart from each other; the 16-bit cases above compare
    // the full values.
    cases.push_back({Kind::kAdaptiveBytes, n, 4000, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllDecoders, ArithmeticRoundTrip, testing::ValuesIn(RoundTripCases()));

TEST(ArithmeticDecoderTest, OnlyTheEndSymbolReadsTheCodeWidth) {
  for (Kind kind : {Kind::kAdaptiveBytes, Kind::kAdaptiveShorts}) {
    const uint32_t n = 9;
    std::vector<uint8_t> input = Encode(kind, {}, n);
    // Padding keeps the input from running out, so the end shows what the decoder took: 16 bits
    // are 2 bytes, and 17 bits need 3.
    input.resize(8, 0);
    const Decoded d = Decode(kind, input, n, 4);
    EXPECT_TRUE(d.result.ok);
    EXPECT_EQ(d.result.count, 0u);
    EXPECT_EQ(d.result.end, kind == Kind::kAdaptiveShorts ? 3u : 2u);
  }
}

TEST(ArithmeticDecoderTest, CentresSymbolsOfTheBlockContainerAlphabet) {
  const std::vector<uint8_t> input = Encode(Kind::kAdaptiveBytes, {0, 128, 256}, 257);
  const Decoded d = Decode(Kind::kAdaptiveBytes, input, 257, 3);
  ASSERT_EQ(d.values.size(), 3u);
  EXPECT_EQ(d.values[0], 0x80);
  EXPECT_EQ(d.values[1], 0x00);
  EXPECT_EQ(d.values[2], 0x80);  // 128 keeps its low 8 bits
}

TEST(ArithmeticModelTest, HalvesAtTheFirstUpdateThatFindsTheMaximum) {
  ArithmeticModel model;
  ASSERT_TRUE(model.Configure(257, 16));
  model.StartUniform();
  // The 257 symbols and the end symbol start at 1 each, and every update adds 10, giving 258 +
  // 7940 = 8198. The index is looked up on each pass because an update can move the symbol.
  for (int i = 0; i < 794; ++i) model.Update(model.IndexOf(5));
  EXPECT_EQ(model.total(), 258u + 10u * 794u);
  // This update halves first and adds its 10 afterwards. Symbol 5 goes from 7941 to 3971, rounded
  // up, so the total is 257 + 3971 + 10 = 4238.
  model.Update(model.IndexOf(5));
  // Halved: the other 257 indices keep frequency 1, symbol 5 (at the top) is halved.
  EXPECT_EQ(model.total(), 257u + (1u + 10u * 794u + 1u) / 2u + 10u);
  EXPECT_EQ(model.IndexOf(5), 1u);
  EXPECT_EQ(model.cum(model.end_index()), 0u);
}

TEST(ArithmeticModelTest, StoredOnesEqualAFreshUniformModel) {
  ArithmeticModel uniform, stored;
  ASSERT_TRUE(uniform.Configure(40, 16));
  ASSERT_TRUE(stored.Configure(40, 16));
  uniform.StartUniform();
  // A stored model has one 16-bit little-endian frequency per symbol and one for the end symbol:
  // 41 entries, 82 bytes.
  std::vector<uint8_t> table(2 * 41);
  for (size_t i = 0; i < 41; ++i) StoreLE16(&table[2 * i], 1);
  ASSERT_EQ(stored.StartStored(table), table.size());
  for (uint32_t i = 0; i <= 41; ++i) {
    EXPECT_EQ(stored.cum(i), uniform.cum(i));
    EXPECT_EQ(stored.frequency(i), uniform.frequency(i));
    // The tables are compared at indices 0 to 41, but IndexOf takes a symbol, and those stop at
    // 40, the end symbol.
    if (i < 41) {
      EXPECT_EQ(stored.IndexOf(i), uniform.IndexOf(i));
    }
  }
}

TEST(ArithmeticDecoderTest, RejectsUnusableModelsAndCorruptSequences) {
  // One decoder serves all the calls, since each sets its input and model afresh and a failed call
  // leaves nothing the next one depends on.
  CArithmeticDecoder decoder;
  std::vector<uint8_t> out(16);
  std::vector<int16_t> shorts(16);
  // Symbol counts the tables cannot hold.
  EXPECT_FALSE(decoder.DecodeAdaptiveBytes(std::vector<uint8_t>(8, 0x5A), out, 0).ok);
  EXPECT_FALSE(decoder.DecodeAdaptiveShorts(std::vector<uint8_t>(8, 0x5A), shorts, 16384).ok);
  // Stored models: all frequencies 0, a total too large for 32-bit arithmetic, a table cut
  // short.
  std::vector<uint8_t> zeros(2 * 5 + 8, 0);
  EXPECT_FALSE(decoder.DecodeStaticBytes(zeros, out, 4).ok);
  // Five frequencies of 0xFFFF add up to 327675. The third table has 5 of the 10 bytes that four
  // symbols and the end symbol need.
  std::vector<uint8_t> huge(2 * 5 + 8, 0xFF);
  EXPECT_FALSE(decoder.DecodeStaticBytes(huge, out, 4).ok);
  EXPECT_FALSE(decoder.DecodeStaticBytes(std::vector<uint8_t>(5, 1), out, 4).ok);

  std::vector<uint32_t> symbols(100);
  for (size_t i = 0; i < symbols.size(); ++i) symbols[i] = i % 7;
  const std::vector<uint8_t> coded = Encode(Kind::kAdaptiveBytes, symbols, 7);
  // More symbols than the output holds.
  std::vector<uint8_t> small(50);
  // 100 symbols are coded for 50 places: the decoder fills the output, then reports failure with
  // the count at 50.
  const ArithmeticSequence overflow = decoder.DecodeAdaptiveBytes(coded, small, 7);
  EXPECT_FALSE(overflow.ok);
  EXPECT_EQ(overflow.count, small.size());
  // Input that ends long before the end symbol.
  std::vector<uint8_t> big(1000);
  // Past the end the bit reader supplies zeros, so decoding could run on; the sequence must still
  // fail, with an end inside the shortened input.
  const std::vector<uint8_t> cut(coded.begin(), coded.begin() + coded.size() / 3);
  const ArithmeticSequence truncated = decoder.DecodeAdaptiveBytes(cut, big, 7);
  EXPECT_FALSE(truncated.ok);
  EXPECT_LE(truncated.end, cut.size());
}

}  // namespace
}  // namespace plenar
