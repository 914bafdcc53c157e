// Partial implementations of the OPC and data interfaces: the members our objects do not
// serve answer E_NOTIMPL (or, for notifications, accept and ignore the call), so each
// server, proxy and sink writes only the calls it handles. Each derives from its
// interface and answers the interface's id in ComObject's list.
#pragma once

#include "platform/opc/opc.h"

namespace platform::opc {

class ServerBase : public IOPCServer {
 public:
  HRESULT GetErrorString(HRESULT, LCID, LPOLESTR*) override { return com::E_NOTIMPL; }
  HRESULT GetGroupByName(LPCOLESTR, REFIID, IUnknown**) override { return com::E_NOTIMPL; }
  HRESULT GetStatus(void**) override { return com::E_NOTIMPL; }
  HRESULT CreateGroupEnumerator(DWORD, REFIID, IUnknown**) override { return com::E_NOTIMPL; }
};

class ItemMgtBase : public IOPCItemMgt {
 public:
  HRESULT ValidateItems(DWORD, OPCITEMDEF*, BOOL, OPCITEMRESULT**, HRESULT**) override {
    return com::E_NOTIMPL;
  }
  HRESULT SetActiveState(DWORD, OPCHANDLE*, BOOL, HRESULT**) override { return com::E_NOTIMPL; }
  HRESULT SetClientHandles(DWORD, OPCHANDLE*, OPCHANDLE*, HRESULT**) override {
    return com::E_NOTIMPL;
  }
  HRESULT SetDatatypes(DWORD, OPCHANDLE*, VARTYPE*, HRESULT**) override { return com::E_NOTIMPL; }
  HRESULT CreateEnumerator(REFIID, IUnknown**) override { return com::E_NOTIMPL; }
};

class SyncIOBase : public IOPCSyncIO {
 public:
  HRESULT Read(DWORD, DWORD, OPCHANDLE*, void**, HRESULT**) override { return com::E_NOTIMPL; }
};

class PointContainerBase : public com::IConnectionPointContainer {
 public:
  HRESULT EnumConnectionPoints(com::IEnumConnectionPoints**) override { return com::E_NOTIMPL; }
};

// A data object that only advises: DAdvise and DUnadvise are the deriving class's.
class DataObjectBase : public com::IDataObject {
 public:
  HRESULT GetData(com::FORMATETC*, com::STGMEDIUM*) override { return com::E_NOTIMPL; }
  HRESULT GetDataHere(com::FORMATETC*, com::STGMEDIUM*) override { return com::E_NOTIMPL; }
  HRESULT QueryGetData(com::FORMATETC*) override { return com::E_NOTIMPL; }
  HRESULT GetCanonicalFormatEtc(com::FORMATETC*, com::FORMATETC*) override {
    return com::E_NOTIMPL;
  }
  HRESULT SetData(com::FORMATETC*, com::STGMEDIUM*, BOOL) override { return com::E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, com::IEnumFORMATETC**) override { return com::E_NOTIMPL; }
  HRESULT EnumDAdvise(com::IEnumSTATDATA**) override { return com::E_NOTIMPL; }
};

// A data callback that takes only data changes: the other completions are accepted.
class DataCallbackBase : public IOPCDataCallback {
 public:
  HRESULT OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*,
                         WORD*, FILETIME*, HRESULT*) override {
    return com::S_OK;
  }
  HRESULT OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override {
    return com::S_OK;
  }
  HRESULT OnCancelComplete(DWORD, OPCHANDLE) override { return com::S_OK; }
};

// An advise sink that takes only data changes.
class AdviseSinkBase : public com::IAdviseSink {
 public:
  void OnViewChange(DWORD, LONG) override {}
  void OnRename(com::IMoniker*) override {}
  void OnSave() override {}
  void OnClose() override {}
};

}  // namespace platform::opc
