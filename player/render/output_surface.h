// Converts the software device's 32-bit frames (0x00RRGGBB) into the pixel format of a
// screen: dithered indices into a 6 x 6 x 6 colour cube (optionally mapped onto the
// system palette), 16-bit pixels of any channel masks (optionally 2 x 2 dithered), 24-bit
// and 32-bit pixels. Only the column blocks the renderer touched in this frame or the
// one before are converted.
#pragma once

#include <cstdint>

namespace plenar {

class CRasterTarget;

// One palette entry as the window system reports it.
struct CPaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t flags = 0;
};

// Copies n 32-bit pixels. The streaming variant for processors that have it is chosen in
// one place, SelectCopyRow32.
using CopyRow32Fn = void (*)(uint32_t* out, const uint32_t* in, int n);
void CopyRow32Plain(uint32_t* out, const uint32_t* in, int n);
CopyRow32Fn SelectCopyRow32();

class COutputSurface {
 public:
  static constexpr int kCubeSize = 216;

  COutputSurface();
  virtual ~COutputSurface() = default;
  COutputSurface(const COutputSurface&) = delete;
  COutputSurface& operator=(const COutputSurface&) = delete;

  // mode8: 0 none, 1 2 x 2, 2 4 x 4 ordered dither onto the cube; dither16: 0 or 1. Drops
  // the palette mapping.
  void SetDither(int mode8, int dither16);
  // Maps every cube colour to the nearest of the 256 entries (lowest index on ties) and
  // sends 8-bit output through that map.
  void SetPalette(const CPaletteEntry entries[256]);
  // Display rows alternate between the upper and the lower half of the source.
  void SetStereoLayout(bool interleave) { interleave_ = interleave; }
  void SetSource(CRasterTarget* source) { source_ = source; }
  void SetSize(int width, int height);
  void SetSampling(int x, int y);
  // Chooses the converter; display pixel (i, j) lands at destination (not owned)
  // + (x + i) * bytes + (y + j) * pitch, so (x, y) is the offset of the display's origin
  // from the destination's first pixel. Always true.
  bool SetFormat(int bits, uint32_t red_mask, uint32_t green_mask, uint32_t blue_mask,
                 uint8_t* destination, int pitch, int x, int y);
  // Converts the dirty blocks of the rectangle; nothing without source, converter,
  // destination or width, and nothing outside the source.
  void Convert(int x, int y, int width, int height);

  const uint8_t* GetPaletteMap() const { return palette_map_; }
  const CPaletteEntry* GetCube() const { return cube_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }

 private:
  enum class Converter { kNone, kCube8, kPixel16, kPixel24, kCopy32, kSwap32 };
  void BuildTables8();
  void BuildTables16(uint32_t red_mask, uint32_t green_mask, uint32_t blue_mask);
  void ConvertRun(const uint32_t* in, uint8_t* out, int column, int count, int row) const;

  Converter converter_ = Converter::kNone;
  CopyRow32Fn copy32_;
  CRasterTarget* source_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int source_width_ = 0;
  int source_height_ = 0;
  int sampling_x_ = 1;
  int sampling_y_ = 1;
  int mode8_ = 0;
  int dither16_ = 0;
  uint32_t masks16_[3] = {0, 0, 0};
  int dither16_built_ = -1;
  // [row phase][column phase][channel: blue, green, red][value]
  uint8_t tables8_[4][4][3][256] = {};
  // [row phase][column parity][channel: red, green, blue][value]
  uint16_t tables16_[2][2][3][256] = {};
  CPaletteEntry cube_[kCubeSize];
  uint8_t palette_map_[kCubeSize];
  bool palette_mapped_ = false;
  bool interleave_ = false;
  int bytes_ = 0;
  uint8_t* destination_ = nullptr;
  int pitch_ = 0;
  int offset_x_ = 0;
  int offset_y_ = 0;
  bool first_ = true;
};

}  // namespace plenar
