// The depth buffer of the software rasteriser. It is cleared lazily, row by row, in 32
// blocks of columns, and turns every candidate span into a run list of visible and hidden
// pixels, so that shading never sees a hidden pixel.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "player/render/raster_convert.h"

namespace plenar {

// Walks a block mask of a row of `width` columns cut into blocks of 2^shift columns:
// calls f(first column, count) for each run of set bits, clipped to the row.
template <typename F>
void ForEachBlockStretch(uint32_t mask, int shift, int width, F f) {
  const int block = 1 << shift;
  int column = 0;
  while (column < width && mask != 0) {
    if ((mask & 1) == 0) {
      column += block;
      mask >>= 1;
      continue;
    }
    int run = 0;
    while (mask & 1) {
      ++run;
      mask >>= 1;
    }
    f(column, run * block < width - column ? run * block : width - column);
    column += run * block;
  }
}

// The mask of the blocks of 2^shift columns that hold columns first to last (clipped to
// the 32 blocks of a row); 0 when last is before first.
inline uint32_t BlocksOfColumns(int first, int last, int shift) {
  const int first_block = first >> shift;
  if (first_block > 31 || last < first || first < 0) return 0;
  const int last_block = last >> shift > 31 ? 31 : last >> shift;
  const uint32_t upto = last_block == 31 ? 0xFFFFFFFFu : (1u << (last_block + 1)) - 1;
  return upto & ~((1u << first_block) - 1);
}

class CSpanBuffer {
 public:
  CSpanBuffer();
  virtual ~CSpanBuffer();
  CSpanBuffer(const CSpanBuffer&) = delete;
  CSpanBuffer& operator=(const CSpanBuffer&) = delete;

  // Rebuilds the depth buffer for a new size and marks every row dirty. False when an
  // allocation fails; a size that is not positive leaves no depth buffer and is not an
  // error.
  bool Resize(int width, int height);
  bool MarkAllRowsDirty();
  // Zeroes the depth values of the blocks of `row` named in `mask`.
  void ClearBlocks(int row, uint32_t mask);

  // The span tests. Each reads the current span fields, writes the run list and answers
  // false only for a span without pixels.
  bool PassSpan();
  bool TestSpan();
  bool TestAndWriteSpan();

  enum class Test { kPass, kTest, kTestAndWrite };
  void SelectTest(Test test) { test_ = test; }
  Test GetTest() const { return test_; }
  bool RunTest() {
    switch (test_) {
      case Test::kPass:
        return PassSpan();
      case Test::kTest:
        return TestSpan();
      case Test::kTestAndWrite:
        return TestAndWriteSpan();
    }
    return false;
  }

  // The test of a span of one pixel at `column` of `row` whose depth is `depth`, for a
  // triangle reaching the column blocks `blocks`: what RunTest decides for such a span
  // (the same lazy clearing, comparison and write), without the span fields or the run
  // list. kNone where RunTest answers false (nothing was tested: no depth buffer, a pixel
  // outside it), kHidden where it fails, kVisible where it passes.
  enum class Pixel { kNone, kHidden, kVisible };
  Pixel TestPixel(int row, int column, float depth, uint32_t blocks);
  // The longest span TestShortSpan takes.
  static constexpr int kShortSpan = 8;
  // What TestShortSpan answers for a span only the run-list tests can judge.
  static constexpr uint32_t kUntested = ~0u;
  // The selected test of a span of 1 to kShortSpan pixels from `column` in `row`, its first
  // pixel at depth `depth` and each next one `step` further (span_depth and depth_step
  // converted as the tests convert them): the same stale blocks cleared (those named in
  // triangle_blocks, which must hold the span's own) and the same depths written as by
  // RunTest, but the passing pixels given as a mask, bit i for column + i, and no run list.
  // kUntested where RunTest would turn the span away (no depth buffer, a span outside it),
  // for the caller to take the run-list way. Short spans are most spans of small
  // triangles: one compare of a few lanes costs less than building a list.
  inline uint32_t TestShortSpan(int row, int column, int n, int32_t depth, int32_t step);

  // The current span, set by the rasteriser before a test.
  float span_depth = 0.0f;
  float depth_step = 0.0f;
  int32_t span_column = 0;
  int32_t span_length = 0;
  // The current row; the rasteriser moves it row by row.
  int32_t row = 0;
  // The column blocks that the current triangle reaches. A span is tested and cleared
  // over its own blocks too: rounding may carry it past the triangle's box.
  uint32_t triangle_blocks = 0;

  const int32_t* GetRunList() const { return run_list_.get(); }
  int32_t* GetRunList() { return run_list_.get(); }
  int GetRunListSize() const { return run_list_size_; }
  int32_t* GetDepthBuffer() const { return depth_.get(); }
  uint32_t* GetDirtyMasks() const { return dirty_.get(); }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBlockShift() const { return shift_; }

  // The shift that cuts a row of `width` columns into 32 equal power-of-two blocks.
  static int BlockShiftFor(int width);

 private:
  bool RunDepthTest(bool write);

  Test test_ = Test::kTestAndWrite;
  std::unique_ptr<int32_t[]> run_list_;
  int run_list_size_ = 0;
  std::unique_ptr<int32_t[]> depth_;
  int width_ = 0;
  int height_ = 0;
  int shift_ = 0;
  std::unique_ptr<uint32_t[]> dirty_;
};

inline CSpanBuffer::Pixel CSpanBuffer::TestPixel(int row_index, int column, float depth,
                                                 uint32_t blocks) {
  if (run_list_size_ < 2) {
    return run_list_size_ == 1 && test_ == Test::kPass ? Pixel::kVisible : Pixel::kNone;
  }
  if (test_ == Test::kPass) return Pixel::kVisible;
  if (!depth_ || row_index < 0 || row_index >= height_ || column < 0 || column >= width_) {
    return Pixel::kNone;
  }
  uint32_t& dirty = dirty_[row_index];
  const uint32_t stale = dirty & (blocks | BlocksOfColumns(column, column, shift_));
  if (stale != 0) {
    ClearBlocks(row_index, stale);
    dirty &= ~stale;
  }
  int32_t& stored = depth_[static_cast<size_t>(row_index) * width_ + column];
  const int32_t value = ConvertFloatBits(depth);
  if (value <= stored) return Pixel::kHidden;
  if (test_ == Test::kTestAndWrite) stored = value;
  return Pixel::kVisible;
}

inline uint32_t CSpanBuffer::TestShortSpan(int row, int column, int n, int32_t depth,
                                           int32_t step) {
  if (run_list_size_ < 1) return kUntested;
  const uint32_t all = (1u << n) - 1;
  if (test_ == Test::kPass) return all;
  if (!depth_ || row < 0 || row >= height_ || column < 0 || column + n > width_ ||
      n + 1 > run_list_size_) {
    return kUntested;
  }
  assert((BlocksOfColumns(column, column + n - 1, shift_) & ~triangle_blocks) == 0);
  const uint32_t stale = dirty_[row] & triangle_blocks;
  if (stale != 0) {
    ClearBlocks(row, stale);
    dirty_[row] &= ~stale;
  }
  int32_t* const stored = depth_.get() + static_cast<size_t>(row) * width_ + column;
  const bool write = test_ == Test::kTestAndWrite;
#if defined(__SSE2__)
  // Four pixels a compare. The lanes past the span read the row's next depths (the buffer
  // is padded past its last row) and write back what they read.
  const uint32_t step1 = static_cast<uint32_t>(step);
  const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i steps =
      _mm_setr_epi32(0, static_cast<int32_t>(step1), static_cast<int32_t>(2 * step1),
                     static_cast<int32_t>(3 * step1));
  const __m128i low = _mm_add_epi32(_mm_set1_epi32(depth), steps);
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stored));
  const __m128i pass =
      _mm_and_si128(_mm_cmpgt_epi32(low, old), _mm_cmpgt_epi32(_mm_set1_epi32(n), lane));
  uint32_t passed = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(pass)));
  if (write) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(stored),
                     _mm_or_si128(_mm_and_si128(pass, low), _mm_andnot_si128(pass, old)));
  }
  if (n > 4) {
    const __m128i high = _mm_add_epi32(low, _mm_set1_epi32(static_cast<int32_t>(4 * step1)));
    const __m128i old_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stored + 4));
    const __m128i pass_high = _mm_and_si128(_mm_cmpgt_epi32(high, old_high),
                                            _mm_cmpgt_epi32(_mm_set1_epi32(n - 4), lane));
    passed |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(pass_high))) << 4;
    if (write) {
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(stored + 4),
          _mm_or_si128(_mm_and_si128(pass_high, high), _mm_andnot_si128(pass_high, old_high)));
    }
  }
  return passed;
#else
  uint32_t passed = 0;
  for (int i = 0; i < n; ++i) {
    // Depth steps wrap as the 32-bit register they model.
    const auto at = static_cast<int32_t>(static_cast<uint32_t>(depth) +
                                         static_cast<uint32_t>(i) * static_cast<uint32_t>(step));
    if (at > stored[i]) {
      passed |= 1u << i;
      if (write) stored[i] = at;
    }
  }
  return passed;
#endif
}

}  // namespace plenar
