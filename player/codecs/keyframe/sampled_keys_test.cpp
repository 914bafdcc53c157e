/*
 * Checks the reading of sampled key chunks, the inflating of their arrays and the smoothing of
 * translation samples. MakeKeys supplies known samples that a writer turns into chunk bytes;
 * ReadSampledKeysChunk and InflateSampleArrays must then give them back. Further tests cut or
 * falsify the input to pin down which fields survive, which values stay zero and when nothing is
 * allocated. The last one compares the filter with a direct evaluation of its formula.
 */
#include "player/codecs/keyframe/sampled_keys.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <span>
#include <string_view>
#include <vector>

#include "player/codecs/inflate/inflater.h"
#include "player/codecs/keyframe/anim_test_util.h"
#include "player/codecs/keyframe/animation_format.h"
#include "player/format/decode_budget.h"
#include "testing/codecs/keyframe/keyframe_writer.h"
#include "testing/codecs/keyframe/packed_member.h"

namespace plenar {
namespace {

tools::SampledKeys MakeKeys(uint32_t codec, uint32_t version, int32_t count) {
  tools::SampledKeys keys;
  keys.codec = codec;
  keys.authoring_version = version;
  keys.motion_name = "Walk";
  keys.key_count = count;
  keys.sample_count = count;
  keys.filter_flags = 0x11;
  keys.object_id = 42;
  // Each array starts at its own multiple of 100, so with 9 keys (offsets 0 to 4) no two arrays
  // share a value and a swapped array would be noticed. Halves are exact in floats, which allows
  // comparison by equality.
  for (int a = 0; a < kSampleArrays; ++a) {
    for (int32_t i = 0; i < count; ++i) keys.samples[a].push_back(a * 100.0f + i * 0.5f);
  }
  return keys;
}

TEST(SampledKeysTest, RoundTripsBothCodecsAndLayouts) {
  for (uint32_t codec : {kTagKSUN, kTagKWVS}) {
    // 3999 and 4000 lie on either side of the version at which the name and counts join the
    // layout.
    for (uint32_t version : {0u, 3999u, 4000u, 4100u}) {
      SCOPED_TRACE(testing::Message() << TagName(codec) << " version " << version);
      const auto keys = MakeKeys(codec, version, 9);
      ChunkReader reader(codec, [&](CChunkStream& s) { tools::WriteSampledKeys(s, keys); });
      SampledKeysChunk chunk;
      ASSERT_TRUE(ReadSampledKeysChunk(reader.stream(), codec, version, &chunk));
      const bool named = version >= kAuthoringVersionNamedMotions;
      EXPECT_EQ(chunk.motion_name, named ? "Walk" : "");
      EXPECT_EQ(chunk.key_count, named ? 9 : 0);
      EXPECT_EQ(chunk.sample_count.has_value(), named && codec == kTagKWVS);
      EXPECT_EQ(chunk.filter_flags, codec == kTagKWVS ? 0x11 : 0);
      EXPECT_EQ(chunk.object_id, 42);
      std::vector<float> values;
      size_t inflated = 0;
      ASSERT_TRUE(InflateSampleArrays(chunk.packed, kSampleArrays, 9, &values, &inflated, nullptr));
      // Six arrays of nine values.
      EXPECT_EQ(inflated, 54u);
      for (int a = 0; a < kSampleArrays; ++a) {
        for (int i = 0; i < 9; ++i) EXPECT_EQ(values[a * 9 + i], keys.samples[a][i]);
      }
    }
  }
}

TEST(SampledKeysTest, DamagedChunksKeepWhatWasRead) {
  const auto keys = MakeKeys(kTagKSUN, 4000, 4);
  const auto whole =
      tools::WriteToBytes([&](CChunkStream& s) { tools::WriteSampledKeys(s, keys); });
  // Name (4 + 4), key count, packed size, object id, then the packed bytes.
  struct Case {
    const char* name;
    size_t keep;
    bool has_id;
  };
  // The name takes bytes 0 to 7, the key count 8 to 11, the packed size 12 to 15 and the object id
  // 16 to 19. Keeping 10 or 18 bytes therefore stops halfway through a field. In the last case the
  // id is already stored when the packed bytes turn out three short.
  const Case kCases[] = {
      {"cut in the key count", 10, false},
      {"cut in the object id", 18, false},
      {"cut in the packed bytes", whole.size() - 3, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ChunkReader reader(kTagKSUN, [&](CChunkStream& s) { s.WriteBytes(whole.data(), c.keep); });
    SampledKeysChunk chunk;
    EXPECT_FALSE(ReadSampledKeysChunk(reader.stream(), kTagKSUN, 4000, &chunk));
    EXPECT_EQ(chunk.object_id.has_value(), c.has_id);
  }
  // A packed size that is negative.
  ChunkReader reader(kTagKSUN, [&](CChunkStream& s) {
    s.WriteString("x");
    s.WriteInt(4);
    s.WriteInt(-5);
    s.WriteInt(7);
  });
  // The size of -5 is judged only after the id has been read, so the call fails and still reports
  // object 7.
  SampledKeysChunk chunk;
  EXPECT_FALSE(ReadSampledKeysChunk(reader.stream(), kTagKSUN, 4000, &chunk));
  EXPECT_EQ(chunk.object_id, 7);
}

TEST(SampledKeysTest, ShortInflatedDataLeavesZeros) {
  const std::vector<float> floats = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  const auto member = tools::PackFloats(floats);
  std::vector<float> values;
  size_t inflated = 0;
  // Two arrays of four need eight values and the member has five: the second array gets one real
  // value and three zeros.
  ASSERT_TRUE(InflateSampleArrays(member, 2, 4, &values, &inflated, nullptr));
  EXPECT_EQ(inflated, 5u);
  EXPECT_EQ(values, (std::vector<float>{1, 2, 3, 4, 5, 0, 0, 0}));
  // A value cut inside its bytes is not one.
  auto bytes = tools::PackMember(std::vector<uint8_t>(7, 0x40));
  // Seven bytes make one whole float with three bytes over, and those three are dropped, so the
  // second value keeps its zero.
  ASSERT_TRUE(InflateSampleArrays(bytes, 1, 2, &values, &inflated, nullptr));
  EXPECT_EQ(inflated, 1u);
  EXPECT_EQ(values[1], 0.0f);
  // The product 6 x (2^31 - 1) does not fit in 32 bits; it is formed in 64 bits so that it cannot
  // wrap to a size that passes.
  EXPECT_FALSE(InflateSampleArrays(member, 6, 0x7FFFFFFF, &values, nullptr, nullptr));
  EXPECT_FALSE(InflateSampleArrays(member, -1, 3, &values, nullptr, nullptr));
  // The output is cleared before the arguments are tested, so a refusal also removes the values of
  // the earlier successful call.
  EXPECT_TRUE(values.empty());
}

// Arrays are sized by what the packed bytes can inflate to, not by the counts a chunk
// claims, and what they take is charged to the load's budget: a few hundred bytes claiming
// millions of samples allocate nothing.
TEST(SampledKeysTest, ArraysAreBoundedByPackedBytesAndCharged) {
  const auto member = tools::PackFloats(std::vector<float>(64, 1.0f));
  struct Case {
    const char* name;
    int32_t arrays, count;
    uint64_t budget_bytes;  // 0: no budget
    bool ok;
  };
  // The smallest count whose six arrays pass the bound. If the bound were 1000 bytes, 1000 / 4 / 6
  // + 1 gives 42, and 42 x 24 = 1008 is too much where 41 x 24 = 984 would fit.
  const int32_t beyond = static_cast<int32_t>(MaxInflatedBytes(member.size()) / 4 / 6 + 1);
  // Six arrays of 100 floats take 2400 bytes, which fits an allowance of 4096 but not one of 100.
  // The member holds only 64 floats, so the accepted cases end in zeros.
  const Case kCases[] = {
      {"member size", 6, 64, 0, true},
      {"short member, zeros", 6, 100, 0, true},
      {"beyond any inflation", 6, beyond, 0, false},
      {"no packed bytes", 6, 1 << 20, 0, false},
      {"within the budget", 6, 100, 4096, true},
      {"past the budget", 6, 100, 100, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The empty input is chosen by the case's name, so renaming that case would quietly give it
    // the real member.
    const std::span<const uint8_t> packed =
        std::string_view(c.name) == "no packed bytes" ? std::span<const uint8_t>{} : member;
    platform::base::DecodeBudget budget;
    // A budget whose allowance is budget_bytes: spend the rest of the fixed amount first.
    if (c.budget_bytes) {
      ASSERT_TRUE(budget.Take(platform::base::DecodeBudget::kBaseBytes - c.budget_bytes));
    }
    std::vector<float> values;
    // Read after the spending above, so the differences below count only what the arrays cost.
    const uint64_t before = budget.used();
    bool ok;
    {
      // As in a load: the budget is in force where the arrays are made.
      CBudgetInForce in_force(c.budget_bytes ? &budget : nullptr);
      ok = InflateSampleArrays(packed, c.arrays, c.count, &values, nullptr,
                               c.budget_bytes ? &budget : nullptr);
    }
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(values.size(), c.ok ? size_t(c.arrays) * c.count : 0u);
    if (c.budget_bytes && c.ok) {
      // Charged what malloc holds for the values.
      EXPECT_EQ(budget.used() - before, malloc_usable_size(values.data()));
      // The allocator may round a request up, so the charge can be above the plain size of the
      // floats but not below it.
      EXPECT_GE(budget.used() - before, size_t(c.arrays) * c.count * sizeof(float));
    }
  }
}

TEST(SampledKeysTest, WaveletTranslationFilter) {
  // Three samples: extended by copies of the last, never smoothed.
  EXPECT_EQ(WaveletTranslation(std::vector<float>{1, 2, 4}, true),
            (std::vector<float>{1, 2, 4, 4, 4, 4, 4}));
  // Uneven samples reveal whether the filter reads its own output. Entry 2 becomes (0 + 18 + 0 +
  // 18 + 0) / 9 = 4. Entry 3 is (9 + 0 + 27 + 0 + 18) / 9 = 6, but would be 62 / 9 if it used the
  // smoothed 4 instead of the original 0.
  const std::vector<float> x = {0, 9, 0, 9, 0, 18};
  const auto y = WaveletTranslation(x, true);
  ASSERT_EQ(y.size(), 10u);
  const std::vector<float> ext = {0, 9, 0, 9, 0, 18, 18, 18, 18, 18};
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_EQ(y[1], 9.0f);
  for (int i = 2; i < 6; ++i) {
    // Multiplies by the float 1/9 in the same order as the filter, because dividing by 9 could
    // round differently and the comparison is exact.
    const float expected =
        (ext[i - 2] + 2.0f * ext[i - 1] + 3.0f * ext[i] + 2.0f * ext[i + 1] + ext[i + 2]) *
        (1.0f / 9.0f);
    EXPECT_EQ(y[i], expected) << i;
  }
  // The four copies serve as input for the last samples and are not smoothed themselves.
  for (int i = 6; i < 10; ++i) EXPECT_EQ(y[i], 18.0f);
  EXPECT_EQ(WaveletTranslation(x, false), ext);
}

}  // namespace
}  // namespace plenar
