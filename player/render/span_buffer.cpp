#include "player/render/span_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "player/render/raster_convert.h"

namespace plenar {

namespace {

// A span never has more pixels than a row, and n pixels need at most n + 1 runs (a
// leading empty run, then alternating single pixels). The list before the first Resize
// covers a span of one pixel.
int RunListSizeFor(int width) { return std::max(width, 1) + 1; }

// Depths past the last row that TestShortSpan's wide reads may reach.
constexpr size_t kDepthPadding = CSpanBuffer::kShortSpan;

}  // namespace

CSpanBuffer::CSpanBuffer()
    : run_list_(new (std::nothrow) int32_t[RunListSizeFor(0)]()),
      run_list_size_(run_list_ ? RunListSizeFor(0) : 0) {}

CSpanBuffer::~CSpanBuffer() = default;

int CSpanBuffer::BlockShiftFor(int width) {
  int shift = 5;
  while (width > 32 && (int64_t{1} << shift) < width) ++shift;
  return shift - 5;
}

bool CSpanBuffer::Resize(int width, int height) {
  depth_.reset();
  dirty_.reset();
  width_ = width;
  height_ = height;
  shift_ = BlockShiftFor(width);
  bool ok = true;
  const int rows = std::max(height, 0) + 1;
  dirty_.reset(new (std::nothrow) uint32_t[rows]());
  if (!dirty_) ok = false;
  if (width > 0 && height > 0) {
    const size_t size = static_cast<size_t>(width) * height;
    depth_.reset(new (std::nothrow) int32_t[size + kDepthPadding]);
    if (!depth_) {
      ok = false;
    } else {
      std::fill_n(depth_.get() + size, kDepthPadding, 0);
    }
  }
  run_list_.reset(new (std::nothrow) int32_t[RunListSizeFor(width)]());
  run_list_size_ = run_list_ ? RunListSizeFor(width) : 0;
  if (!run_list_) ok = false;
  if (dirty_) std::fill(dirty_.get(), dirty_.get() + std::max(height, 0), 0xFFFFFFFFu);
  return ok;
}

bool CSpanBuffer::MarkAllRowsDirty() {
  if (dirty_) std::fill(dirty_.get(), dirty_.get() + std::max(height_, 0) + 1, 0xFFFFFFFFu);
  return true;
}

void CSpanBuffer::ClearBlocks(int row, uint32_t mask) {
  if (!depth_ || row < 0 || row >= height_) return;
  int32_t* line = depth_.get() + static_cast<size_t>(row) * width_;
  ForEachBlockStretch(mask, shift_, width_, [line](int first, int count) {
    std::memset(line + first, 0, sizeof(int32_t) * count);
  });
}

bool CSpanBuffer::PassSpan() {
  if (run_list_size_ < 1) return false;
  run_list_[0] = span_length;
  return span_length > 0;
}

bool CSpanBuffer::TestSpan() { return RunDepthTest(false); }
bool CSpanBuffer::TestAndWriteSpan() { return RunDepthTest(true); }

bool CSpanBuffer::RunDepthTest(bool write) {
  if (run_list_size_ < 1) return false;
  const int n = span_length;
  // Without a depth buffer, or for a span outside it, nothing can be tested.
  if (!depth_ || n <= 0 || row < 0 || row >= height_ || span_column < 0 ||
      span_column + n > width_ || n + 1 > run_list_size_) {
    run_list_[0] = 0;
    return false;
  }
  const uint32_t stale =
      dirty_[row] & (triangle_blocks | BlocksOfColumns(span_column, span_column + n - 1, shift_));
  if (stale != 0) {
    ClearBlocks(row, stale);
    dirty_[row] &= ~stale;
  }
  int32_t depth = ConvertFloatBits(span_depth);
  const int32_t step = ConvertFloatBits(depth_step);
  int32_t* stored = depth_.get() + static_cast<size_t>(row) * width_ + span_column;
  int32_t* runs = run_list_.get();
  // Depth steps wrap as the 32-bit register they model.
  auto depth_at = [depth, step](int i) {
    return static_cast<int32_t>(static_cast<uint32_t>(depth) +
                                static_cast<uint32_t>(i) * static_cast<uint32_t>(step));
  };
  // Most spans pass whole (a fresh buffer, or drawing front to back): one branch-free
  // pass finds out, and the run list is then a single entry.
  bool all_pass = true;
  for (int i = 0; i < n; ++i) all_pass &= depth_at(i) > stored[i];
  if (all_pass) {
    if (write) {
      for (int i = 0; i < n; ++i) stored[i] = depth_at(i);
    }
    runs[0] = n;
    return true;
  }
  int entries = 0;
  bool passing = true;  // the first entry counts passing pixels, possibly none
  int32_t run = 0;
  for (int i = 0; i < n; ++i) {
    const bool pass = depth > stored[i];
    if (pass && write) stored[i] = depth;
    if (pass != passing) {
      runs[entries++] = passing ? run : -run;
      passing = pass;
      run = 0;
    }
    ++run;
    depth = static_cast<int32_t>(static_cast<uint32_t>(depth) + static_cast<uint32_t>(step));
  }
  runs[entries++] = passing ? run : -run;
  return !(entries == 1 && runs[0] <= 0);
}

}  // namespace plenar
