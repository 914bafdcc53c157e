/*
 * Translates between TColor values and the names that form files use for them. One constant table
 * serves both directions: ColorToIdent searches it by value and IdentToColor by name, from the top
 * until a row fits. The string functions add a numeric form for colours outside the table, and
 * ColorTypeInfo hands the two searches to the property system, so a row added to the table reaches
 * both.
 */
#include "platform/forms/colors.h"

#include <iterator>

#include "platform/forms/conversions.h"
#include "platform/forms/text_utils.h"

namespace platform::forms {
namespace {

struct NamedColor {
  TColor color;
  const char* name;
};

constexpr NamedColor kColors[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clHotLight, "clHotLight"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuBar, "clMenuBar"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
};

}  // namespace

bool ColorToIdent(int64_t color, std::string* ident) {
  for (const NamedColor& c : kColors) {
    // Both sides compare as signed 64-bit numbers, so a system colour must arrive sign-extended:
    // clBtnFace is -16777201, and the same bits passed as 4278190095 match no row.
    if (c.color == color) {
      *ident = c.name;
      return true;
    }
  }
  return false;
}

bool IdentToColor(std::string_view ident, int64_t* color) {
  for (const NamedColor& c : kColors) {
    if (SameText(c.name, ident)) {
      *color = c.color;
      return true;
    }
  }
  return false;
}

std::string ColorToString(TColor color) {
  std::string ident;
  if (ColorToIdent(color, &ident)) return ident;
  return "$" + IntToHex(color, 8);
}

TColor StringToColor(std::string_view text) {
  int64_t color = 0;
  // Names go first; the cast loses nothing, as the table holds only TColor values.
  if (IdentToColor(text, &color)) return static_cast<TColor>(color);
  return StrToInt(text);
}

const OrdinalTypeInfo& ColorTypeInfo() {
  // The range has to reach below zero because the system colours, with their top bit set, are
  // negative as int32_t. The object is built on the first call and shared by later ones.
  static const OrdinalTypeInfo info("TColor", TypeKind::kInteger, OrdType::kSLong, INT32_MIN,
                                    INT32_MAX, &ColorToIdent, &IdentToColor);
  return info;
}

}  // namespace platform::forms
