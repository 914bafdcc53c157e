// A host interface released when the scope ends.
#pragma once

namespace vidarro {

template <class T>
struct HostRef {
  T* p = nullptr;
  HostRef() = default;
  HostRef(const HostRef&) = delete;
  HostRef& operator=(const HostRef&) = delete;
  ~HostRef() {
    if (p) p->Release();
  }
  void** out() { return reinterpret_cast<void**>(&p); }
};

}  // namespace vidarro
