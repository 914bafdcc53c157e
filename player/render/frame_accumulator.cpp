/*
 * Averages successive frames of one view in place: Accumulate adds each pixel's channels to 16-bit
 * sums and writes the average back over the pixel. The frame count links the parts, since it picks
 * the jitter offset for a render, the weight of the average and whether adding or showing comes
 * first. SetSize and SetFrame must come before Accumulate. Restart only resets the count; the sums
 * are cleared when sample 0 arrives.
 */
#include "player/render/frame_accumulator.h"

#include <cstring>
#include <new>

namespace plenar {
namespace {

// The sample number of each cell of the 5 x 5 jitter grid; neighbouring samples lie far
// apart so that a partly refined picture is already evenly smoothed.
constexpr int kGrid[5][5] = {{11, 17, 6, 13, 9},
                             {15, 4, 21, 1, 19},
                             {7, 23, 0, 24, 8},
                             {20, 2, 22, 3, 16},
                             {10, 14, 5, 18, 12}};

// Channel c of a pixel (0 blue, 1 green, 2 red).
inline uint32_t Channel(uint32_t pixel, bool sixteen_bit, int c) {
  if (!sixteen_bit) return (pixel >> (8 * c)) & 0xFF;
  switch (c) {
    case 0:
      return pixel & 0x1F;
    case 1:
      return (pixel >> 5) & 0x3F;
    default:
      return (pixel >> 11) & 0x1F;
  }
}

inline uint32_t Pack(const uint32_t ch[3], bool sixteen_bit) {
  if (!sixteen_bit) return ch[0] | (ch[1] << 8) | (ch[2] << 16);
  return (ch[0] & 0x1F) | ((ch[1] & 0x3F) << 5) | ((ch[2] & 0x1F) << 11);
}

}  // namespace

CFrameAccumulator::CFrameAccumulator() {
  for (int row = 0; row < 5; ++row) {
    for (int column = 0; column < 5; ++column) {
      const int sample = kGrid[row][column];
      // Offsets run from -1/3 to 1/3 of a pixel. Sample 1 sits in row 1, column 3, which gives x =
      // 1/6 and y = -1/6; the centre cell leaves sample 0 unshifted.
      jitter_x_[sample] = static_cast<float>(column - 2) * 0.16666667f;
      jitter_y_[sample] = static_cast<float>(row - 2) * 0.16666667f;
    }
  }
  // Entry n is 1 / (n + 1) in 24-bit fixed point, rounded down.
  for (int n = 0; n <= kSampleCount; ++n) weights_[n] = (1u << 24) / static_cast<uint32_t>(n + 1);
}

bool CFrameAccumulator::SetSize(int columns, int rows) {
  if (columns != columns_ || rows != rows_) {
    columns_ = columns;
    rows_ = rows;
    sums_.reset();
    frames_ = 0;
    done_ = false;
  }
  return true;
}

void CFrameAccumulator::SetFrame(void* pixels, int pitch_bytes, bool sixteen_bit) {
  pixels_ = static_cast<uint8_t*>(pixels);
  pitch_ = pitch_bytes;
  sixteen_bit_ = sixteen_bit;
}

void CFrameAccumulator::Restart() {
  frames_ = 0;
  done_ = false;
}

void CFrameAccumulator::JitterFor(int frames, float* x, float* y) const {
  if (frames >= 1 && frames <= kSampleCount) {
    *x = jitter_x_[frames];
    *y = jitter_y_[frames];
  } else {
    *x = 0.0f;
    *y = 0.0f;
  }
}

bool CFrameAccumulator::Accumulate() {
  if (columns_ <= 0 || rows_ <= 0 || !pixels_) {
    sums_.reset();
    return false;
  }
  const size_t count = static_cast<size_t>(columns_) * static_cast<size_t>(rows_) * 4;
  if (!sums_) {
    sums_.reset(new (std::nothrow) uint16_t[count]);
    if (!sums_) return false;
    std::memset(sums_.get(), 0, count * sizeof(uint16_t));
  }
  const int n = frames_;
  // Clears what an earlier run left, since Restart keeps the buffer.
  if (n == 0) std::memset(sums_.get(), 0, count * sizeof(uint16_t));

  const int bytes = sixteen_bit_ ? 2 : 4;
  for (int y = 0; y < rows_; ++y) {
    uint8_t* row = pixels_ + static_cast<ptrdiff_t>(y) * pitch_;
    uint16_t* sums = sums_.get() + static_cast<size_t>(y) * columns_ * 4;
    for (int x = 0; x < columns_; ++x, row += bytes, sums += 4) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, row, bytes);
      // The sums hold samples 0 to 23 and take no more, so every later frame is overwritten with
      // the same final average.
      if (n >= kSampleCount) {
        Average(sums, row, kSampleCount - 1);
        continue;
      }
      const bool odd = (n & 1) != 0;
      // Odd frames show the average so far and only then add themselves; even frames
      // add first. Either way the sums gain the frame just rendered.
      if (odd) Average(sums, row, n - 1);
      for (int c = 0; c < 3; ++c)
        sums[c] = static_cast<uint16_t>(sums[c] + Channel(pixel, sixteen_bit_, c));
      if (!odd && n > 0) Average(sums, row, n);
    }
  }
  done_ = n >= kSampleCount;
  // The count stops at 25, so it cannot overflow however long the view stands still.
  if (n < kSampleCount + 1) frames_ = n + 1;
  return true;
}

void CFrameAccumulator::Average(uint16_t* sums, uint8_t* pixel, int k) const {
  uint32_t ch[3];
  for (int c = 0; c < 3; ++c) {
    // The sum reaches at most 24 * 255 = 6120, which fits 16 bits, and 64-bit arithmetic holds the
    // product. Rounding down can lose a step: a sum of 24 over three frames shows 7.
    ch[c] = static_cast<uint32_t>((static_cast<uint64_t>(sums[c]) * weights_[k]) >> 24);
  }
  const uint32_t out = Pack(ch, sixteen_bit_);
  std::memcpy(pixel, &out, sixteen_bit_ ? 2 : 4);
}

}  // namespace plenar
