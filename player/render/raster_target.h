// A 32-bit colour buffer of the software device with its depth buffer and background.
// Per row it remembers which column blocks were drawn in this frame and the one before,
// so clearing repaints only those. It also runs the device's whole-frame filters: the
// 2 x 2 box filter of supersampling and the stereo colour merge of two eye images.
#pragma once

#include <cstdint>
#include <memory>

#include "player/render/span_buffer.h"
#include "player/render/triangle_rasterizer.h"

namespace plenar {

class CTextureBitmap;

// What a target needs of a view's background: its colour, its image (not owned), whether
// the image is stretched over the target, and a counter that changes with it.
struct CRasterBackground {
  uint32_t colour = 0;
  CTextureBitmap* image = nullptr;
  bool stretch = false;
  int32_t change_count = 0;
};

class CRasterTarget {
 public:
  CRasterTarget();
  virtual ~CRasterTarget();
  CRasterTarget(const CRasterTarget&) = delete;
  CRasterTarget& operator=(const CRasterTarget&) = delete;

  // Remakes the buffers for a new size and clears everything. False on an allocation
  // failure, after which the target has no pixels and draws and clears nothing.
  virtual bool Resize(int width, int height);
  // Draws into a bitmap's own pixel block from now on.
  virtual bool AttachBitmap(CTextureBitmap* bitmap);

  void SetBackground(const CRasterBackground* background);
  void RefreshBackground();
  // Repaints the blocks drawn in the last two frames (everything when `full`) with the
  // background and marks the depth buffer stale.
  bool Clear(bool full);
  // This = the output target; `source` = the main target at twice the size.
  void Downsample2x2Row(const CRasterTarget& source, int row);
  // This = the first-eye target; `other` = the second eye. `both` writes the merged row
  // into both targets.
  void MergeStereoRow(CRasterTarget& other, int row, bool both);

  void SetSamplingFactor(int factor) { sampling_ = factor; }
  // The target holds the part at (left, top) of a width x height picture, in pixels
  // before sampling: a background picture is laid over the whole picture, not the part.
  // A size of 0 makes the target the whole picture.
  void SetFrame(int width, int height, int left, int top);
  int GetSamplingFactor() const { return sampling_; }
  uint32_t* GetPixels() const { return pixels_; }
  int GetPitch() const { return pitch_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBlockShift() const { return shift_; }
  uint32_t* GetTouchedMasks() const { return touched_.get(); }
  uint32_t* GetPreviousMasks() const { return previous_.get(); }
  CSpanBuffer& GetSpanBuffer() { return spans_; }
  bool NeedsFullClear() const { return full_clear_; }
  // The next Clear repaints the whole target.
  void Invalidate() { full_clear_ = true; }
  uint32_t GetBackgroundColour() const { return colour_; }
  // The rasteriser's view of this target.
  CRasterTargetView View();

  // The stereo colour cube, entry (L x 17 + R) x 17 + G: blue, green, red, alpha 0.
  static const uint32_t* StereoCube();

 private:
  enum class Fill { kNone, kSolid, kImage };
  void FreeBuffers();
  bool AllocateMasks();
  void UpdateColumnMap();
  void FillRow(int row, uint32_t mask);
  template <typename F>
  void ForEachStretch(uint32_t mask, F f) const;

  Fill fill_ = Fill::kNone;
  uint32_t* pixels_ = nullptr;
  std::unique_ptr<uint32_t[]> owned_pixels_;
  int pitch_ = 0;
  bool borrowed_ = false;
  std::unique_ptr<uint32_t[]> touched_;
  std::unique_ptr<uint32_t[]> previous_;
  int shift_ = 0;
  int width_ = 0;
  int height_ = 0;
  int map_length_ = 0;
  std::unique_ptr<int32_t[]> column_map_;
  int sampling_ = 1;
  int32_t map_stamp_ = 0;
  int32_t change_stamp_ = 0;
  bool full_clear_ = true;
  CSpanBuffer spans_;
  uint32_t colour_ = 0;
  CTextureBitmap* image_ = nullptr;
  int mapped_width_ = 0;
  int frame_width_ = 0;
  int frame_height_ = 0;
  int frame_left_ = 0;
  int frame_top_ = 0;
  int mapped_frame_width_ = -1;
  int mapped_frame_left_ = -1;
  const CRasterBackground* background_ = nullptr;
};

}  // namespace plenar
