// A stand-in visual-styles library for the tests: every entry the loader looks up, each
// doing nothing; built once whole and once without CloseThemeData. The entries the
// control library calls have the exact types it calls them through. Built with
// KVX_THEME_STUB_RECORDING it reports the application themed and records the classes,
// parts and states it is asked to draw, which KvxThemeCalls hands to the tests.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/controls/theme_api.h"

using brindle::HRESULT;
using brindle::HTHEME;
using platform::gdi::Dc;
using platform::gdi::Rect;

#define KVX_ENTRY(name) extern "C" __attribute__((visibility("default"))) int name()
#define KVX_STUB(name) \
  KVX_ENTRY(name) { return 0; }

KVX_STUB(DrawThemeEdge)
namespace {
std::vector<std::string> calls;
#ifdef KVX_THEME_STUB_RECORDING
char16_t open_class[32];
#endif
}  // namespace

extern "C" __attribute__((visibility("default"))) std::vector<std::string>* KvxThemeCalls() {
  return &calls;
}

extern "C" __attribute__((visibility("default"))) HRESULT DrawThemeBackground(
    HTHEME theme, Dc*, int part, int state, const Rect* rect, const Rect* clip) {
#ifdef KVX_THEME_STUB_RECORDING
  std::string name;
  for (const char16_t* c = static_cast<const char16_t*>(theme); c && *c; ++c)
    name += static_cast<char>(*c);
  calls.push_back("draw " + name + " " + std::to_string(part) + " " + std::to_string(state) +
                  " " + std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
                  std::to_string(rect->right) + "," + std::to_string(rect->bottom) +
                  (clip ? " clipped" : ""));
#endif
  return 0;
}
extern "C" __attribute__((visibility("default"))) HRESULT DrawThemeParentBackground(
    uint32_t window, Dc*, const Rect* rect) {
#ifdef KVX_THEME_STUB_RECORDING
  calls.push_back("parent " + std::to_string(window) + (rect ? " rect" : ""));
#else
  (void)window;
  (void)rect;
#endif
  return 0;
}
KVX_STUB(DrawThemeText)
KVX_STUB(DrawThemeIcon)
extern "C" __attribute__((visibility("default"))) HTHEME OpenThemeData(uint32_t,
                                                                      const char16_t* name) {
#ifdef KVX_THEME_STUB_RECORDING
  // The handle is the class name, so drawing can tell which class it draws.
  size_t i = 0;
  for (; name && name[i] && i + 1 < std::size(open_class); ++i) open_class[i] = name[i];
  open_class[i] = 0;
  return open_class;
#else
  return nullptr;
#endif
}
#ifndef KVX_THEME_STUB_INCOMPLETE
extern "C" __attribute__((visibility("default"))) HRESULT CloseThemeData(HTHEME) {
#ifdef KVX_THEME_STUB_RECORDING
  calls.push_back("close");
#endif
  return 0;
}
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
#ifdef KVX_THEME_STUB_RECORDING
KVX_ENTRY(IsAppThemed) { return 1; }
#else
KVX_STUB(IsAppThemed)
#endif
KVX_STUB(GetWindowTheme)
KVX_STUB(EnableThemeDialogTexture)
KVX_STUB(IsThemeDialogTextureEnabled)
KVX_STUB(EnableTheming)
KVX_STUB(GetCurrentThemeName)
KVX_STUB(GetThemePartSize)
