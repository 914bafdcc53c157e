// Colours as the framework holds them: 32-bit TColor values. $00BBGGRR is an RGB colour
// (255 is red); $FF0000nn is the system colour with index nn; clNone ($1FFFFFFF) and
// clDefault ($20000000) are markers; $02BBGGRR asks for the nearest palette colour.
// Form files write colours that have a name by their name (clBtnFace).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/forms/type_info.h"

namespace platform::forms {

using TColor = int32_t;

inline constexpr TColor kSystemColorBase = static_cast<TColor>(0xFF000000u);
inline constexpr TColor kPaletteRelative = 0x02000000;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr TColor clScrollBar = kSystemColorBase | 0;
inline constexpr TColor clBackground = kSystemColorBase | 1;
inline constexpr TColor clActiveCaption = kSystemColorBase | 2;
inline constexpr TColor clInactiveCaption = kSystemColorBase | 3;
inline constexpr TColor clMenu = kSystemColorBase | 4;
inline constexpr TColor clWindow = kSystemColorBase | 5;
inline constexpr TColor clWindowFrame = kSystemColorBase | 6;
inline constexpr TColor clMenuText = kSystemColorBase | 7;
inline constexpr TColor clWindowText = kSystemColorBase | 8;
inline constexpr TColor clCaptionText = kSystemColorBase | 9;
inline constexpr TColor clActiveBorder = kSystemColorBase | 10;
inline constexpr TColor clInactiveBorder = kSystemColorBase | 11;
inline constexpr TColor clAppWorkSpace = kSystemColorBase | 12;
inline constexpr TColor clHighlight = kSystemColorBase | 13;
inline constexpr TColor clHighlightText = kSystemColorBase | 14;
inline constexpr TColor clBtnFace = kSystemColorBase | 15;
inline constexpr TColor clBtnShadow = kSystemColorBase | 16;
inline constexpr TColor clGrayText = kSystemColorBase | 17;
inline constexpr TColor clBtnText = kSystemColorBase | 18;
inline constexpr TColor clInactiveCaptionText = kSystemColorBase | 19;
inline constexpr TColor clBtnHighlight = kSystemColorBase | 20;
inline constexpr TColor cl3DDkShadow = kSystemColorBase | 21;
inline constexpr TColor cl3DLight = kSystemColorBase | 22;
inline constexpr TColor clInfoText = kSystemColorBase | 23;
inline constexpr TColor clInfoBk = kSystemColorBase | 24;
inline constexpr TColor clHotLight = kSystemColorBase | 26;
inline constexpr TColor clGradientActiveCaption = kSystemColorBase | 27;
inline constexpr TColor clGradientInactiveCaption = kSystemColorBase | 28;
inline constexpr TColor clMenuHighlight = kSystemColorBase | 29;
inline constexpr TColor clMenuBar = kSystemColorBase | 30;

inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// The name of a colour that has one ("clBtnFace"); false otherwise.
bool ColorToIdent(int64_t color, std::string* ident);
// The colour of a name (case ignored); false for other names.
bool IdentToColor(std::string_view ident, int64_t* color);
// The name, or "$" and eight hexadecimal digits ("$00FF8000").
std::string ColorToString(TColor color);
// A name, or a number as the framework's integer conversion reads it; throws
// EConvertError for anything else.
TColor StringToColor(std::string_view text);

// The type of TColor properties (ClassBuilder's .As(ColorTypeInfo())).
const OrdinalTypeInfo& ColorTypeInfo();

}  // namespace platform::forms
