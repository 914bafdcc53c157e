// Device-independent bitmaps for the pointer images and the script surfaces: the 3-3-2
// palette, a DIB section of a given depth, and a copy of a section's format (header,
// masks and colour table) for pixel transfers.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gdi/gdi.h"

namespace plenar {

// 256 entries: entry i is (32 * (i mod 8), 32 * ((i / 8) mod 8), 64 * (i / 64)), flags 0.
platform::gdi::PaletteRef CreateRgb332Palette();

// A section of the depth (a positive height is bottom-up). 1 bit: black and white; 4 bits:
// the 16 standard colours; 8 bits: the 3-3-2 palette; 16 bits: 5-5-5 masks; 32 bits:
// masks 0xFF0000, 0x00FF00, 0x0000FF, so a pixel word reads 0xAARRGGBB; 24 bits: the
// bare header. Null for other depths, for a width of 0 or less, a height of 0, or when the
// pixels cannot be allocated.
platform::gdi::BitmapRef CreateDibSectionByDepth(int32_t width, int32_t height, int bits);

// The section's format for transfers: header and masks as stored; for more than 8 bits
// per pixel the 3-3-2 palette as colour table, otherwise the section's own table. Null
// for a null bitmap.
std::unique_ptr<platform::gdi::BitmapInfo> GetDibBitmapInfo(const platform::gdi::Bitmap* bitmap);

}  // namespace plenar
