#include <limits>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "player/codecs/mesh/run_decoder.h"
#include "player/codecs/mesh/run_encoder.h"

namespace plenar::qc {
namespace {

template <typename T, typename WriteFn>
std::vector<uint8_t> Write(const std::vector<T>& values, WriteFn write, uint64_t* bits) {
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer = writer.Open(2, 0);
  EXPECT_EQ(write(writer, values), kQcOk);
  *bits = writer.bit_position();
  EXPECT_TRUE(writer.Flush());
  return {buffer->bytes().begin(), buffer->bytes().end()};
}

template <typename T, typename ReadFn>
int Read(const std::vector<uint8_t>& bytes, size_t max_count, ReadFn read, std::vector<T>* out) {
  CMeshBitReader reader;
  int version = 0, kind = 0, reserved = 0;
  EXPECT_TRUE(reader.Open(bytes, &version, &kind, &reserved));
  return read(reader, max_count, out);
}

// Writes the sequence, checks the payload size when bits is not 0, and reads it back.
template <typename T, typename WriteFn, typename ReadFn>
void ExpectRoundTrip(const std::vector<T>& values, uint64_t bits, WriteFn write, ReadFn read) {
  uint64_t written = 0;
  const std::vector<uint8_t> bytes = Write(values, write, &written);
  if (bits != 0) {
    EXPECT_EQ(written, bits);
  }
  std::vector<T> decoded;
  ASSERT_EQ(Read(bytes, values.size(), read, &decoded), kQcOk);
  EXPECT_EQ(decoded, values);
}

std::vector<uint8_t> Flags(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<uint8_t> flags;
  for (auto [value, count] : runs) flags.insert(flags.end(), count, static_cast<uint8_t>(value));
  return flags;
}

TEST(FlagRunsTest, RoundTripsAndSizes) {
  std::mt19937 random(3);
  std::vector<uint8_t> random_runs;
  for (int i = 0; i < 400; ++i) random_runs.insert(random_runs.end(), random() % 12 + 1, i % 2);
  std::vector<uint8_t> noise;
  for (int i = 0; i < 3000; ++i) noise.push_back(random() % 5 == 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> flags;
    uint64_t bits;  // 0: not checked
  };
  const Case kCases[] = {
      {"empty: the count alone", {}, 32},
      {"single zero", {0}, 32 + 15 + 3},
      // Z = 0 makes W0 = 0: one run-of-ones token with n - 1 in W1 = 10 bits.
      {"all ones", Flags({{1, 1000}}), 32 + 15 + 2 + 10},
      // Runs of one are long (1 is not below W0 = W1 = 1): five run tokens.
      {"alternating", {1, 0, 1, 0, 1}, 32 + 15 + 5 * 3},
      {"zeros around a one", Flags({{0, 7}, {1, 1}, {0, 7}}), 32 + 15 + 5 + 3 + 5},
      {"random runs", random_runs, 0},
      {"noise", noise, 0},
      {"a long run", Flags({{0, 100000}, {1, 3}, {0, 2}}), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(c.flags, c.bits, WriteFlagRuns, ReadFlagRuns);
  }
}

TEST(IndexRunsTest, RoundTripsAndSizes) {
  std::mt19937 random(4);
  std::vector<int32_t> small;
  for (int i = 0; i < 2000; ++i) small.insert(small.end(), random() % 4 + 1, random() % 9);
  std::vector<int32_t> mixed;
  for (int i = 0; i < 500; ++i) mixed.push_back(i % 7 == 0 ? 1000000 : i % 3);
  struct Case {
    const char* name;
    std::vector<int32_t> values;
    uint64_t bits;
  };
  const Case kCases[] = {
      {"empty", {}, 32},
      // V = 5, WV = 3, R = 4, WR = 3: a run token (5, 4) and a run token (2, 1).
      {"a run and a single value", {5, 5, 5, 5, 2}, 32 + 32 + 10 + 6 + 6},
      // Maximum 0: WV = 1, the literal marker is the value 1.
      {"all zeros", std::vector<int32_t>(50, 0), 32 + 32 + 10 + 1 + 6},
      {"distinct values", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
      {"small values in short runs", small, 0},
      {"largest int32", {std::numeric_limits<int32_t>::max(), 0, 0, 7}, 0},
      {"mixed", mixed, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(c.values, c.bits, WriteIndexRuns, ReadIndexRuns);
  }
}

// The fewest-bits writer's section reads back (with the payload size when bits is not 0)
// and is never longer than the measuring writer's; strictly shorter when shorter is set.
template <typename T, typename MeasuredFn, typename FewestFn, typename ReadFn>
void ExpectFewestBits(const std::vector<T>& values, uint64_t bits, bool shorter,
                      MeasuredFn measured_write, FewestFn fewest_write, ReadFn read) {
  ExpectRoundTrip(values, bits, fewest_write, read);
  uint64_t measured = 0;
  uint64_t fewest = 0;
  Write(values, measured_write, &measured);
  Write(values, fewest_write, &fewest);
  EXPECT_LE(fewest, measured);
  if (shorter) {
    EXPECT_LT(fewest, measured);
  }
}

// The fewest-bits writers read back through the same readers, are never longer than the
// measuring writers, and reach the smallest section where it is plain to see.
TEST(RunCodersTest, FewestBitsWritersRoundTripAndAreNeverLonger) {
  std::mt19937 random(5);
  std::vector<uint8_t> sparse;
  for (int i = 0; i < 5000; ++i) sparse.push_back(random() % 13 == 0);
  // Runs of 8 zeros but one of 9: 3-bit zero lengths with the long run split in two
  // beat the 4 bits the longest run would ask for.
  std::vector<uint8_t> one_run_too_long;
  for (int i = 0; i < 10; ++i) {
    one_run_too_long.insert(one_run_too_long.end(), 8, 0);
    one_run_too_long.push_back(1);
  }
  one_run_too_long.insert(one_run_too_long.end(), 9, 0);
  struct FlagCase {
    const char* name;
    std::vector<uint8_t> flags;
    uint64_t bits;  // 0: not checked
    bool shorter;   // strictly shorter than the measuring writer's section
  };
  const FlagCase kFlagCases[] = {
      {"empty", {}, 32, false},
      // All widths 0: a run token of one zero is the two bits 00.
      {"single zero", {0}, 32 + 15 + 2, true},
      {"all ones", Flags({{1, 1000}}), 32 + 15 + 2 + 10, false},
      // One literal group of five flags with a 3-bit length.
      {"alternating", {1, 0, 1, 0, 1}, 32 + 15 + 1 + 3 + 5, true},
      {"one run too long", one_run_too_long, 0, true},
      {"sparse ones", sparse, 0, true},
      {"a long run", Flags({{0, 100000}, {1, 3}, {0, 2}}), 0, false},
  };
  for (const FlagCase& c : kFlagCases) {
    SCOPED_TRACE(c.name);
    ExpectFewestBits(c.flags, c.bits, c.shorter, WriteFlagRuns, WriteFlagRunsFewestBits,
                     ReadFlagRuns);
  }

  std::vector<int32_t> shared_ids;
  for (int i = 0; i < 800; ++i) shared_ids.push_back(static_cast<int32_t>(random() % 400));
  std::vector<int32_t> long_runs;
  for (int i = 0; i < 50; ++i) long_runs.insert(long_runs.end(), random() % 300 + 1, i % 4);
  struct IndexCase {
    const char* name;
    std::vector<int32_t> values;
    uint64_t bits;
    bool shorter;
  };
  const IndexCase kIndexCases[] = {
      {"empty", {}, 32, false},
      // Run lengths in 2 bits, no literal width.
      {"a run and a single value", {5, 5, 5, 5, 2}, 32 + 32 + 10 + 5 + 5, true},
      // Ten run tokens of one value each, with run lengths of 0 bits.
      {"distinct values", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 32 + 32 + 10 + 10 * 4, true},
      // Values apart go into literal groups instead of one run token each.
      {"ids without runs", shared_ids, 0, true},
      {"long runs", long_runs, 0, false},
      {"largest int32", {std::numeric_limits<int32_t>::max(), 0, 0, 7}, 0, false},
  };
  for (const IndexCase& c : kIndexCases) {
    SCOPED_TRACE(c.name);
    ExpectFewestBits(c.values, c.bits, c.shorter, WriteIndexRuns, WriteIndexRunsFewestBits,
                     ReadIndexRuns);
  }
}

TEST(RunCodersTest, RejectBadInput) {
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer = writer.Open(2, 0);
  EXPECT_EQ(WriteFlagRuns(writer, std::vector<uint8_t>{0, 2}), kQcErrInvalidParameter);
  EXPECT_EQ(WriteIndexRuns(writer, std::vector<int32_t>{1, -1}), kQcErrInvalidParameter);
  EXPECT_EQ(WriteFlagRunsFewestBits(writer, std::vector<uint8_t>{0, 2}), kQcErrInvalidParameter);
  EXPECT_EQ(WriteIndexRunsFewestBits(writer, std::vector<int32_t>{1, -1}), kQcErrInvalidParameter);

  uint64_t bits = 0;
  const std::vector<uint8_t> flags = Write(Flags({{1, 100}}), WriteFlagRuns, &bits);
  const std::vector<uint8_t> values = Write(std::vector<int32_t>(100, 3), WriteIndexRuns, &bits);
  std::vector<uint8_t> decoded_flags;
  std::vector<int32_t> decoded_values;
  // A run can describe far more elements than the caller can use.
  EXPECT_EQ(Read(flags, 99, ReadFlagRuns, &decoded_flags), kQcErr);
  EXPECT_EQ(Read(values, 99, ReadIndexRuns, &decoded_values), kQcErr);
  for (size_t length = 8; length < flags.size(); ++length) {
    const std::vector<uint8_t> cut(flags.begin(), flags.begin() + length);
    EXPECT_EQ(Read(cut, 100, ReadFlagRuns, &decoded_flags), kQcErr) << length;
  }
  for (size_t length = 8; length < values.size(); ++length) {
    const std::vector<uint8_t> cut(values.begin(), values.begin() + length);
    EXPECT_EQ(Read(cut, 100, ReadIndexRuns, &decoded_values), kQcErr) << length;
  }
}

// A token that describes more elements than the count leaves is corrupt.
TEST(RunCodersTest, RejectTokensPastTheCount) {
  CMeshBitWriter writer;
  std::unique_ptr<CMeshByteBuffer> buffer = writer.Open(2, 0);
  writer.WriteBits(3, 32);    // three flags
  writer.WriteBits(0, 5);     // W0
  writer.WriteBits(3, 5);     // W1
  writer.WriteBits(0, 5);     // WL
  writer.WriteBits(0b01, 2);  // a run of ones ...
  writer.WriteBits(4, 3);     // ... of five
  ASSERT_TRUE(writer.Flush());
  std::vector<uint8_t> decoded;
  EXPECT_EQ(Read(std::vector<uint8_t>(buffer->bytes().begin(), buffer->bytes().end()), 10,
                 ReadFlagRuns, &decoded),
            kQcErr);
}

}  // namespace
}  // namespace plenar::qc
