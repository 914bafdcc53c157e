// Grey images (chunk "CIG8"): one grey byte per pixel.
//
//   header  name, width, height (image_chunk.h)
//   grey    width x height bytes, row 0 first
//
// Pixels carry the grey in red, green and blue with alpha 0. The grey block is kept for
// writing and for rebuilding the pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "player/scene/texture_bitmap.h"

namespace plenar {

class CImageGrey8 : public CTextureBitmap {
 public:
  // An empty image of tag "CIG8", as the class registry makes it.
  CImageGrey8();
  // An image of width x height grey bytes, for writers. Without memory it stays empty.
  CImageGrey8(const char* name, int32_t width, int32_t height, std::span<const uint8_t> grey);

  // Reads the whole chunk. False for a size outside 1 to 16384 or larger than what the
  // chunk holds (nothing is allocated then) or on a stream failure. Announces
  // kMsgContentChanged once the grey and pixel blocks exist (zero-filled), fills that
  // pixel block from the grey bytes and marks the image changed once.
  bool Read(CChunkStream& stream) override;
  // Writes the header and the grey bytes; false without them or on a stream failure.
  bool Write(CChunkStream& stream) override;
  // The pixels, rebuilt from the grey block when there are none.
  uint32_t* GetPixels() override;

  const uint8_t* GetGrey() const { return grey_.get(); }

 private:
  // Makes the pixel block from the grey block; false without memory.
  bool BuildPixels();
  // Converts the grey block into the existing pixel block.
  void ConvertGrey();

  std::unique_ptr<uint8_t[]> grey_;
};

}  // namespace plenar
