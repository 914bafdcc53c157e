// A stand-in visual-styles library for the tests: every entry the loader looks up, each
// doing nothing; built once whole and once without CloseThemeData. The entries the
// control library calls have the exact types it calls them through.
#include <cstdint>

#include "desktop/controls/theme_api.h"

using brindle::HRESULT;
using brindle::HTHEME;
using platform::gdi::Dc;
using platform::gdi::Rect;

#define KVX_ENTRY(name) extern "C" __attribute__((visibility("default"))) int name()
#define KVX_STUB(name) \
  KVX_ENTRY(name) { return 0; }

KVX_STUB(DrawThemeEdge)
extern "C" __attribute__((visibility("default"))) HRESULT DrawThemeBackground(HTHEME, Dc*, int,
                                                                               int, const Rect*,
                                                                               const Rect*) {
  return 0;
}
extern "C" __attribute__((visibility("default"))) HRESULT DrawThemeParentBackground(uint32_t, Dc*,
                                                                                     const Rect*) {
  return 0;
}
KVX_STUB(DrawThemeText)
KVX_STUB(DrawThemeIcon)
extern "C" __attribute__((visibility("default"))) HTHEME OpenThemeData(uint32_t, const char16_t*) {
  return nullptr;
}
#ifndef KVX_THEME_STUB_INCOMPLETE
extern "C" __attribute__((visibility("default"))) HRESULT CloseThemeData(HTHEME) { return 0; }
#endif
KVX_STUB(IsThemeBackgroundPartiallyTransparent)
extern "C" __attribute__((visibility("default"))) HRESULT GetThemeBackgroundContentRect(
    HTHEME, Dc*, int, int, const Rect*, Rect*) {
  return 0;
}
KVX_STUB(SetWindowTheme)
extern "C" __attribute__((visibility("default"))) void SetThemeAppProperties(uint32_t) {}
KVX_STUB(IsThemePartDefined)
KVX_STUB(GetThemeColor)
KVX_STUB(GetThemeMetric)
KVX_STUB(GetThemeString)
KVX_STUB(GetThemeBool)
KVX_STUB(GetThemeInt)
KVX_STUB(GetThemeEnumValue)
KVX_STUB(GetThemePosition)
KVX_STUB(GetThemeFont)
KVX_STUB(GetThemeRect)
KVX_STUB(GetThemeFilename)
KVX_STUB(GetThemeSysColor)
KVX_STUB(GetThemeSysColorBrush)
KVX_STUB(GetThemeSysBool)
KVX_ENTRY(IsThemeActive) { return 1; }
KVX_STUB(IsAppThemed)
KVX_STUB(GetWindowTheme)
KVX_STUB(EnableThemeDialogTexture)
KVX_STUB(IsThemeDialogTextureEnabled)
KVX_STUB(EnableTheming)
KVX_STUB(GetCurrentThemeName)
KVX_STUB(GetThemePartSize)
