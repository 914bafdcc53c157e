// 32-bit images (chunk "CI32"): four bytes per pixel as four planes per row, rows
// delta-coded.
//
//   header  name, width, height (image_chunk.h)
//   rows    height rows of width x 4 bytes: the blue bytes of the row's pixels, then the
//           green, red and alpha bytes; row 0 as it is, every later row as the bytewise
//           difference (mod 256) from the row above in this planar form
//
// All four bytes are kept as stored. A whole read feeds the chunk to the progressive
// reader (row_image.h), so both load alike.
#pragma once

#include <cstdint>

#include "player/render/row_image.h"

namespace plenar {

class CImage32 : public CRowImage {
 public:
  // An empty image of tag "CI32", as the class registry makes it.
  CImage32();
  // An image from a copy of the name and of width x height pixels (a zero-filled block
  // for null pixels, for the caller to fill); its change counter stays 0.
  CImage32(const char* name, int32_t width, int32_t height, const uint32_t* pixels);

  // Feeds the chunk to ReadData in portions, its rows bounded by the chunk's length.
  // False when the image was refused (bad size, too long a name, no memory).
  bool Read(CChunkStream& stream) override;

 protected:
  void StoreRow(const uint8_t* row, uint32_t* pixels) const override;
  void LoadRow(const uint32_t* pixels, uint8_t* row) const override;
};

}  // namespace plenar
