// The entry points of libplenar.so, the control library a browser (here plenar-host)
// loads by name, and those of its registration. Only these and the virtual parent's entry
// are exported (plenar.map); everything else, the player included, is linked in
// statically and stays hidden.
#include <cstdint>
#include <string>

#include "platform/com/unknown.h"
#include "platform/window/backend.h"
#include "platform/window/virtual_parent.h"
#include "player/host/closing_together.h"
#include "player/host/engine_server_build.h"
#include "player/host/korvex_control.h"
#include "player/host/korvex_ctrl_page.h"
#include "player/host/korvex_version.h"
#include "player/host/manual_time.h"
#include "player/host/registration.h"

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

// The class object of `Object`, whose `Primary` interface answers QueryInterface.
template <class Object, class Primary>
class ClassFactory final : public ComObject<ClassFactory<Object, Primary>, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<Object> created = platform::com::MakeComObject<Object>();
    return static_cast<Primary*>(created.Get())->QueryInterface(iid, object);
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

// The library's own file, found once it is loaded.
std::string& ModulePath() {
  static std::string path;
  return path;
}

// Stands for the module's entry: notes where the library lies before any export runs.
__attribute__((constructor)) void OnLibraryLoad() {
  plenar::ModuleSiblingPath(reinterpret_cast<const void*>(&OnLibraryLoad), &ModulePath(), "", "");
  // A host runs the library's property pages through the virtual-parent table.
  platform::window::SetPropertyFrameRunner([](platform::window::WindowId owner, void* object,
                                              void* page) {
    auto* unknown = static_cast<IUnknown*>(page);
    ComPtr<platform::com::IPropertyPage> property_page =
        platform::com::QueryAs<platform::com::IPropertyPage>(unknown);
    if (!property_page) return -1;
    return plenar::RunPropertyFrame(owner, static_cast<IUnknown*>(object), property_page.Get());
  });
}

}  // namespace

// The class object of a class this library serves; CLASS_E_CLASSNOTAVAILABLE for others.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID iid,
                                                                            void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid == plenar::kClsidKorvexP) {
    return platform::com::MakeComObject<ClassFactory<plenar::CKorvexP, plenar::IKorvexP>>()
        ->QueryInterface(iid, object);
  }
  if (clsid == plenar::kClsidKorvexCtrlPage) {
    return platform::com::MakeComObject<
               ClassFactory<plenar::CKorvexCtrlPage, platform::com::IPropertyPage>>()
        ->QueryInterface(iid, object);
  }
  if (clsid == plenar::kClsidKorvexVersion) {
    return platform::com::MakeComObject<
               ClassFactory<plenar::CKorvexVersion, plenar::IKorvexVersion>>()
        ->QueryInterface(iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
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

// A browser closing several controls at once (a page's end, a navigation) brackets their
// closes with these: the players' servers are asked together and waited for once.
extern "C" __attribute__((visibility("default"))) void KvxBeginClosingTogether() {
  plenar::BeginClosingTogether();
}

extern "C" __attribute__((visibility("default"))) void KvxEndClosingTogether() {
  plenar::EndClosingTogether();
}

// A headless host runs the players on a clock it moves itself: it asks for that (on 1)
// before its first control opens, and back to real time (on 0) after its last closed (1
// when done), and meanwhile, step by step, lets the players settle (0 while a frame is
// drawn: dispatch nothing; 1 while loads take in bytes: dispatch and ask again; 2 settled;
// host_quiet 1 once none of the host's own downloads still reads a local file), moves the
// clock (at most to the next frame's time; the milliseconds moved) and pulses the frame
// that came due (1 when one did).
extern "C" __attribute__((visibility("default"))) int32_t KvxUseManualClock(int32_t on) {
  return (on ? plenar::UseManualTime() : plenar::UseRealTime()) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int32_t KvxPlayersSettled(int32_t host_quiet) {
  return static_cast<int32_t>(plenar::PlayersSettled(host_quiet != 0));
}

extern "C" __attribute__((visibility("default"))) uint32_t KvxAdvanceClock(uint32_t ms) {
  return plenar::AdvanceManualTime(ms);
}

extern "C" __attribute__((visibility("default"))) int32_t KvxPulseDueFrame() {
  return plenar::PulseDueFrame() ? 1 : 0;
}

// Registers the library's classes and type library in the settings store after resetting
// what older installations left, and rebuilds the engine server beside it.
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  if (ModulePath().empty()) return platform::com::E_FAIL;
  return plenar::RegisterModule(ModulePath(), true);
}

// Removes the registration, the player's settings and the engine server.
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  if (ModulePath().empty()) return platform::com::E_FAIL;
  return plenar::UnregisterModule(ModulePath(), true);
}

// Registers (TRUE) or unregisters (FALSE) like the two above but leaves the engine server
// as it is. The command line is not used.
extern "C" __attribute__((visibility("default"))) HRESULT DllInstall(
    platform::com::BOOL install, const platform::com::OLECHAR* /*command_line*/) {
  if (ModulePath().empty()) return platform::com::E_FAIL;
  return install ? plenar::RegisterModule(ModulePath(), false)
                 : plenar::UnregisterModule(ModulePath(), false);
}
