// libnetpane.so's exports: the five entries of an Xtra library and the window layer's
// virtual-parent table, nothing else (see netpane.map).
#include <cstdint>

#include "platform/moa/moa_entries.h"
#include "platform/window/backend.h"
#include "platform/window/virtual_parent.h"
#include "xtras/common/xtra_entry.h"
#include "xtras/netpane/netpane_app.h"
#include "xtras/netpane/netpane_classes.h"

#define NETPANE_EXPORT extern "C" __attribute__((visibility("default")))

NETPANE_EXPORT MoaError DllGetClassForm(const MoaID* class_id, MoaUlong* size,
                                        MoaCreateProc* create, MoaDestroyProc* destroy) {
  netpane::StartApp();
  return xtras::GetClassForm(netpane::NetpaneClasses(), class_id, size, create, destroy);
}

NETPANE_EXPORT MoaError DllGetInterface(void* instance, const MoaID* class_id, const MoaID* iid,
                                        void** wrapper) {
  netpane::StartApp();
  return xtras::GetInterface(netpane::NetpaneClasses(), instance, class_id, iid, wrapper);
}

NETPANE_EXPORT MoaError DllGetClassInfo(IMoaCalloc* calloc, MoaClassInfo** records) {
  netpane::StartApp();
  return xtras::GetClassInfo(netpane::NetpaneClasses(), calloc, records);
}

// No class objects are offered.
NETPANE_EXPORT MoaError DllGetClassObject(const MoaID*, const MoaID*, void** out) {
  if (out != nullptr) *out = nullptr;
  return kMoaErr_NoClass;
}

NETPANE_EXPORT MoaError DllCanUnloadNow() { return xtras::CanUnloadNow(); }

// The table through which a headless host gives the browser its window.
NETPANE_EXPORT const KvxVirtualParent* KvxGetVirtualParent(uint32_t version) {
  return platform::window::GetVirtualParentTable(version);
}
