/*
 * Tests the value coder by encoding record lists, decoding the bytes and comparing values, sizes
 * and result codes. Encode and Decode wrap the writer and reader for the plain coder, and
 * ZeroRunRoundTrip does the same for the variant that replaces long runs of zeros. Sequence
 * supplies named inputs with very different distributions, shared by the round-trip and table-size
 * tests. Other tests build sections by hand, field by field, or cut a good stream short, and
 * expect an error code.
 */
#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "player/codecs/mesh/value_decoder.h"
#include "player/codecs/mesh/value_encoder.h"

namespace plenar::qc {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Wraps plain integers as coded records. The width of 0 is a filler, as only raw records in these
// tests carry a width.
std::vector<CodedValue> Coded(const std::vector<int32_t>& values) {
  std::vector<CodedValue> records;
  for (int32_t v : values) records.push_back({v, kValueCoded, 0});
  return records;
}

struct Encoded {
  std::vector<uint8_t> bytes;
  // Bits written before Flush, so two encodings can be compared to the bit, without rounding to
  // whole bytes.
  uint64_t bits = 0;
};

// The checks are EXPECT, not ASSERT, because a fatal gtest assertion can only be used in a
// function that returns void. The bytes are copied out since the buffer is destroyed on return.
Encoded Encode(const std::vector<CodedValue>& records, int coverage) {
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer = writer.Open(1, 0);
  EXPECT_EQ(EncodeValues(writer, records, coverage), kQcOk);
  Encoded encoded{{}, writer.bit_position()};
  EXPECT_TRUE(writer.Flush());
  encoded.bytes.assign(buffer->bytes().begin(), buffer->bytes().end());
  return encoded;
}

// Decodes into records that carry the encoder's modes and widths but no values.
int Decode(const std::vector<uint8_t>& bytes, const std::vector<CodedValue>& shape,
           std::vector<CodedValue>* out) {
  *out = shape;
  // Overwrites the expected values that came along with the shape. Without this, a decoder that
  // left records untouched would still pass the comparison.
  for (CodedValue& r : *out) r.value = 0x5EED;
  CMeshBitReader reader;
  int version = 0, kind = 0, reserved = 0;
  // A header that cannot be opened gives the same code as a corrupt section, so callers see one
  // error for both.
  if (!reader.Open(bytes, &version, &kind, &reserved)) return kQcErr;
  return DecodeValues(reader, *out);
}

// The generator is seeded anew on each call, so a name gives the same values at every coverage. A
// name that matches no branch gives an empty sequence.
std::vector<int32_t> Sequence(const char* name) {
  std::vector<int32_t> v;
  std::mt19937 random(11);
  const std::string n = name;
  if (n == "single") v = {42};
  if (n == "two equal") v = {-7, -7};
  if (n == "all equal") v.assign(1000, 3);
  if (n == "all distinct") {
    // 1000 different values from -3000 to 3993, so no symbol is more frequent than another.
    for (int i = 0; i < 1000; ++i) v.push_back(i * 7 - 3000);
  }
  if (n == "long zero runs") {
    for (int i = 0; i < 50; ++i) {
      v.insert(v.end(), 40, 0);
      v.push_back(i % 5 + 1);
    }
  }
  // The values span the whole int32_t range, so max - min is 4294967295 and does not fit a signed
  // 32-bit difference.
  if (n == "huge values") v = {kMin, kMax, 0, kMin, -1, kMax, 1, kMin + 1, kMax - 1};
  if (n == "skewed") {
    std::geometric_distribution<int> g(0.3);
    // The sign alternates, negative at even i, so small magnitudes are frequent on both sides of
    // zero.
    for (int i = 0; i < 5000; ++i) v.push_back(g(random) * (i % 2 ? 1 : -1));
  }
  if (n == "rare outliers") {
    // Zeros are 99 of the 100 values, a share that lies between the coverages of 98 and 100 used
    // by the tests.
    v.assign(99, 0);
    v.push_back(5);
  }
  if (n == "wide spread") {
    std::uniform_int_distribution<int32_t> any(kMin, kMax);
    // Every third value is drawn from all of int32_t and the rest are 0 to 3, which mixes a few
    // frequent symbols with about a hundred rare ones.
    for (int i = 0; i < 300; ++i) v.push_back(i % 3 == 0 ? any(random) : i % 4);
  }
  return v;
}

// Each name must match a branch of Sequence exactly: a misspelt one would test an empty list and
// still pass.
const char* const kSequences[] = {"single",       "two equal",      "all equal",
                                  "all distinct", "long zero runs", "huge values",
                                  "skewed",       "rare outliers",  "wide spread"};

TEST(ValueCoderTest, RoundTripsCodedSequences) {
  for (const char* name : kSequences) {
    // The coverages include both ends of the accepted range; 101 is refused in RejectsBadRecords.
    for (int coverage : {0, 50, 98, 100}) {
      SCOPED_TRACE(testing::Message() << name << " at " << coverage << "%");
      const std::vector<CodedValue> records = Coded(Sequence(name));
      const Encoded encoded = Encode(records, coverage);
      std::vector<CodedValue> decoded;
      ASSERT_EQ(Decode(encoded.bytes, records, &decoded), kQcOk);
      for (size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(decoded[i].value, records[i].value) << i;
    }
  }
}

// The fewest-bits table round-trips and is never longer than a coverage rule's table.
// Counts that double from symbol to symbol give a Huffman code as deep as there are
// symbols, and every length field is as wide as the longest code: the table is then
// cheaper with its codes held shorter.
TEST(ValueCoderTest, FewestBitsTableIsNeverLonger) {
  // Symbol k * 37 occurs 2^k times, 65535 values in all. The counts below k sum to 2^k - 1, less
  // than the next count, so Huffman merging adds one symbol at a time and the 16 symbols reach
  // depth 15.
  std::vector<int32_t> doubling;
  for (int k = 0; k < 16; ++k) doubling.insert(doubling.end(), size_t{1} << k, k * 37);
  std::vector<std::pair<std::string, std::vector<int32_t>>> sequences;
  for (const char* name : kSequences) sequences.emplace_back(name, Sequence(name));
  sequences.emplace_back("doubling counts", doubling);
  for (const auto& [name, values] : sequences) {
    SCOPED_TRACE(name);
    const std::vector<CodedValue> records = Coded(values);
    const Encoded fewest = Encode(records, kCoverageFewestBits);
    std::vector<CodedValue> decoded;
    ASSERT_EQ(Decode(fewest.bytes, records, &decoded), kQcOk);
    for (size_t i = 0; i < records.size(); ++i) ASSERT_EQ(decoded[i].value, records[i].value) << i;
    // The coded values are the same on both sides, so the bit counts differ only by the choice of
    // table and codes.
    for (int coverage : {0, 50, 98, 100}) EXPECT_LE(fewest.bits, Encode(records, coverage).bits);
  }
  // The longest code (the byte after min and max) stays below the Huffman code's 15.
  const Encoded limited = Encode(Coded(doubling), kCoverageFewestBits);
  // Offset 16 is the 8-byte container header plus two 32-bit fields. The size is asserted first so
  // that the index below stays inside the vector.
  ASSERT_GT(limited.bytes.size(), 16u);
  EXPECT_LT(limited.bytes[16], 15);
}

TEST(ValueCoderTest, RoundTripsRawRecordsAmongCodedOnes) {
  std::mt19937 random(5);
  std::vector<CodedValue> records;
  for (int i = 0; i < 2000; ++i) {
    const uint8_t width = static_cast<uint8_t>(random() % 33);
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own case. The mask
    // keeps the value within the bits that are sent; width 0 leaves only the value 0.
    const uint32_t mask = width == 32 ? ~0u : (1u << width) - 1;
    if (i % 3 == 0) {
      records.push_back({static_cast<int32_t>(random() & mask), kValueRaw, width});
    } else {
      // Coded values run from -4 to 4, a small alphabet between raw records of random width.
      records.push_back({static_cast<int32_t>(random() % 9) - 4, kValueCoded, 0});
    }
  }
  const Encoded encoded = Encode(records, 98);
  std::vector<CodedValue> decoded;
  // The decoder gets mode and width of each record from the shape passed in, so raw fields and
  // codes can be told apart while reading.
  ASSERT_EQ(Decode(encoded.bytes, records, &decoded), kQcOk);
  for (size_t i = 0; i < records.size(); ++i) ASSERT_EQ(decoded[i].value, records[i].value) << i;
}

TEST(ValueCoderTest, SectionSizes) {
  struct Case {
    const char* name;
    std::vector<CodedValue> records;
    int coverage;
    uint64_t bits;
  };
  // Shared terms: 64 bits for min and max, 8 for the width L of a length field, 32 for the table
  // size, 32 for the escape's index, R + L per table entry, 32 for the value count, then the
  // codes. One value twice comes to 174 bits, the lone escape to 172 and the single value at full
  // coverage to 173. With no coded value, the section ends after min and max.
  const Case kCases[] = {
      // min = 1, max = 0 and nothing else.
      {"no records", {}, 98, 64},
      {"all raw", {{5, kValueRaw, 3}, {-1, kValueRaw, 32}}, 98, 3 + 32 + 64},
      // One symbol of length 1 and an escape of weight 0, also of length 1: R = 1,
      // B = 1, L = 1; the table costs 2 x 2 bits and each value one bit.
      {"one value twice", Coded({9, 9}), 98, 64 + 8 + 32 + 32 + 4 + 32 + 2},
      // Nothing is selected: the lone escape gets a one-bit code, and the value follows
      // it in B = 1 bits.
      {"lone escape", Coded({9}), 98, 64 + 8 + 32 + 32 + 2 + 32 + 2},
      {"single value at full coverage", Coded({9}), 100, 64 + 8 + 32 + 32 + 4 + 32 + 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Encoded encoded = Encode(c.records, c.coverage);
    EXPECT_EQ(encoded.bits, c.bits);
    std::vector<CodedValue> decoded;
    ASSERT_EQ(Decode(encoded.bytes, c.records, &decoded), kQcOk);
    for (size_t i = 0; i < c.records.size(); ++i) EXPECT_EQ(decoded[i].value, c.records[i].value);
  }
}

// Each input is one step outside what is accepted: a mode of 2, a raw width of 33 for a 32-bit
// value, and a coverage of 101. Only the result codes matter, so the calls share one writer.
TEST(ValueCoderTest, RejectsBadRecords) {
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer = writer.Open(1, 0);
  const std::vector<CodedValue> bad_mode = {{1, 2, 0}};
  const std::vector<CodedValue> bad_width = {{1, kValueRaw, 33}};
  EXPECT_EQ(EncodeValues(writer, bad_mode, 98), kQcErrInvalidParameter);
  EXPECT_EQ(EncodeValues(writer, bad_width, 98), kQcErrInvalidParameter);
  EXPECT_EQ(EncodeValues(writer, Coded({1}), 101), kQcErrInvalidParameter);
}

// Streams that a writer never makes: each is refused, none is decoded past its end.
TEST(ValueCoderTest, RejectsCorruptSections) {
  // Builds a stream from (value, width) pairs behind a regular container header, so that Decode
  // gets past Open and the error has to come from the section.
  auto stream = [](std::initializer_list<std::pair<uint64_t, int>> fields) {
    CMeshBitWriter writer;
    std::unique_ptr<CMeshByteBuffer> buffer = writer.Open(1, 0);
    for (auto [value, width] : fields) writer.WriteBits(value, width);
    writer.Flush();
    return std::vector<uint8_t>(buffer->bytes().begin(), buffer->bytes().end());
  };
  // Sections for one coded record with min = max = 4 (R = 1, B = 1).
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The fields follow the order min, max, L, table size, escape index, then symbol and length per
  // entry, the value count and the codes. In the last case the lengths 1 and 2 give the codes 0
  // and 10, so the bits 11 match nothing. In the out-of-range case, min 4 and max 5 allow offsets
  // 0 and 1, but the table holds 3.
  const Case kCases[] = {
      {"truncated", stream({{4, 32}})},
      {"no values but one expected", stream({{1, 32}, {0, 32}})},
      {"max below min", stream({{4, 32}, {3, 32}})},
      {"empty table", stream({{4, 32}, {4, 32}, {1, 8}, {0, 32}, {0, 32}})},
      {"escape outside the table", stream({{4, 32}, {4, 32}, {1, 8}, {1, 32}, {1, 32}})},
      {"code of length 0", stream({{4, 32}, {4, 32}, {1, 8}, {1, 32}, {0, 32}, {1, 1}, {0, 1}})},
      {"lengths decrease",
       stream({{4, 32}, {4, 32}, {2, 8}, {2, 32}, {1, 32}, {0, 1}, {2, 2}, {1, 1}, {1, 2}})},
      {"three codes of length 1", stream({{4, 32},
                                          {4, 32},
                                          {1, 8},
                                          {3, 32},
                                          {2, 32},
                                          {0, 1},
                                          {1, 1},
                                          {0, 1},
                                          {1, 1},
                                          {1, 1},
                                          {1, 1},
                                          {1, 32},
                                          {0, 1}})},
      {"symbol outside the range",
       stream({{4, 32}, {5, 32}, {1, 8}, {2, 32}, {1, 32}, {3, 2}, {1, 1}, {3, 2}, {1, 1}})},
      {"more values than records", stream({{4, 32},
                                           {4, 32},
                                           {1, 8},
                                           {2, 32},
                                           {1, 32},
                                           {0, 1},
                                           {1, 1},
                                           {1, 1},
                                           {1, 1},
                                           {2, 32},
                                           {0, 2}})},
      {"a bit pattern without code", stream({{4, 32},
                                             {4, 32},
                                             {2, 8},
                                             {2, 32},
                                             {1, 32},
                                             {0, 1},
                                             {1, 2},
                                             {1, 1},
                                             {2, 2},
                                             {1, 32},
                                             {3, 2}})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<CodedValue> decoded;
    // Every stream is read for one coded record, which is why a section announcing no values or
    // two values is also an error.
    EXPECT_EQ(Decode(c.bytes, Coded({4}), &decoded), kQcErr);
  }
}

TEST(ValueCoderTest, TruncatedStreamsNeverDecode) {
  const std::vector<CodedValue> records = Coded(Sequence("skewed"));
  const Encoded encoded = Encode(records, 98);
  // Starts at 8, where only the container header is left, and goes up to two bytes short of the
  // full stream. A cut of just the last byte is not tried.
  for (size_t length = 8; length + 1 < encoded.bytes.size(); ++length) {
    std::vector<CodedValue> decoded;
    const std::vector<uint8_t> truncated(encoded.bytes.begin(), encoded.bytes.begin() + length);
    ASSERT_EQ(Decode(truncated, records, &decoded), kQcErr) << length;
  }
}

std::vector<CodedValue> ZeroRunRoundTrip(const std::vector<int32_t>& values, int minimum_run,
                                         size_t* substituted) {
  std::vector<CodedValue> records = Coded(values);
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer = writer.Open(3, 0);
  EXPECT_EQ(EncodeValuesWithZeroRuns(writer, records, minimum_run, 98, substituted), kQcOk);
  EXPECT_TRUE(writer.Flush());
  // The decoder is told only how many values to expect: these records carry no values from the
  // encoder.
  std::vector<CodedValue> decoded(values.size());
  CMeshBitReader reader;
  int version = 0, kind = 0, reserved = 0;
  EXPECT_TRUE(reader.Open(*buffer, &version, &kind, &reserved));
  EXPECT_EQ(DecodeValuesWithZeroRuns(reader, decoded), kQcOk);
  return decoded;
}

// The substituted number is how many values remain after replacement, not how many were replaced.
// A 3, sixteen zeros and a 4 become 3 values; with fifteen zeros all 17 stay.
TEST(ZeroRunTest, RoundTripsAndSubstitutesOnlyLongRuns) {
  struct Case {
    const char* name;
    std::vector<int32_t> values;
    size_t substituted;
  };
  std::vector<int32_t> run16(16, 0);
  std::vector<int32_t> run15(15, 0);
  auto with = [](std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // In the mixed case the last 31 zeros form one run and take one marker, so marker, 1, 0, 0, 2,
  // marker makes 6. With both kMin and kMax present, no int32_t lies outside the range of the
  // values, so a marker cannot be taken from just beyond it.
  const Case kCases[] = {
      {"empty", {}, 0},
      {"run of 16 is replaced", with({3}, with(run16, {4})), 3},
      {"run of 15 is kept", with({3}, with(run15, {4})), 17},
      {"run at the end", with({3, 4}, run16), 3},
      {"only a run", run16, 1},
      {"runs and small values", with(with(run16, {1, 0, 0, 2}), with(run16, run15)), 6},
      {"extremes need another marker", with({kMin, kMax}, with(run16, {kMin})), 4},
      {"negative values", with({-5, -6}, with(run16, {-5})), 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    size_t substituted = 0;
    const std::vector<CodedValue> decoded = ZeroRunRoundTrip(c.values, 16, &substituted);
    ASSERT_EQ(decoded.size(), c.values.size());
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(decoded[i].value, c.values[i]) << i;
    EXPECT_EQ(substituted, c.substituted);
  }
}

// The 40 zeros exceed the minimum run of 16 and are replaced, so the expanded length is known only
// while decoding. One value too few, one too many and none at all must each fail.
TEST(ZeroRunTest, RejectsAStreamThatDoesNotExpandToTheExpectedCount) {
  std::vector<CodedValue> records = Coded(std::vector<int32_t>(40, 0));
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer = writer.Open(3, 0);
  ASSERT_EQ(EncodeValuesWithZeroRuns(writer, records, 16, 98), kQcOk);
  ASSERT_TRUE(writer.Flush());
  for (size_t expected : {39u, 41u, 0u}) {
    std::vector<CodedValue> decoded(expected);
    // A new reader for each count, so every attempt starts at the beginning of the same stream.
    CMeshBitReader reader;
    int version = 0, kind = 0, reserved = 0;
    ASSERT_TRUE(reader.Open(*buffer, &version, &kind, &reserved));
    EXPECT_EQ(DecodeValuesWithZeroRuns(reader, decoded), kQcErr) << expected;
  }
}

}  // namespace
}  // namespace plenar::qc
