// The face of a push button in one of the fourteen button styles and one button state:
// with the visual styles, in two flat office looks, or in the classic looks built from
// system edges, lines and rectangles. Only the face (background, frame, focus rectangle)
// is painted; the rectangle comes back as the content rectangle for glyph and caption.
#pragma once

#include <cstdint>

#include "desktop/controls/caption_effects.h"
#include "desktop/controls/glyph.h"
#include "platform/forms/controls.h"

namespace brindle {

// Face flags; they combine.
inline constexpr uint16_t kFaceWin31Corners = 0x0001;
inline constexpr uint16_t kFaceFocused = 0x0002;
inline constexpr uint16_t kFaceWin40Borders = 0x0004;
inline constexpr uint16_t kFaceWin40SunkenEdge = 0x0008;
inline constexpr uint16_t kFaceDefaultFill = 0x0010;
inline constexpr uint16_t kFaceDefault = 0x0020;
inline constexpr uint16_t kFaceHot = 0x0040;
inline constexpr uint16_t kFaceSplit = 0x0080;
inline constexpr uint16_t kFaceSplitDropDown = 0x0100;
inline constexpr uint16_t kFaceThemed = 0x0200;

// The office colours (0x00BBGGRR).
inline constexpr TColor kOfficeDown = 0xF7DFD6;
inline constexpr TColor kOfficeHot = 0xEFD3C6;
inline constexpr TColor kOfficeHotDown = 0xE0A88D;
inline constexpr TColor kOfficeFrame = 0xC66931;

// Whether a state draws the face down.
bool FaceDrawnDown(TQmxButtonState state);

// The theme class ("BUTTON", "COMBOBOX", "TOOLBAR"), part and state a themed face asks for.
struct TQmxFaceThemePart {
  const char16_t* class_name;
  int part;
  int state;
};
TQmxFaceThemePart FaceThemePart(bool hot, TQmxUserButtonStyle style, TQmxButtonState state,
                                uint16_t flags);

// Paints the face into rect and returns in it the content rectangle. True for themed and
// classic faces, false for the office faces. parent: the window whose theme data is
// opened (flag kFaceThemed only, which the caller passes only while themes are in use).
bool PaintButtonFace(platform::forms::TWinControl* parent, TCanvas* canvas, bool hot, TRect& rect,
                     TQmxUserButtonStyle style, TQmxButtonState state, uint16_t flags,
                     TColor color);
// The classic faces; always true.
bool PaintClassicButtonFace(TCanvas* canvas, bool hot, TRect& rect, TQmxUserButtonStyle style,
                            TQmxButtonState state, uint16_t flags, TColor color);

}  // namespace brindle
