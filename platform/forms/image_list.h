// Image lists that hold their pictures: a strip of equal-sized images, each with a
// transparency mask, drawn by index (greyed for disabled commands) and stored as a small
// binary stream.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/forms/actions.h"
#include "platform/forms/graphics.h"
#include "platform/forms/stream.h"

namespace platform::forms {

class TImageList : public TCustomImageList {
 public:
  KVX_FORMS_CLASS(TImageList, TCustomImageList)
  explicit TImageList(TComponent* owner = nullptr) : TCustomImageList(owner) {}

  // A new size drops every image: the old pictures no longer fit the strip.
  void SetWidth(int32_t v) override;
  void SetHeight(int32_t v) override;
  int32_t Count() const override { return count_; }
  // Cuts image into as many whole images as fit across it; its pixels of mask_color
  // become transparent. Returns the first new index, or -1 when none fits.
  int32_t AddMasked(TBitmap* image, TColor mask_color);
  void Clear();
  // Opaque pixels only; a disabled image is drawn as an etched grey silhouette.
  void Draw(TCanvas* canvas, int32_t x, int32_t y, int32_t index, bool enabled = true) override;
  // The RGB value of pixel (x, y) of an image, and whether it shows.
  uint32_t PixelOf(int32_t index, int32_t x, int32_t y) const;
  bool Opaque(int32_t index, int32_t x, int32_t y) const;

  // "IL01", width, height and count (32-bit little-endian), then, when count > 0, the
  // strip and its 1-bit mask as two bitmap files. Reading throws EReadError on anything
  // malformed and leaves the list as it was.
  void WriteData(TStream& stream) const;
  void ReadData(TStream& stream);

  // Sides and images a stream may declare.
  static constexpr int32_t kMaxSide = 1024;
  static constexpr int32_t kMaxCount = 4096;

 private:
  size_t Offset(int32_t index, int32_t x, int32_t y) const;
  int32_t count_ = 0;
  std::vector<uint32_t> pixels_;  // strip, row-major, width * count_ across
  std::vector<uint8_t> opaque_;
};

}  // namespace platform::forms
