// Palettised images (chunk "CIMG"): a 256-entry palette and one index byte per pixel.
//
//   header   name, width, height (image_chunk.h)
//   palette  768 bytes: 256 entries of red, green, blue
//   indices  width x height bytes, row 0 first
//
// Pixels are the palette colours with alpha 0. Palette and indices are kept for writing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "player/scene/texture_bitmap.h"

namespace plenar {

class CImage8 : public CTextureBitmap {
 public:
  static constexpr size_t kPaletteBytes = 768;

  // An empty image of tag "CIMG", as the class registry makes it.
  CImage8();
  // An image of the given palette and indices (width x height of them), for writers.
  // Without memory for its blocks the image stays empty.
  CImage8(const char* name, int32_t width, int32_t height, std::span<const uint8_t> palette,
          std::span<const uint8_t> indices);

  // Reads the whole chunk. False for a size outside 1 to 16384 or larger than what the
  // chunk holds (nothing is allocated then), when the palette cannot be had, or on a
  // stream failure. Announces kMsgContentChanged once its blocks exist and marks the
  // image changed after every row and once more at the end.
  bool Read(CChunkStream& stream) override;
  // Writes the header, palette and indices; false without them or on a stream failure.
  bool Write(CChunkStream& stream) override;

  const uint8_t* GetPalette() const { return palette_.get(); }
  const uint8_t* GetIndices() const { return indices_.get(); }

 private:
  // Sets the pixels of row y from its indices.
  void ConvertRow(int32_t y);

  std::unique_ptr<uint8_t[]> palette_;
  std::unique_ptr<uint8_t[]> indices_;
};

}  // namespace plenar
