/*
 * Delivers events to connected sinks and hands out enumerators over sinks and connection points.
 * Advise stores a referenced interface pointer under a new cookie, Unadvise drops it, and
 * FireDispatch calls Invoke on a snapshot of the list. The enumerators likewise work on copies
 * that hold their own references, so later changes to the list do not reach them. No lock guards
 * the list or the cookie counter, so callers must serialise access to a point.
 */
#include "platform/com/connection_point.h"

#include <algorithm>
#include <new>

#include "platform/com/dispatch.h"

namespace platform::com {
namespace {

// Enumerates a copy of a list of interface pointers, each held with a reference.
template <class Enum, class Item, class Self>
class ListEnum : public ComObject<Self, Enum> {
 public:
  // Takes the pointers as they are: the derived constructor adds the references and the derived
  // destructor drops them, so a new subclass must do both.
  explicit ListEnum(std::vector<Item> items) : items_(std::move(items)) {}

 protected:
  // Copies up to count items out with `copy`.
  template <class Copy>
  HRESULT NextWith(ULONG count, ULONG* fetched, Copy copy) {
    // A caller asking for several items must be able to learn how many it got; for a single item
    // the return code already tells.
    if (count > 1 && !fetched) return E_POINTER;
    ULONG n = 0;
    while (n < count && position_ < items_.size()) copy(n++, items_[position_++]);
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT SkipItems(ULONG count) {
    // Cannot wrap, because position_ never passes items_.size(). With 5 items at position 3,
    // Skip(4) finds 2 left, stops at 5 and returns S_FALSE.
    const size_t left = items_.size() - position_;
    position_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  std::vector<Item> items_;
  size_t position_ = 0;
};

class ConnectionEnum final : public ListEnum<IEnumConnections, CONNECTDATA, ConnectionEnum> {
 public:
  explicit ConnectionEnum(std::vector<CONNECTDATA> items) : ListEnum(std::move(items)) {
    for (CONNECTDATA& c : items_) c.pUnk->AddRef();
  }
  ~ConnectionEnum() override {
    for (CONNECTDATA& c : items_) c.pUnk->Release();
  }
  HRESULT Next(ULONG count, CONNECTDATA* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    return NextWith(count, fetched, [out](ULONG i, const CONNECTDATA& c) {
      // The caller receives its own reference and must release it; the enumerator keeps the one it
      // took at construction.
      c.pUnk->AddRef();
      out[i] = c;
    });
  }
  HRESULT Skip(ULONG count) override { return SkipItems(count); }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumConnections** out) override {
    if (!out) return E_POINTER;
    ComPtr<ConnectionEnum> copy = MakeComObjectNoThrow<ConnectionEnum>(items_);
    if (!copy) return *out = nullptr, E_OUTOFMEMORY;
    // The clone's constructor starts at 0, so the position is carried over to make both
    // enumerators continue from the same item.
    copy->position_ = position_;
    *out = copy.Detach();
    return S_OK;
  }
};

class PointEnum final : public ListEnum<IEnumConnectionPoints, IConnectionPoint*, PointEnum> {
 public:
  explicit PointEnum(std::vector<IConnectionPoint*> items) : ListEnum(std::move(items)) {
    // A ConnectionPoint forwards AddRef to its container, so an enumerator over such points also
    // keeps the container alive.
    for (IConnectionPoint* p : items_) p->AddRef();
  }
  ~PointEnum() override {
    for (IConnectionPoint* p : items_) p->Release();
  }
  HRESULT Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    return NextWith(count, fetched, [out](ULONG i, IConnectionPoint* p) {
      p->AddRef();
      out[i] = p;
    });
  }
  HRESULT Skip(ULONG count) override { return SkipItems(count); }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumConnectionPoints** out) override {
    if (!out) return E_POINTER;
    ComPtr<PointEnum> copy = MakeComObjectNoThrow<PointEnum>(items_);
    if (!copy) return *out = nullptr, E_OUTOFMEMORY;
    copy->position_ = position_;
    *out = copy.Detach();
    return S_OK;
  }
};

}  // namespace

// The container pointer holds no reference: the point is part of the container, and a reference to
// its own owner would keep the count from ever reaching zero.
ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, const IID& event_iid)
    : container_(container), event_iid_(event_iid) {}

ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

// Answers for the point alone. The container's interfaces are reached through
// GetConnectionPointContainer, even though both share one reference count.
HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IConnectionPoint::kIid) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() { return container_->AddRef(); }
ULONG ConnectionPoint::Release() { return container_->Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = event_iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  container_->AddRef();
  *out = container_;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  // The sink is kept as the interface it is called through: the event interface, or
  // IDispatch for a dispinterface sink that answers only that.
  IUnknown* held = nullptr;
  // On success the reference QueryInterface returned becomes the list's own, so no further AddRef
  // follows.
  if (Failed(sink->QueryInterface(event_iid_, reinterpret_cast<void**>(&held))) &&
      Failed(sink->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(&held))))
    return CONNECT_E_CANNOTCONNECT;
  // The unsigned counter wraps to 0 after cookie 0xFFFFFFFF is given out and then stays there. The
  // new reference has not reached the list yet, so it must be dropped here.
  if (next_cookie_ == 0) {  // every cookie has been used: refuse rather than reuse one
    held->Release();
    return CONNECT_E_ADVISELIMIT;
  }
  sinks_.push_back({held, next_cookie_});
  *cookie = next_cookie_++;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->dwCookie == cookie) {
      // Read before the erase, which invalidates the iterator.
      IUnknown* sink = it->pUnk;
      sinks_.erase(it);
      sink->Release();  // last: the sink's release may re-enter
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  *out = MakeComObjectNoThrow<ConnectionEnum>(sinks_).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

std::vector<ComPtr<IUnknown>> ConnectionPoint::Sinks() const {
  std::vector<ComPtr<IUnknown>> sinks;
  sinks.reserve(sinks_.size());
  for (const CONNECTDATA& c : sinks_) sinks.emplace_back(c.pUnk);
  return sinks;
}

std::vector<ComPtr<IDispatch>> ConnectionPoint::DispatchSinks() const {
  std::vector<ComPtr<IDispatch>> sinks;
  sinks.reserve(sinks_.size());
  // The cast does no check, so this suits only points whose event interface derives from
  // IDispatch.
  for (const CONNECTDATA& c : sinks_) sinks.emplace_back(static_cast<IDispatch*>(c.pUnk));
  return sinks;
}

void ConnectionPoint::FireDispatch(DISPID id, const VARIANT* args, uint32_t count) const {
  if (!args) count = 0;
  // The temporary list lives until the loop ends, so a sink unadvised during the round stays alive
  // and still receives this event.
  for (const ComPtr<IDispatch>& sink : DispatchSinks()) {
    // Each sink gets a deep copy of its own, last argument first as Invoke takes them: a
    // sink that clears or replaces an argument frees only its copy, never the caller's
    // value nor what the next sink receives.
    std::vector<VARIANT> copies(count);
    bool copied = true;
    for (uint32_t i = 0; i < count; ++i) {
      // With two arguments, args[0] goes to copies[1] and args[1] to copies[0]. After one failure
      // the remaining copies are not attempted and stay empty, which VariantClear below accepts.
      copied = copied && Succeeded(VariantCopy(&copies[count - 1 - i], &args[i]));
    }
    if (copied) {
      DISPPARAMS params{copies.data(), nullptr, count, 0};
      sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                   nullptr);
    }
    for (VARIANT& copy : copies) VariantClear(&copy);
  }
}

void ConnectionPoint::UnadviseAll() {
  // The list is emptied before any release, so a sink that calls back into Unadvise finds no
  // connection and cannot disturb this loop.
  std::vector<CONNECTDATA> sinks;
  sinks.swap(sinks_);
  for (CONNECTDATA& c : sinks) c.pUnk->Release();
}

IEnumConnectionPoints* MakeConnectionPointEnum(IConnectionPoint* const* points, size_t count) {
  return MakeComObjectNoThrow<PointEnum>(std::vector<IConnectionPoint*>(points, points + count))
      .Detach();
}

}  // namespace platform::com
