// The visual-styles library, bound by name at start-up so that the program also runs
// where it is missing (on Linux it always is; tests bind a library of their own). A
// process-wide table holds one entry per exported name; the controls call the entries
// only when ThemeLibraryLoaded and the application object's theme switch allow it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/gdi.h"

namespace brindle {

using HTHEME = void*;
using HRESULT = int32_t;

// The entries the library calls, in this program's own types: window ids for windows,
// contexts and rectangles of the drawing layer, UTF-16 class lists.
struct ThemeApi {
  HRESULT (*DrawThemeBackground)(HTHEME, platform::gdi::Dc*, int part, int state,
                                 const platform::gdi::Rect* rect,
                                 const platform::gdi::Rect* clip) = nullptr;
  HRESULT (*DrawThemeParentBackground)(uint32_t window, platform::gdi::Dc*,
                                       const platform::gdi::Rect* rect) = nullptr;
  HTHEME (*OpenThemeData)(uint32_t window, const char16_t* class_list) = nullptr;
  HRESULT (*CloseThemeData)(HTHEME) = nullptr;
  HRESULT (*GetThemeBackgroundContentRect)(HTHEME, platform::gdi::Dc*, int part, int state,
                                           const platform::gdi::Rect* bounding,
                                           platform::gdi::Rect* content) = nullptr;
  void (*SetThemeAppProperties)(uint32_t flags) = nullptr;
  int (*IsThemeActive)() = nullptr;
  int (*IsAppThemed)() = nullptr;
};

// The 33 exported names, in lookup order.
inline constexpr int kThemeEntryCount = 33;
extern const char* const kThemeEntryNames[kThemeEntryCount];

// The library's name as the program asks for it.
inline constexpr const char kThemeLibraryName[] = "UxTheme.dll";

// True while a library is bound that offers every entry the control library calls.
bool ThemeLibraryLoaded();
// The bound entries (all null when not loaded).
const ThemeApi& Theme();
// The address of an entry by its index in kThemeEntryNames, or null.
void* ThemeEntry(int index);

// Unit initialisation and finalisation: nested calls count; only the first binds the
// library (by kThemeLibraryName unless name is given) and only the last releases it.
// A library lacking one of the entries that are called counts as absent.
void InitThemeApi(const std::string& name = kThemeLibraryName);
void DoneThemeApi();

}  // namespace brindle
