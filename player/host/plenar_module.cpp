// The entry points of libplenar.so, the control library a browser (here plenar-host)
// loads by name. Only these and the virtual parent's entry are exported (plenar.map);
// everything else, the player included, is linked in statically and stays hidden.
#include "platform/com/unknown.h"

using platform::com::CLASS_E_CLASSNOTAVAILABLE;
using platform::com::E_POINTER;
using platform::com::HRESULT;
using platform::com::REFCLSID;
using platform::com::REFIID;
using platform::com::S_FALSE;
using platform::com::S_OK;

// The class object of a class this library serves; CLASS_E_CLASSNOTAVAILABLE for others.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID iid,
                                                                            void** object) {
  (void)clsid;
  (void)iid;
  if (!object) return E_POINTER;
  *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

// S_OK once no object of the library and no server lock remain, else S_FALSE.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return platform::com::ModuleObjectCount() == 0 ? S_OK : S_FALSE;
}
