// The glue behind the five entries every Xtra library exports: the Xtra describes its
// classes in a table, and these functions walk it to answer the host. The glue keeps no
// state of its own beyond the count of live interface wrappers and the library's file
// reference. The host calls the entries on its own thread; nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/moa/moa_entries.h"
#include "platform/moa/moa_interfaces.h"

namespace xtras {

// Builds a new interface wrapper of the instance with one reference into *wrapper; on
// failure *wrapper is null and the error is returned.
using InterfaceBuilder = MoaError (*)(void* instance, void** wrapper);

struct XtraInterfaceEntry {
  MoaID iid;
  int32_t version;
  InterfaceBuilder build;
};

// One class of the Xtra: the host allocates size bytes for each instance (the header
// first), runs create once, and destroy once before freeing it.
struct XtraClassEntry {
  MoaID class_id;
  int32_t version;
  MoaUlong size;
  MoaCreateProc create;
  MoaDestroyProc destroy;
  std::span<const XtraInterfaceEntry> interfaces;
};

using XtraClassTable = std::span<const XtraClassEntry>;

// Walk callbacks: a non-zero result ends the walk and is its result.
using ClassFormCallback = MoaError (*)(const MoaID* class_id, int32_t version, MoaUlong size,
                                       MoaCreateProc create, MoaDestroyProc destroy, void* user);
using ClassInterfaceCallback = MoaError (*)(const MoaID* class_id, int32_t class_version,
                                            const MoaID* iid, int32_t iid_version,
                                            InterfaceBuilder build, void* user);

// Visits the classes in table order (all of them, or those whose identifier equals
// class_id): first the class-form callback, then the interface callback for each of its
// interfaces. Returns the first non-zero callback result, else 0. Either callback may be null.
MoaError Dll_XtraEnumClasses(XtraClassTable table, const MoaID* class_id, ClassFormCallback form,
                             ClassInterfaceCallback iface, void* user);

// The entries' work, given the Xtra's table (see platform/moa/moa_entries.h).
MoaError GetClassForm(XtraClassTable table, const MoaID* class_id, MoaUlong* size,
                      MoaCreateProc* create, MoaDestroyProc* destroy);
MoaError GetInterface(XtraClassTable table, void* instance, const MoaID* class_id, const MoaID* iid,
                      void** wrapper);
// 8 records for 3 classes and 5 interfaces, say, then one record whose identifiers are null
// (its versions 0). The array comes from calloc; kMoaErr_OutOfMem and null when it cannot.
MoaError GetClassInfo(XtraClassTable table, IMoaCalloc* calloc, MoaClassInfo** records);
// kMoaErr_CannotUnload while any wrapper of the library lives.
MoaError CanUnloadNow();

// Interface wrappers of this library alive now.
extern int32_t DllgXtraInterfaceCount;

// The library's own load address, found with dladdr when the library loads: the file
// reference the Xtra hands the host to reach its resources.
extern void* gXtraFileRef;

// size bytes from the host allocator. When it has none, the process's new-handler (if any)
// runs and the allocator is asked again; null once there is no handler or it gives up.
void* Dll_MBNew(size_t size, IMoaCalloc* calloc);
void Dll_MBDelete(void* block, IMoaCalloc* calloc);

// The header every class instance begins with.
inline MoaInstanceHeader* HeaderOf(void* instance) {
  return static_cast<MoaInstanceHeader*>(instance);
}

}  // namespace xtras
