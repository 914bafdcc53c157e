#include "player/render/span_buffer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "player/render/raster_convert.h"

namespace plenar {
namespace {

std::vector<int32_t> Runs(const CSpanBuffer& buffer) {
  std::vector<int32_t> runs;
  int covered = 0;
  const int32_t* list = buffer.GetRunList();
  for (int i = 0; i == 0 || covered < buffer.span_length; ++i) {
    runs.push_back(list[i]);
    covered += list[i] < 0 ? -list[i] : list[i];
  }
  return runs;
}

// Sets the span and runs the selected test on row `row` at constant depth `depth`.
bool TestSpanAt(CSpanBuffer& buffer, int row, int column, int length, float depth,
                float step = 0.0f) {
  buffer.row = row;
  buffer.span_column = column;
  buffer.span_length = length;
  buffer.span_depth = depth;
  buffer.depth_step = step;
  buffer.GetRunList()[0] = length;
  return buffer.RunTest();
}

TEST(RasterConvertTest, TruncatesInsideTheExponentWindowOnly) {
  struct Case {
    float value;
    int32_t expected;
  } cases[] = {{0.0f, 0},
               {0.00390625f, 0},
               {0.0039f, 0},
               {1.9f, 1},
               {-1.9f, -1},
               {255.75f, 255},
               {-65536.5f, -65536},
               {1073741824.0f, 1073741824},
               {2147483648.0f, INT32_MIN},
               {72057594037927936.0f, 0} /* 2^56: beyond the window */};
  for (const Case& c : cases) EXPECT_EQ(ConvertFloatBits(c.value), c.expected) << c.value;
  EXPECT_EQ(ConvertFloatBits(std::numeric_limits<float>::infinity()), 0);
  EXPECT_EQ(ConvertFloatBits(std::numeric_limits<float>::quiet_NaN()), 0);
}

// The conversion is defined on the bit pattern: the significand shifted by the exponent
// inside the window, 0 outside. Every exponent, both signs and significands of all kinds
// against that definition.
TEST(RasterConvertTest, AgreesWithTheBitPatternRuleAcrossExponents) {
  auto by_bits = [](uint32_t bits) -> int64_t {
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    if (exponent <= 118 || exponent >= 182) return 0;
    const int64_t significand = static_cast<int64_t>((bits & 0x7FFFFF) | 0x800000);
    const int64_t magnitude =
        exponent < 150 ? significand >> (150 - exponent) : significand << (exponent - 150);
    return (bits & 0x80000000u) ? -magnitude : magnitude;
  };
  const uint32_t significands[] = {0,        1,        2,        0x3FFFFF, 0x400000,
                                   0x400001, 0x7FFFFE, 0x7FFFFF, 0x123457, 0x5A5A5A};
  for (uint32_t sign = 0; sign < 2; ++sign) {
    for (uint32_t exponent = 0; exponent < 256; ++exponent) {
      for (const uint32_t significand : significands) {
        const uint32_t bits = sign << 31 | exponent << 23 | significand;
        const float value = std::bit_cast<float>(bits);
        ASSERT_EQ(ConvertFloatBitsWide(value), by_bits(bits)) << std::hex << bits;
        ASSERT_EQ(ConvertFloatBits(value),
                  static_cast<int32_t>(static_cast<uint32_t>(by_bits(bits))))
            << std::hex << bits;
      }
    }
  }
}

TEST(RasterConvertTest, WeightOfOneHoldsTheLargestHalf) {
  EXPECT_EQ(PackWeights(32768.0f, 0.0f), 0x7FFFu);
  EXPECT_EQ(PackWeights(0.0f, 2147483648.0f), 0x7FFF0000u);
  EXPECT_EQ(PackWeights(16384.0f, 1073741824.0f), 0x40004000u);
  EXPECT_EQ(PackWeights(-1.0f, 0.0f), 0xFFFFu);
}

TEST(SpanBufferTest, BlockShiftCutsRowsIntoThirtyTwoBlocks) {
  const int cases[][2] = {{1, 0},   {32, 0},   {33, 1},   {64, 1},
                          {640, 5}, {1024, 5}, {1025, 6}, {4000, 7}};
  for (const auto& c : cases) EXPECT_EQ(CSpanBuffer::BlockShiftFor(c[0]), c[1]) << c[0];
}

TEST(SpanBufferTest, RunListsOfVisibleAndHiddenPixels) {
  CSpanBuffer buffer;
  ASSERT_TRUE(buffer.Resize(64, 4));
  buffer.triangle_blocks = 0xFFFFFFFF;
  buffer.SelectTest(CSpanBuffer::Test::kTestAndWrite);
  // Columns 10..19 at depth 1000.
  ASSERT_TRUE(TestSpanAt(buffer, 1, 10, 10, 1000.0f));
  EXPECT_EQ(Runs(buffer), (std::vector<int32_t>{10}));
  // A farther span across them: visible, hidden, visible.
  ASSERT_TRUE(TestSpanAt(buffer, 1, 5, 20, 500.0f));
  EXPECT_EQ(Runs(buffer), (std::vector<int32_t>{5, -10, 5}));
  // Entirely behind: [0, -n]; the test still answers true, only an empty span is false.
  EXPECT_TRUE(TestSpanAt(buffer, 1, 12, 4, 800.0f));
  EXPECT_EQ(Runs(buffer), (std::vector<int32_t>{0, -4}));
  // Equal depth fails: the first of two coplanar surfaces wins.
  EXPECT_TRUE(TestSpanAt(buffer, 1, 10, 10, 1000.0f));
  EXPECT_EQ(Runs(buffer), (std::vector<int32_t>{0, -10}));
  // Starting hidden, then visible by a rising depth: [0, -k, rest].
  ASSERT_TRUE(TestSpanAt(buffer, 1, 15, 10, 998.0f, 1.0f));
  EXPECT_EQ(Runs(buffer), (std::vector<int32_t>{0, -3, 7}));
  // Test without write leaves the stored depth alone.
  buffer.SelectTest(CSpanBuffer::Test::kTest);
  ASSERT_TRUE(TestSpanAt(buffer, 2, 0, 8, 50.0f));
  EXPECT_EQ(buffer.GetDepthBuffer()[2 * 64 + 3], 0);
  // Without a depth test every pixel passes and nothing is read.
  buffer.SelectTest(CSpanBuffer::Test::kPass);
  ASSERT_TRUE(TestSpanAt(buffer, 1, 10, 10, 1.0f));
  EXPECT_EQ(Runs(buffer), (std::vector<int32_t>{10}));
  EXPECT_FALSE(TestSpanAt(buffer, 1, 10, 0, 1.0f));
  EXPECT_EQ(buffer.GetRunList()[0], 0);
}

TEST(SpanBufferTest, RunListCoversRowsWiderThan2048) {
  CSpanBuffer buffer;
  ASSERT_TRUE(buffer.Resize(3000, 1));
  EXPECT_GE(buffer.GetRunListSize(), 3001);
  buffer.triangle_blocks = 0xFFFFFFFF;
  // Every other pixel stored near, so the run list alternates across the whole row.
  int32_t* depth = buffer.GetDepthBuffer();
  ASSERT_TRUE(TestSpanAt(buffer, 0, 0, 3000, 0.0f));  // clears the row's blocks
  for (int i = 0; i < 3000; i += 2) depth[i] = 100;
  ASSERT_TRUE(TestSpanAt(buffer, 0, 0, 3000, 50.0f));
  const std::vector<int32_t> runs = Runs(buffer);
  ASSERT_EQ(runs.size(), 3001u);
  EXPECT_EQ(runs[0], 0);
  EXPECT_EQ(runs[1], -1);
  EXPECT_EQ(runs[3000], 1);
}

TEST(SpanBufferTest, LazyClearTouchesOnlyTheTrianglesBlocks) {
  CSpanBuffer buffer;
  ASSERT_TRUE(buffer.Resize(100, 2));  // blocks of 4 columns
  ASSERT_EQ(buffer.GetBlockShift(), 2);
  int32_t* depth = buffer.GetDepthBuffer();
  for (int i = 0; i < 200; ++i) depth[i] = 7;  // stale values of an earlier frame
  buffer.triangle_blocks = 0b0110;             // columns 4..11
  ASSERT_TRUE(TestSpanAt(buffer, 0, 5, 3, 100.0f));
  EXPECT_EQ(depth[3], 7);
  for (int c = 4; c < 12; ++c) EXPECT_EQ(depth[c], (c >= 5 && c < 8) ? 100 : 0) << c;
  EXPECT_EQ(depth[12], 7);
  EXPECT_EQ(buffer.GetDirtyMasks()[0], ~0b0110u);
  EXPECT_EQ(depth[100 + 5], 7);  // the other row waits for its own span
  // A later frame marks everything stale again.
  buffer.MarkAllRowsDirty();
  EXPECT_EQ(buffer.GetDirtyMasks()[0], 0xFFFFFFFFu);
}

TEST(SpanBufferTest, ClearBlocksClipsRunsToTheRow) {
  CSpanBuffer buffer;
  ASSERT_TRUE(buffer.Resize(70, 1));  // blocks of 4 columns, 18 used
  int32_t* depth = buffer.GetDepthBuffer();
  for (int i = 0; i < 70; ++i) depth[i] = 9;
  buffer.ClearBlocks(0, 0xFFFF0001u);  // block 0, then blocks 16..31 clipped at column 70
  for (int c = 0; c < 70; ++c) EXPECT_EQ(depth[c], (c < 4 || c >= 64) ? 0 : 9) << c;
}

// What the short test must answer for a span: the run list of RunTest as a mask of its
// passing pixels, or kUntested where RunTest turns the span away.
uint32_t MaskOfRuns(const CSpanBuffer& buffer, bool tested) {
  if (!tested) return CSpanBuffer::kUntested;
  uint32_t mask = 0;
  int covered = 0;
  const int32_t* list = buffer.GetRunList();
  for (int i = 0; covered < buffer.span_length; ++i) {
    if (list[i] > 0) mask |= ((1u << list[i]) - 1) << covered;
    covered += list[i] < 0 ? -list[i] : list[i];
  }
  return mask;
}

// Two buffers of the same size and contents: one judged through run lists, one through
// the short test.
struct BufferPair {
  BufferPair(int width, int height) {
    EXPECT_TRUE(lists.Resize(width, height));
    EXPECT_TRUE(masks.Resize(width, height));
  }
  void Fill(const std::vector<int32_t>& depths, uint32_t dirty) {
    for (CSpanBuffer* b : {&lists, &masks}) {
      std::copy(depths.begin(), depths.end(), b->GetDepthBuffer());
      std::fill_n(b->GetDirtyMasks(), b->GetHeight(), dirty);
    }
  }
  // Runs the selected test both ways and compares the answers, the depths and the dirty
  // masks. The triangle's blocks hold the span's own, as the short test asks.
  void Test(CSpanBuffer::Test test, uint32_t blocks, int row, int column, int n, float depth,
            float step) {
    for (CSpanBuffer* b : {&lists, &masks}) {
      b->SelectTest(test);
      b->triangle_blocks = blocks | BlocksOfColumns(column, column + n - 1, b->GetBlockShift());
    }
    const bool tested = TestSpanAt(lists, row, column, n, depth, step);
    const uint32_t mask =
        masks.TestShortSpan(row, column, n, ConvertFloatBits(depth), ConvertFloatBits(step));
    EXPECT_EQ(mask, MaskOfRuns(lists, tested));
    const int size = lists.GetWidth() * lists.GetHeight();
    for (int i = 0; i < size; ++i) {
      ASSERT_EQ(masks.GetDepthBuffer()[i], lists.GetDepthBuffer()[i]) << "depth " << i;
    }
    for (int r = 0; r < lists.GetHeight(); ++r) {
      ASSERT_EQ(masks.GetDirtyMasks()[r], lists.GetDirtyMasks()[r]) << "row " << r;
    }
  }
  CSpanBuffer lists, masks;
};

// Spans of one to eight pixels, each in every depth mode, over stored depths that make
// them pass whole, fail whole (equal depths fail) or both, rising and falling across the
// stored ones, wrapping, with NaN and huge depths, across blocks with stale ones, at the
// row's ends and at the end of the buffer, and outside it.
TEST(SpanBufferTest, ShortSpansPassWhatTheRunListPasses) {
  constexpr int kWidth = 70, kHeight = 3;  // blocks of 4 columns; 70 is no multiple of 8
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<int32_t> stored(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) stored[i] = 1000 + 100 * (i % 5) - 7 * (i % 3);
  struct Case {
    const char* name;
    int row, column, n;
    float depth, step;
    uint32_t dirty, blocks;
  };
  const Case kCases[] = {
      {"all pass", 1, 10, 4, 5000.0f, 0.0f, 0, 0},
      {"all fail", 1, 10, 4, 10.0f, 0.0f, 0, 0},
      {"equal fails", 1, 10, 1, 1000.0f, 0.0f, 0, 0},
      {"equal then nearer", 0, 0, 2, 1000.0f, 100.0f, 0, 0},
      {"mixed", 1, 12, 8, 1150.0f, 0.0f, 0, 0},
      {"rising across", 2, 30, 8, 900.0f, 60.0f, 0, 0},
      {"falling across", 2, 33, 7, 1500.0f, -90.0f, 0, 0},
      {"five pixels", 0, 41, 5, 1200.0f, 3.0f, 0, 0},
      {"wrapping step", 1, 20, 8, 2147483000.0f, 1073741824.0f, 0, 0},
      {"negative depth", 1, 20, 3, -5.0f, 1.0f, 0, 0},
      {"NaN depth", 1, 20, 3, nan, 0.0f, 0, 0},
      {"NaN step", 1, 20, 6, 4000.0f, nan, 0, 0},
      {"infinite depth", 1, 20, 3, inf, 1.0f, 0, 0},
      {"beyond 2^31", 1, 20, 4, 3e9f, 0.0f, 0, 0},
      {"row start", 0, 0, 8, 1100.0f, 0.0f, 0, 0},
      {"row end", 1, 62, 8, 1100.0f, 0.0f, 0, 0},
      {"buffer end", 2, 67, 3, 1100.0f, 0.0f, 0, 0},
      {"last pixel", 2, 69, 1, 1100.0f, 0.0f, 0, 0},
      {"stale blocks of the span", 1, 14, 6, 500.0f, 0.0f, ~0u, 0},
      {"stale blocks of the triangle", 1, 14, 6, 500.0f, 0.0f, 0x0F0F0F0Fu, 0b111111110},
      {"stale at the end", 2, 64, 6, 1.0f, 0.0f, ~0u, 0xFFFF0000u},
      {"past the row", 1, 66, 5, 5000.0f, 0.0f, 0, 0},
      {"past the rows", 3, 0, 4, 5000.0f, 0.0f, 0, 0},
      {"before the rows", -1, 0, 4, 5000.0f, 0.0f, 0, 0},
      {"before the row", 0, -2, 4, 5000.0f, 0.0f, 0, 0},
  };
  for (const CSpanBuffer::Test test :
       {CSpanBuffer::Test::kTestAndWrite, CSpanBuffer::Test::kTest, CSpanBuffer::Test::kPass}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", test " << static_cast<int>(test));
      BufferPair pair(kWidth, kHeight);
      pair.Fill(stored, c.dirty);
      pair.Test(test, c.blocks, c.row, c.column, c.n, c.depth, c.step);
    }
  }
  // Without a depth buffer only the pass-through answers.
  BufferPair empty(0, 2);
  empty.Test(CSpanBuffer::Test::kTestAndWrite, 1, 0, 0, 1, 5.0f, 0.0f);
  empty.Test(CSpanBuffer::Test::kPass, 1, 0, 0, 3, 5.0f, 0.0f);
}

// Seeded random spans drawn one after another into the same pair of buffers, as the
// triangles of a frame are: each answer and everything stored must agree all the way.
TEST(SpanBufferTest, RandomShortSpansKeepTheBuffersAlike) {
  constexpr int kWidth = 45, kHeight = 6;  // blocks of 2 columns
  std::mt19937 rng(8013);
  BufferPair pair(kWidth, kHeight);
  std::vector<int32_t> stored(kWidth * kHeight);
  for (int32_t& d : stored) d = static_cast<int32_t>(rng() % 4000);
  pair.Fill(stored, 0x5A5A5A5Au);
  const CSpanBuffer::Test kTests[] = {CSpanBuffer::Test::kTestAndWrite, CSpanBuffer::Test::kTest,
                                      CSpanBuffer::Test::kPass};
  for (int i = 0; i < 4000; ++i) {
    SCOPED_TRACE(i);
    const int n = 1 + static_cast<int>(rng() % CSpanBuffer::kShortSpan);
    const int column = static_cast<int>(rng() % (kWidth - n + 1));
    const int row = static_cast<int>(rng() % kHeight);
    const float depth = static_cast<float>(rng() % 4400) - 200.0f;
    const float step = static_cast<float>(static_cast<int>(rng() % 401) - 200);
    const uint32_t blocks = static_cast<uint32_t>(rng());
    if (i % 500 == 0) {
      for (CSpanBuffer* b : {&pair.lists, &pair.masks}) b->MarkAllRowsDirty();
    }
    pair.Test(kTests[rng() % 3], blocks, row, column, n, depth, step);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
  }
}

TEST(SpanBufferTest, NonPositiveSizeHasNoDepthBuffer) {
  CSpanBuffer buffer;
  EXPECT_TRUE(buffer.Resize(0, 10));
  EXPECT_EQ(buffer.GetDepthBuffer(), nullptr);
  buffer.triangle_blocks = 1;
  EXPECT_FALSE(TestSpanAt(buffer, 0, 0, 1, 5.0f));
}

}  // namespace
}  // namespace plenar
