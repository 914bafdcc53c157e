// The entry points of libplenar.so, the control library a browser (here plenar-host)
// loads by name. Only these and the virtual parent's entry are exported (plenar.map);
// everything else, the player included, is linked in statically and stays hidden.
#include "platform/com/unknown.h"
#include "platform/window/backend.h"
#include "platform/window/virtual_parent.h"
#include "player/host/korvex_control.h"

using platform::com::CLASS_E_CLASSNOTAVAILABLE;
using platform::com::CLASS_E_NOAGGREGATION;
using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::E_POINTER;
using platform::com::HRESULT;
using platform::com::IClassFactory;
using platform::com::IUnknown;
using platform::com::REFCLSID;
using platform::com::REFIID;
using platform::com::S_FALSE;
using platform::com::S_OK;

namespace {

class KorvexPFactory final : public ComObject<KorvexPFactory, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<plenar::CKorvexP> control = platform::com::MakeComObject<plenar::CKorvexP>();
    return static_cast<plenar::IKorvexP*>(control.Get())->QueryInterface(iid, object);
  }
  HRESULT LockServer(platform::com::BOOL lock) override {
    if (lock) {
      platform::com::ModuleAddRef();
    } else {
      platform::com::ModuleRelease();
    }
    return S_OK;
  }
};

}  // namespace

// The class object of a class this library serves; CLASS_E_CLASSNOTAVAILABLE for others.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID iid,
                                                                            void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(clsid == plenar::kClsidKorvexP)) return CLASS_E_CLASSNOTAVAILABLE;
  return platform::com::MakeComObject<KorvexPFactory>()->QueryInterface(iid, object);
}

// S_OK once no object of the library and no server lock remain, else S_FALSE.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return platform::com::ModuleObjectCount() == 0 ? S_OK : S_FALSE;
}

// The table through which a headless host gives the control its window.
extern "C" __attribute__((visibility("default"))) const KvxVirtualParent* KvxGetVirtualParent(
    uint32_t version) {
  return platform::window::GetVirtualParentTable(version);
}
