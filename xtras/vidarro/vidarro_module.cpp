// libvidarro.so's exports: the five entries of an Xtra library and the window layer's
// virtual-parent table, nothing else (see vidarro.map).
#include <cstdint>

#include "platform/moa/moa_entries.h"
#include "platform/window/backend.h"
#include "platform/window/virtual_parent.h"
#include "xtras/common/xtra_entry.h"
#include "xtras/vidarro/dialog_art.h"
#include "xtras/vidarro/dialog_preview.h"
#include "xtras/vidarro/image_buffer.h"
#include "xtras/vidarro/video_classes.h"

#define VIDARRO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Once the library is loaded, the properties dialog previews through the video object and
// the control strip draws the embedded pictures.
[[maybe_unused]] const bool installed = (vidarro::InstallVideoPreview(),
                                         vidarro::SetBitmapResourceLookup(&vidarro::FindPackedBitmap),
                                         true);

}  // namespace

VIDARRO_EXPORT MoaError DllGetClassForm(const MoaID* class_id, MoaUlong* size,
                                        MoaCreateProc* create, MoaDestroyProc* destroy) {
  return xtras::GetClassForm(vidarro::VidarroClasses(), class_id, size, create, destroy);
}

VIDARRO_EXPORT MoaError DllGetInterface(void* instance, const MoaID* class_id, const MoaID* iid,
                                        void** wrapper) {
  return xtras::GetInterface(vidarro::VidarroClasses(), instance, class_id, iid, wrapper);
}

VIDARRO_EXPORT MoaError DllGetClassInfo(IMoaCalloc* calloc, MoaClassInfo** records) {
  return xtras::GetClassInfo(vidarro::VidarroClasses(), calloc, records);
}

// No class objects are offered.
VIDARRO_EXPORT MoaError DllGetClassObject(const MoaID*, const MoaID*, void** out) {
  if (out != nullptr) *out = nullptr;
  return kMoaErr_NoClass;
}

VIDARRO_EXPORT MoaError DllCanUnloadNow() { return xtras::CanUnloadNow(); }

// The table through which a headless host gives the video its window.
VIDARRO_EXPORT const KvxVirtualParent* KvxGetVirtualParent(uint32_t version) {
  return platform::window::GetVirtualParentTable(version);
}
