// Interface wrappers: each interface a class offers is a small object made on demand by its
// builder. It forwards queries to the instance and mirrors each reference it holds onto the
// instance, so the instance lives as long as any of its interfaces; each live wrapper counts
// in DllgXtraInterfaceCount, which keeps the library loaded.
//
// A wrapper derives from XtraWrapper<Self, Interface, Owner>, implements the interface's own
// methods and may define Construct() (an error undoes the build) and Destruct().
#pragma once

#include <new>

#include "xtras/common/xtra_entry.h"

namespace xtras {

template <class Self, class Interface, class Owner>
class XtraWrapper : public Interface {
 public:
  MoaError QueryInterface(const MoaID* iid, void** out) override {
    return owner_->header.unknown->QueryInterface(iid, out);
  }

  MoaUlong AddRef() override {
    owner_->header.unknown->AddRef();
    return static_cast<MoaUlong>(++count_);
  }

  MoaUlong Release() override {
    // The owner holds a reference for the wrapper's life and one per reference handed
    // out, so neither release below can be the owner's last before the wrapper is gone.
    IMoaUnknown* owner = owner_->header.unknown;
    const int32_t left = --count_;
    if (left == 0) {
      IMoaCalloc* calloc = owner_->header.calloc;
      Self* self = static_cast<Self*>(this);
      self->Destruct();
      self->Self::~Self();
      Dll_MBDelete(self, calloc);
      --DllgXtraInterfaceCount;
      owner->Release();
    }
    owner->Release();
    return static_cast<MoaUlong>(left);
  }

  // The builder listed in the class table.
  static MoaError Build(void* instance, void** wrapper) {
    auto* owner = static_cast<Owner*>(instance);
    void* memory = Dll_MBNew(sizeof(Self), owner->header.calloc);
    if (memory == nullptr) {
      *wrapper = nullptr;
      return kMoaErr_OutOfMem;
    }
    Self* self = new (memory) Self();
    self->owner_ = owner;
    self->count_ = 1;
    owner->header.unknown->AddRef();
    owner->header.unknown->AddRef();
    ++DllgXtraInterfaceCount;
    const MoaError err = self->Construct();
    if (err != kMoaErr_NoErr) {
      self->Release();
      *wrapper = nullptr;
      return err;
    }
    *wrapper = static_cast<Interface*>(self);
    return kMoaErr_NoErr;
  }

  Owner* owner() const { return owner_; }

 protected:
  XtraWrapper() = default;
  ~XtraWrapper() = default;
  MoaError Construct() { return kMoaErr_NoErr; }
  void Destruct() {}

 private:
  Owner* owner_ = nullptr;
  int32_t count_ = 0;
};

// Releases *object when set and clears it.
template <class T>
void ReleaseAndClear(T** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

// The interface iid of from (with a reference) into *out; null when from is null or does not
// answer it.
template <class T>
void QueryInto(IMoaUnknown* from, const MoaID& iid, T** out) {
  void* found = nullptr;
  if (from == nullptr || from->QueryInterface(&iid, &found) != kMoaErr_NoErr) found = nullptr;
  *out = static_cast<T*>(found);
}

}  // namespace xtras
