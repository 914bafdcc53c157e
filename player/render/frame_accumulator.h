// Progressive refinement of a still picture. While a view stands still every frame is
// rendered with a different sub-pixel shift of the projection; the accumulator replaces
// each shown frame by the running average of the shifted frames, so edges smooth out
// over 24 frames, after which the picture is final.
#pragma once

#include <cstdint>
#include <memory>

namespace plenar {

class CFrameAccumulator {
 public:
  static constexpr int kSampleCount = 24;

  CFrameAccumulator();

  // A new size drops the sums and starts over. Always true.
  bool SetSize(int columns, int rows);
  // The frame to refine in place (not owned): 32-bit 0x00RRGGBB pixels, or 5-6-5 16-bit
  // pixels when sixteen_bit; pitch in bytes.
  void SetFrame(void* pixels, int pitch_bytes, bool sixteen_bit);
  // Starts over: the next frame is sample 0 again.
  void Restart();
  // The sub-pixel offset of sample `frames` (1-24); (0, 0) for sample 0 and past the end.
  void JitterFor(int frames, float* x, float* y) const;
  // Refines the frame; false (and the sums freed) without a size or pixels.
  bool Accumulate();
  bool IsDone() const { return done_; }
  int GetFrames() const { return frames_; }

 private:
  void Average(uint16_t* sums, uint8_t* row, int k) const;

  int rows_ = 0;
  int columns_ = 0;
  uint8_t* pixels_ = nullptr;
  int pitch_ = 0;
  int frames_ = 0;
  std::unique_ptr<uint16_t[]> sums_;  // blue, green, red, alpha per pixel
  bool done_ = false;
  bool sixteen_bit_ = false;
  float jitter_x_[kSampleCount + 1] = {};
  float jitter_y_[kSampleCount + 1] = {};
  uint32_t weights_[kSampleCount + 1] = {};
};

}  // namespace plenar
