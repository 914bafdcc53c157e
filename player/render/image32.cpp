/*
 * Converts between planar rows of four bytes per pixel and packed pixels for the row image base,
 * and reads a whole chunk through the base's reader.
 */
#include "player/render/image32.h"

#include "player/format/chunk_stream.h"
#include "player/render/image_chunk.h"

namespace plenar {

CImage32::CImage32() : CRowImage(kTagImage32, 4) {}

CImage32::CImage32(const char* name, int32_t width, int32_t height, const uint32_t* pixels)
    : CRowImage(kTagImage32, 4, name, width, height, pixels) {}

void CImage32::StoreRow(const uint8_t* row, uint32_t* pixels) const {
  const size_t width = static_cast<size_t>(GetWidth());
  for (size_t x = 0; x < width; ++x) {
    // With width 4, pixel 1 takes bytes 1, 5, 9 and 13.
    pixels[x] = PixelFromBgra(row[x], row[width + x], row[2 * width + x], row[3 * width + x]);
  }
}

void CImage32::LoadRow(const uint32_t* pixels, uint8_t* row) const {
  const size_t width = static_cast<size_t>(GetWidth());
  for (size_t x = 0; x < width; ++x) {
    for (int plane = 0; plane < 4; ++plane) row[plane * width + x] = PixelByte(pixels[x], plane);
  }
}

bool CImage32::Read(CChunkStream& stream) {
  // The bound holds for this read only; SIZE_MAX lifts it again afterwards.
  SetWholeReadLimit(stream.Remaining());
  CRowImage::Read(stream);
  SetWholeReadLimit(SIZE_MAX);
  return !HasFailed();
}

}  // namespace plenar
