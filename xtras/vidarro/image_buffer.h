// A device-independent bitmap copied into host memory and wrapped as a host graphics
// context. The memory stays locked while the context lives: writing into bits() changes
// what the context shows (the video frame is written there in place).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/moa/moa_interfaces.h"

namespace vidarro {

// The library's named bitmaps (packed: header, colour table, pixels) in the module the
// host's resource bracket names; empty when there is none of that name.
using BitmapResourceLookup = std::span<const uint8_t> (*)(void* module, const char* name);
void SetBitmapResourceLookup(BitmapResourceLookup lookup);

// The bytes a bitmap of this header takes after its 40 bytes: the colour table and the
// rows padded to 4 bytes, both from the header's fields; 0 for a header that describes no
// drawable bitmap (uncompressed 1, 4, 8, 16, 24 or 32 bits, sides up to 32768).
size_t BitmapColourTableBytes(const MoaBitmapInfoHeader& header);
size_t BitmapPixelBytes(const MoaBitmapInfoHeader& header);

class ImageBuffer {
 public:
  explicit ImageBuffer(IMoaCallback* callback);
  ~ImageBuffer();
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;

  // Copies the header and the pixels behind it (the colour table, then the rows) into new
  // host memory. Sizes come from the header's fields, never from biSizeImage, and
  // `available` (the bytes at header) bounds every read: a header that does not fit its
  // memory is refused and leaves the buffer empty.
  MoaError CreateImageFromBitmapHeader(const MoaBitmapInfoHeader* header, size_t available);
  MoaError CreateImageFromResource(const char* name);
  // True when a frame of this header and byte size may be written straight into bits():
  // the current image has the same width, height and bit count, and its pixel memory holds
  // exactly the frame's bytes as the header sizes them.
  bool FitsFrame(const MoaBitmapInfoHeader& header, size_t frame_size) const;
  // Shows a new frame: in place when it fits, else through a new image made from the
  // header and the frame. A frame shorter than its header's rows is refused; bytes past
  // them are not copied.
  MoaError PutFrame(const MoaBitmapInfoHeader& header, const uint8_t* frame, size_t frame_size);
  void DestroyImage();

  IMoaMmGC* image() const { return image_; }
  MoaBitmapInfoHeader* header() const { return header_; }
  uint8_t* bits() const { return bits_; }
  // The pixel bytes at bits() (what a frame copy may fill).
  size_t bits_size() const { return bits_size_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  MoaError Adopt(const uint8_t* bytes, size_t size, size_t colour_bytes, size_t pixel_bytes);
  IMoaCallback* callback_;
  MoaHandle handle_ = 0;
  MoaBitmapInfoHeader* header_ = nullptr;
  uint8_t* bits_ = nullptr;
  size_t bits_size_ = 0;
  IMoaMmGC* image_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace vidarro
