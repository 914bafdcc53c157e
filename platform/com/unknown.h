// IUnknown, class objects, and the reference helpers every object of ours uses.
//
// An interface is an abstract class with an interface id (`kIid`) and no data; it is
// deleted only through Release. ComPtr holds one reference; ComObject implements
// AddRef/Release/QueryInterface for a class listing its interfaces.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/types.h"

namespace platform::com {

class IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // S_OK and an added reference in *object, or E_NOINTERFACE and null; E_POINTER for a
  // null object pointer.
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  // The new count (for diagnostics only).
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown = IUnknown::kIid;

class IClassFactory : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

// The two entry points a library of controls exports under these names (extern "C").
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();

// The interface id of an interface type.
template <class T>
constexpr const IID& IidOf() {
  return T::kIid;
}

// One reference to an interface; null allowed.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(const ComPtr& other) {
    ComPtr copy(other);
    Swap(copy);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr moved(std::move(other));
    Swap(moved);
    return *this;
  }
  // Adopts a reference the caller already owns.
  static ComPtr Adopt(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Gives up the reference to the caller.
  T* Detach() { return std::exchange(p_, nullptr); }
  // Releases the held reference and gives the slot to an out-parameter.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Swap(ComPtr& other) { std::swap(p_, other.p_); }

  // QueryInterface into another type; empty on failure.
  template <class U>
  ComPtr<U> As() const {
    ComPtr<U> r;
    if (p_) p_->QueryInterface(IidOf<U>(), r.PutVoid());
    return r;
  }
  // Gives a new reference to an out-parameter (S_OK, or E_POINTER for a null one).
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

 private:
  T* p_ = nullptr;
};

// QueryInterface of any interface pointer into ComPtr<U>.
template <class U>
ComPtr<U> QueryAs(IUnknown* from) {
  ComPtr<U> r;
  if (from) from->QueryInterface(IidOf<U>(), r.PutVoid());
  return r;
}

// Process-wide count of live objects and server locks of this copy of the layer, for
// DllCanUnloadNow. ComObject counts itself; class objects add LockServer's locks.
void ModuleAddRef();
void ModuleRelease();
int64_t ModuleObjectCount();

template <class T, class... Args>
ComPtr<T> MakeComObject(Args&&... args);
template <class T, class... Args>
ComPtr<T> MakeComObjectNoThrow(Args&&... args);

// Reference counting and QueryInterface for an implementation class listing the
// interfaces it answers. Each interface names its base as `Base`, so QueryInterface also
// answers the bases (IViewObject2 and IViewObject under IViewObjectEx), cast through the
// listed interface that leads to them. The object deletes itself when the count drops to 0
// and counts towards ModuleObjectCount while it lives.
//
//   class Sink : public ComObject<Sink, IDispatch> { ... };
//   ComPtr<Sink> sink = MakeComObject<Sink>(args...);   // one reference
//
// Objects are made only by MakeComObject (a plain `new` does not compile): the object is
// born holding the reference its maker gets, so a constructor that hands itself out and
// gets it back (an AddRef and a Release) cannot bring the count to 0 and delete the object
// it is still building. Once the count has reached 0 it is parked far from 0 for the
// destructor, so a part or a sink that takes and drops a reference while the object is
// torn down cannot delete it a second time.
//
// A class that answers further ids (a service id, a private id) overrides QueryExtra.
template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() { ModuleAddRef(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    (FindInterface<Interfaces>(static_cast<Interfaces*>(this), iid, object) || ...);
    if (!*object) *object = QueryExtra(iid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) {
      refs_ = kTornDown;
      delete this;
    }
    return n;
  }

 protected:
  virtual ~ComObject() { ModuleRelease(); }
  // Further interfaces: the pointer without a reference, or null.
  virtual void* QueryExtra(REFIID) { return nullptr; }
  static void operator delete(void* p) { ::operator delete(p); }

 private:
  template <class T, class... Args>
  friend ComPtr<T> MakeComObject(Args&&... args);
  template <class T, class... Args>
  friend ComPtr<T> MakeComObjectNoThrow(Args&&... args);
  static void* operator new(size_t size) { return ::operator new(size); }
  static void* operator new(size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
  }
  static void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

  // Where the count stands while the destructor runs.
  static constexpr ULONG kTornDown = ULONG{1} << 30;

  template <class I>
  static bool FindInterface(I* p, REFIID iid, void** object) {
    if (iid == IidOf<I>()) {
      *object = p;
      return true;
    }
    if constexpr (std::is_same_v<I, IUnknown>) {
      return false;
    } else {
      return FindInterface<typename I::Base>(p, iid, object);
    }
  }
  std::atomic<ULONG> refs_{1};
};

// A new object with one reference: the one it was born with.
template <class T, class... Args>
ComPtr<T> MakeComObject(Args&&... args) {
  return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// The same, empty when memory runs out.
template <class T, class... Args>
ComPtr<T> MakeComObjectNoThrow(Args&&... args) {
  return ComPtr<T>::Adopt(new (std::nothrow) T(std::forward<Args>(args)...));
}

}  // namespace platform::com
