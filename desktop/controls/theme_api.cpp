/*
 * Binds a theme library by name and keeps the result in one process-wide state. The first
 * InitThemeApi opens the library and fills two tables, raw addresses by index and typed pointers
 * for the entries that are called; the matching last DoneThemeApi releases it. The library pointer
 * doubles as the loaded flag, so a failed or rejected binding leaves it null.
 */
#include "desktop/controls/theme_api.h"

#include <memory>

#include "platform/base/library.h"

namespace brindle {

// The position here is the index that ThemeEntry takes, so the order must stay. Too few names
// would still compile and leave null pointers at the end.
const char* const kThemeEntryNames[kThemeEntryCount] = {
    "DrawThemeEdge", "DrawThemeBackground", "DrawThemeParentBackground", "DrawThemeText",
    "DrawThemeIcon", "OpenThemeData", "CloseThemeData", "IsThemeBackgroundPartiallyTransparent",
    "GetThemeBackgroundContentRect", "SetWindowTheme", "SetThemeAppProperties",
    "IsThemePartDefined", "GetThemeColor", "GetThemeMetric", "GetThemeString", "GetThemeBool",
    "GetThemeInt", "GetThemeEnumValue", "GetThemePosition", "GetThemeFont", "GetThemeRect",
    "GetThemeFilename", "GetThemeSysColor", "GetThemeSysColorBrush", "GetThemeSysBool",
    "IsThemeActive", "IsAppThemed", "GetWindowTheme", "EnableThemeDialogTexture",
    "IsThemeDialogTextureEnabled", "EnableTheming", "GetCurrentThemeName", "GetThemePartSize",
};

namespace {

struct State {
  int init_count = 0;
  std::unique_ptr<platform::base::Library> library;
  void* entries[kThemeEntryCount] = {};
  ThemeApi api;
};

State& GetState() {
  // Built on first use, so an initialiser in another source file can call in at any time.
  static State state;
  return state;
}

template <class F>
void Bind(State& s, F*& slot, const char* name) {
  // F is deduced from the slot, so the declaration in ThemeApi alone decides the type the address
  // is called through.
  slot = s.library->GetFunction<F>(name);
}

}  // namespace

bool ThemeLibraryLoaded() { return GetState().library != nullptr; }
const ThemeApi& Theme() { return GetState().api; }

void* ThemeEntry(int index) {
  if (index < 0 || index >= kThemeEntryCount) return nullptr;
  return GetState().entries[index];
}

void InitThemeApi(const std::string& name) {
  State& s = GetState();
  // The count rises even if binding then fails: a nested call neither retries nor looks at its
  // name, and still needs its own DoneThemeApi.
  if (s.init_count++ > 0) return;
  // Clears addresses kept from an earlier binding before the open below can fail and return.
  s.api = ThemeApi{};
  for (void*& e : s.entries) e = nullptr;
  s.library = platform::base::Library::Open(name);
  if (!s.library) return;
  for (int i = 0; i < kThemeEntryCount; ++i) s.entries[i] = s.library->Symbol(kThemeEntryNames[i]);
  ThemeApi& a = s.api;
  Bind(s, a.DrawThemeBackground, "DrawThemeBackground");
  Bind(s, a.DrawThemeParentBackground, "DrawThemeParentBackground");
  Bind(s, a.OpenThemeData, "OpenThemeData");
  Bind(s, a.CloseThemeData, "CloseThemeData");
  Bind(s, a.GetThemeBackgroundContentRect, "GetThemeBackgroundContentRect");
  Bind(s, a.SetThemeAppProperties, "SetThemeAppProperties");
  Bind(s, a.IsThemeActive, "IsThemeActive");
  Bind(s, a.IsAppThemed, "IsAppThemed");
  // Callers test only ThemeLibraryLoaded: a library without an entry they call would
  // have them call through a null pointer, so it counts as absent.
  if (!a.DrawThemeBackground || !a.DrawThemeParentBackground || !a.OpenThemeData ||
      !a.CloseThemeData || !a.GetThemeBackgroundContentRect || !a.SetThemeAppProperties ||
      !a.IsThemeActive || !a.IsAppThemed) {
    // Both tables are cleared along with the library, since their addresses point into it.
    s.library.reset();
    s.api = ThemeApi{};
    for (void*& e : s.entries) e = nullptr;
  }
}

void DoneThemeApi() {
  State& s = GetState();
  // After two inits the first call lowers the count to 1 and returns. A call at zero does nothing,
  // so the count cannot go negative.
  if (s.init_count == 0 || --s.init_count > 0) return;
  // The entries keep their values; nothing calls them after finalisation.
  s.library.reset();
}

}  // namespace brindle
