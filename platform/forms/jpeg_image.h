// JPEG images made from bitmaps with libjpeg: quality 1 to 100, baseline or progressive,
// the slow but exact integer DCT for best quality, 24-bit colour or 8-bit grey. The image
// keeps the bitmap it was assigned and compresses on Compress (or when saved).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/graphics.h"
#include "platform/forms/stream.h"

namespace platform::forms {

enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
enum TJPEGPixelFormat { jf24Bit, jf8Bit };

class TJPEGImage : public TPersistent {
 public:
  KVX_FORMS_CLASS(TJPEGImage, TPersistent)
  TJPEGImage() = default;

  // 1 to 100; values outside are clamped when compressing. Default 75.
  int CompressionQuality() const { return quality_; }
  void SetCompressionQuality(int quality);
  bool ProgressiveEncoding() const { return progressive_; }
  void SetProgressiveEncoding(bool on);
  TJPEGPerformance Performance() const { return performance_; }
  void SetPerformance(TJPEGPerformance p);
  TJPEGPixelFormat PixelFormat() const { return pixel_format_; }
  void SetPixelFormat(TJPEGPixelFormat f);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

  // Takes a TBitmap's picture (any depth), dropping compressed data made before, or a
  // copy of another JPEG image; other sources go to the base (EConvertError).
  void Assign(const TPersistent* source) override;
  // Compresses the assigned picture with the current settings. Throws EInvalidGraphic
  // for an empty picture.
  void Compress();
  // The compressed bytes (compressing first when needed).
  const std::vector<uint8_t>& Data();
  void SaveToStream(TStream& stream);
  // Throws EFCreateError when the file cannot be made.
  void SaveToFile(const std::string& path);
  // Reads a JPEG file from the stream's position to its end and decodes it; the bytes are
  // kept, so saving again writes them unchanged until a setting changes. Images of more
  // than kMaxPixels pixels, or more than a file of this length could hold, are refused.
  // Throws EInvalidGraphic, keeping the image as it was, for anything libjpeg cannot
  // decode.
  void LoadFromStream(TStream& stream);
  static constexpr int64_t kMaxPixels = int64_t{1} << 26;

 protected:
  // A TBitmap gets the decoded or assigned picture as 32-bit pixels.
  void AssignTo(TPersistent* dest) const override;

 private:
  int quality_ = 75;
  bool progressive_ = false;
  TJPEGPerformance performance_ = jpBestQuality;
  TJPEGPixelFormat pixel_format_ = jf24Bit;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> rgb_;  // width × height × 3, top row first
  std::vector<uint8_t> data_;
};

}  // namespace platform::forms
