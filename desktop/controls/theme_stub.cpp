// A stand-in visual-styles library for the tests: every entry the loader looks up, each
// doing nothing; built once whole and once without CloseThemeData.
#include <cstdint>

#define KVX_ENTRY(name) extern "C" __attribute__((visibility("default"))) int name()
#define KVX_STUB(name) \
  KVX_ENTRY(name) { return 0; }

KVX_STUB(DrawThemeEdge)
KVX_STUB(DrawThemeBackground)
KVX_STUB(DrawThemeParentBackground)
KVX_STUB(DrawThemeText)
KVX_STUB(DrawThemeIcon)
KVX_STUB(OpenThemeData)
#ifndef KVX_THEME_STUB_INCOMPLETE
KVX_STUB(CloseThemeData)
#endif
KVX_STUB(IsThemeBackgroundPartiallyTransparent)
KVX_STUB(GetThemeBackgroundContentRect)
KVX_STUB(SetWindowTheme)
KVX_STUB(SetThemeAppProperties)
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
