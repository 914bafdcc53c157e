// Connection points: how a control's events reach their sinks, and a reusable
// connection point that keeps the sinks of one event interface.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace platform::com {

class IConnectionPointContainer;
class IDispatch;

struct CONNECTDATA {
  IUnknown* pUnk = nullptr;
  DWORD dwCookie = 0;
};

class IEnumConnections : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  // Up to count connections, each with a reference; S_FALSE when fewer remained.
  virtual HRESULT Next(ULONG count, CONNECTDATA* out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** out) = 0;
};

class IConnectionPoint : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
  // A cookie for the sink; CONNECT_E_CANNOTCONNECT when it answers neither the event
  // interface nor IDispatch.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  // CONNECT_E_NOCONNECTION for an unknown cookie.
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** out) = 0;
};

class IEnumConnectionPoints : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  virtual HRESULT Next(ULONG count, IConnectionPoint** out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** out) = 0;
};

class IConnectionPointContainer : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) = 0;
  // CONNECT_E_NOCONNECTION for an interface without a connection point.
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) = 0;
};

// The connection point of one event interface, owned by (and a part of) its container:
// AddRef and Release go to the container, so the point lives as long as it. Sinks are kept
// in the order they advised; cookies start at 1 and are never reused.
class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(IConnectionPointContainer* container, const IID& event_iid);
  ~ConnectionPoint();
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** out) override;

  // The sinks now connected, each with a reference, in advise order: firing works on
  // this copy, so a sink may unadvise (itself or another) while an event is delivered.
  // Each is the pointer the sink answered for the event interface, or for IDispatch.
  std::vector<ComPtr<IUnknown>> Sinks() const;
  // The same as IDispatch, for event interfaces that are dispinterfaces (every sink of
  // such a point answered one of the two ids with an IDispatch).
  std::vector<ComPtr<IDispatch>> DispatchSinks() const;
  // Calls DISPID id as a method on every dispinterface sink, in advise order, with args
  // in declared order (LCID 1024, no result, no EXCEPINFO); the sinks' answers are
  // ignored. Each sink gets a deep copy of the arguments (a sink whose copy cannot be made
  // is skipped). Sinks advised or unadvised meanwhile do not change this round.
  void FireDispatch(DISPID id, const VARIANT* args = nullptr, uint32_t count = 0) const;
  size_t ConnectionCount() const { return sinks_.size(); }
  // Releases every sink (the container's teardown).
  void UnadviseAll();

 private:
  IConnectionPointContainer* container_;
  IID event_iid_;
  DWORD next_cookie_ = 1;
  std::vector<CONNECTDATA> sinks_;  // each pUnk holds a reference
};

// An enumerator over a fixed list of connection points of a container (for
// IConnectionPointContainer::EnumConnectionPoints); null when memory runs out.
IEnumConnectionPoints* MakeConnectionPointEnum(IConnectionPoint* const* points, size_t count);

}  // namespace platform::com
