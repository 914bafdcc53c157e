// 24-bit images (chunk "CI24"): three bytes per pixel, rows delta-coded.
//
//   header  name, width, height (image_chunk.h)
//   rows    height rows of width x 3 bytes, each pixel (blue, green, red); row 0 as it
//           is, every later row as the bytewise difference (mod 256) from the row above
//
// Pixels get alpha 255. The image reads whole (Read) or progressively (row_image.h).
#pragma once

#include <cstdint>

#include "player/render/row_image.h"

namespace plenar {

class CImage24 : public CRowImage {
 public:
  // An empty image of tag "CI24", as the class registry makes it.
  CImage24();
  // An image from a copy of the name and of width x height pixels (a zero-filled block
  // for null pixels, for the caller to fill); alpha is dropped when it is written.
  CImage24(const char* name, int32_t width, int32_t height, const uint32_t* pixels);

  // Reads the whole chunk. False for a size outside 1 to 16384 or larger than what the
  // chunk holds (nothing is allocated then), without memory for the pixels, or on a
  // stream failure. Announces kMsgContentChanged once the pixels exist and marks the
  // image changed after every row but the last.
  bool Read(CChunkStream& stream) override;

 protected:
  void StoreRow(const uint8_t* row, uint32_t* pixels) const override;
  void LoadRow(const uint32_t* pixels, uint8_t* row) const override;
};

}  // namespace plenar
