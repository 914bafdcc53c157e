// Vidarro's two bitmaps, drawn with the drawing layer: the control strip's pictures and
// the properties dialog's sheet. Only the places of the pictures are fixed (the sprite
// and the dialog copy rectangles out of them); the artwork is ours.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"

namespace xtra_art {

inline constexpr platform::gdi::ColorRef kFace = platform::gdi::Rgb(192, 192, 192);
inline constexpr platform::gdi::ColorRef kShadow = platform::gdi::Rgb(128, 128, 128);
inline constexpr platform::gdi::ColorRef kWhite = platform::gdi::Rgb(255, 255, 255);
inline constexpr platform::gdi::ColorRef kBlack = platform::gdi::Rgb(0, 0, 0);
inline constexpr platform::gdi::ColorRef kNavy = platform::gdi::Rgb(0, 0, 128);

// Fills the rectangle (right and bottom excluded) with the colour.
void Fill(platform::gdi::Dc& dc, int32_t l, int32_t t, int32_t r, int32_t b,
          platform::gdi::ColorRef color);

// 152 x 16, 4 bits a pixel, by column: play 0-15, play pressed 16-31, pause 32-47, pause
// pressed 48-63, step back 64-79, pressed 80-95, step forward 96-110, pressed 111-125,
// slider left cap 126-132, track 133-136, right cap 137-143, handle 144-151.
platform::gdi::BitmapRef ToolbarStrip();

// 671 x 506, 8 bits a pixel: the dialog face in rows 34 to 322, the controls' normal and
// pressed pictures, text field backgrounds and labels around it, and the control strip's
// pictures at column 404 of rows 0 to 15.
platform::gdi::BitmapRef PropertiesSheet();

}  // namespace xtra_art
