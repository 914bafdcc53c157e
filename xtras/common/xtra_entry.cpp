/*
 * Answers requests for class forms, interfaces and class information by running one table walk
 * with small callbacks, each of which writes into a query struct passed through the user pointer.
 * Lookups return 1 to end the walk at their match, while the two information callbacks return 0 so
 * that it visits every row. That 1 is only a stop signal, so the request functions ignore the
 * walk's result and judge by what the query holds afterwards. The count that decides about
 * unloading is kept by the wrappers, not here.
 */
#include "xtras/common/xtra_entry.h"

#include <dlfcn.h>

#include <new>

namespace xtras {

int32_t DllgXtraInterfaceCount = 0;

namespace {

void* FindFileRef() {
  Dl_info info{};
  // This function's own address lies in the image it was linked into, so the base dladdr finds is
  // that image's.
  if (dladdr(reinterpret_cast<void*>(&FindFileRef), &info) == 0) return nullptr;
  return info.dli_fbase;
}

struct ClassFormQuery {
  MoaUlong* size;
  MoaCreateProc* create;
  MoaDestroyProc* destroy;
  bool found;
};

MoaError Dll_XtraGetClassForm(const MoaID*, int32_t, MoaUlong size, MoaCreateProc create,
                              MoaDestroyProc destroy, void* user) {
  auto* query = static_cast<ClassFormQuery*>(user);
  *query->size = size;
  *query->create = create;
  *query->destroy = destroy;
  // A flag of its own marks the match, so a row with size 0 or null procedures still counts as
  // found.
  query->found = true;
  return 1;
}

struct InterfaceQuery {
  const MoaID* wanted;
  InterfaceBuilder build;
};

MoaError Dll_XtraGetClassInterface(const MoaID*, int32_t, const MoaID* iid, int32_t,
                                   InterfaceBuilder build, void* user) {
  auto* query = static_cast<InterfaceQuery*>(user);
  if (!MoaEqualID(iid, query->wanted)) return 0;
  // The builder is only noted here and runs after the walk, so its error cannot be mistaken for
  // the stop signal.
  query->build = build;
  return 1;
}

struct InfoCursor {
  size_t count;
  MoaClassInfo* cursor;
};

MoaError Dll_XtraGcfInfo(const MoaID* class_id, int32_t version, MoaUlong, MoaCreateProc,
                         MoaDestroyProc, void* user) {
  auto* info = static_cast<InfoCursor*>(user);
  ++info->count;
  // A null cursor means the counting pass, which writes nothing.
  if (info->cursor != nullptr) {
    *info->cursor++ = MoaClassInfo{*class_id, version, kMoaClassFactoryID, 1};
  }
  return 0;
}

MoaError Dll_XtraGciInfo(const MoaID* class_id, int32_t class_version, const MoaID* iid,
                         int32_t iid_version, InterfaceBuilder, void* user) {
  auto* info = static_cast<InfoCursor*>(user);
  ++info->count;
  if (info->cursor != nullptr) {
    *info->cursor++ = MoaClassInfo{*class_id, class_version, *iid, iid_version};
  }
  return 0;
}

}  // namespace

void* gXtraFileRef = FindFileRef();

MoaError Dll_XtraEnumClasses(XtraClassTable table, const MoaID* class_id, ClassFormCallback form,
                             ClassInterfaceCallback iface, void* user) {
  for (const XtraClassEntry& entry : table) {
    // The walk does not end at a matching class by itself: if no callback stops it, later rows
    // with the same identifier are visited too.
    if (class_id != nullptr && !MoaEqualID(class_id, &entry.class_id)) continue;
    if (form != nullptr) {
      const MoaError err =
          form(&entry.class_id, entry.version, entry.size, entry.create, entry.destroy, user);
      if (err != 0) return err;
    }
    if (iface != nullptr) {
      for (const XtraInterfaceEntry& i : entry.interfaces) {
        const MoaError err =
            iface(&entry.class_id, entry.version, &i.iid, i.version, i.build, user);
        if (err != 0) return err;
      }
    }
  }
  return 0;
}

MoaError GetClassForm(XtraClassTable table, const MoaID* class_id, MoaUlong* size,
                      MoaCreateProc* create, MoaDestroyProc* destroy) {
  if (class_id == nullptr || size == nullptr || create == nullptr || destroy == nullptr) {
    return kMoaErr_BadParam;
  }
  ClassFormQuery query{size, create, destroy, false};
  Dll_XtraEnumClasses(table, class_id, Dll_XtraGetClassForm, nullptr, &query);
  return query.found ? kMoaErr_NoErr : kMoaErr_NoClass;
}

MoaError GetInterface(XtraClassTable table, void* instance, const MoaID* class_id, const MoaID* iid,
                      void** wrapper) {
  if (class_id == nullptr || iid == nullptr || wrapper == nullptr) return kMoaErr_BadParam;
  InterfaceQuery query{iid, nullptr};
  Dll_XtraEnumClasses(table, class_id, nullptr, Dll_XtraGetClassInterface, &query);
  // An unknown class and a known class without the interface both end here, with *wrapper left as
  // it was.
  if (query.build == nullptr) return kMoaErr_NoInterface;
  return query.build(instance, wrapper);
}

MoaError GetClassInfo(XtraClassTable table, IMoaCalloc* calloc, MoaClassInfo** records) {
  if (calloc == nullptr || records == nullptr) return kMoaErr_BadParam;
  InfoCursor info{0, nullptr};
  Dll_XtraEnumClasses(table, nullptr, Dll_XtraGcfInfo, Dll_XtraGciInfo, &info);
  // The first pass only counted; a class with 3 interfaces gives 4 records. The extra one is the
  // end record. The second pass must use the same callbacks and table, or it would not fit the
  // array.
  auto* array =
      static_cast<MoaClassInfo*>(calloc->NRAlloc((info.count + 1) * sizeof(MoaClassInfo)));
  *records = array;
  if (array == nullptr) return kMoaErr_OutOfMem;
  info = InfoCursor{0, array};
  Dll_XtraEnumClasses(table, nullptr, Dll_XtraGcfInfo, Dll_XtraGciInfo, &info);
  *info.cursor = MoaClassInfo{kMoaNullID, 0, kMoaNullID, 0};
  return kMoaErr_NoErr;
}

MoaError CanUnloadNow() {
  return DllgXtraInterfaceCount != 0 ? kMoaErr_CannotUnload : kMoaErr_NoErr;
}

void* Dll_MBNew(size_t size, IMoaCalloc* calloc) {
  // Ends when a block is obtained, when no handler is installed or when the handler throws; a
  // handler that returns leads to another try.
  for (;;) {
    if (void* block = calloc->NRAlloc(size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return nullptr;
    // A handler that gives up throws; no exception may reach the host.
    try {
      handler();
    } catch (...) {
      return nullptr;
    }
  }
}

void Dll_MBDelete(void* block, IMoaCalloc* calloc) {
  if (block != nullptr) calloc->NRFree(block);
}

}  // namespace xtras
