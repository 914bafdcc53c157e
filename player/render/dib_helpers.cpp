/*
 * Builds bitmap headers and colour tables for the supported depths and creates sections from them.
 * The palette, the 8-bit sections and the transfer format of deep sections take their colours from
 * one formula, Rgb332, so an index means the same colour in all three.
 */
#include "player/render/dib_helpers.h"

#include <new>
#include <vector>

namespace plenar {
namespace gdi = platform::gdi;

namespace {

// Rows are in red, green, blue order, as the call to Quad below reads them.
constexpr uint8_t kVga16[16][3] = {
    {0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
    {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {192, 192, 192},
    {128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
    {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
};

gdi::RgbQuad Quad(uint8_t r, uint8_t g, uint8_t b) {
  gdi::RgbQuad q;
  q.red = r;
  q.green = g;
  q.blue = b;
  return q;
}

// Red takes the low three bits, green the next three and blue the top two. Index 77 gives (160,
// 32, 64), and the highest, 255, gives (224, 224, 192), so pure white is not in the table.
gdi::RgbQuad Rgb332(uint32_t i) {
  return Quad(static_cast<uint8_t>(32 * (i % 8)), static_cast<uint8_t>(32 * ((i / 8) % 8)),
              static_cast<uint8_t>(64 * (i / 64)));
}

}  // namespace

gdi::PaletteRef CreateRgb332Palette() {
  std::vector<gdi::PaletteEntry> entries(256);
  for (uint32_t i = 0; i < 256; ++i) {
    const gdi::RgbQuad q = Rgb332(i);
    entries[i].red = q.red;
    entries[i].green = q.green;
    entries[i].blue = q.blue;
  }
  return gdi::CreatePalette(std::move(entries));
}

gdi::BitmapRef CreateDibSectionByDepth(int32_t width, int32_t height, int bits) {
  // A negative height passes on purpose: it asks for a top-down section.
  if (width <= 0 || height == 0) return nullptr;
  gdi::BitmapInfo info;
  info.width = width;
  info.height = height;
  info.bit_count = static_cast<uint16_t>(bits);
  info.compression = gdi::kBiRgb;
  switch (bits) {
    case 1:
      info.colors = {Quad(0, 0, 0), Quad(255, 255, 255)};
      break;
    case 4:
      for (const auto& c : kVga16) info.colors.push_back(Quad(c[0], c[1], c[2]));
      break;
    case 8:
      for (uint32_t i = 0; i < 256; ++i) info.colors.push_back(Rgb332(i));
      break;
    case 16:
      // The masks take effect just with this compression value, so both must be set together.
      info.compression = gdi::kBiBitfields;
      info.red_mask = 0x7C00;
      info.green_mask = 0x03E0;
      info.blue_mask = 0x001F;
      break;
    case 32:
      info.compression = gdi::kBiBitfields;
      info.red_mask = 0xFF0000;
      info.green_mask = 0x00FF00;
      info.blue_mask = 0x0000FF;
      break;
    default:
      // The header alone: right for 24 bits, refused for depths no section has.
      break;
  }
  gdi::GdiFlush();
  try {
    return gdi::Bitmap::Create(std::move(info));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<gdi::BitmapInfo> GetDibBitmapInfo(const gdi::Bitmap* bitmap) {
  if (bitmap == nullptr) return nullptr;
  auto info = std::unique_ptr<gdi::BitmapInfo>(new (std::nothrow) gdi::BitmapInfo);
  if (!info) return nullptr;
  const gdi::BitmapInfo& own = bitmap->info();
  info->width = own.width;
  info->height = own.height;
  info->bit_count = own.bit_count;
  info->compression = own.compression;
  if (own.compression == gdi::kBiBitfields) {
    info->red_mask = own.red_mask;
    info->green_mask = own.green_mask;
    info->blue_mask = own.blue_mask;
  }
  // Sections this deep have no table of their own, so the 3-3-2 colours are supplied for transfers
  // that involve palette indices.
  if (own.bit_count > 8) {
    for (uint32_t i = 0; i < 256; ++i) info->colors.push_back(Rgb332(i));
  } else {
    info->colors = own.colors;
  }
  return info;
}

}  // namespace plenar
