// What an OPC item needs of the outside: the three sinks that receive the server's calls
// (shutdown request, DA 2.0 data change, DA 1.0 data stream), the calls it makes on a
// server wrapped one by one, the server's class found by ProgID (through the registry or
// a computer's server list), and the conversions between the server's variants and ours.
//
// The sinks are reference-counted and released by the server; the item that made one
// clears its notification when it lets go of the connection, so a call that was already
// on its way finds nobody to tell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/forms/date_time.h"
#include "platform/forms/variant.h"
#include "platform/opc/opc.h"
#include "platform/opc/opc_bases.h"

namespace brindle {

namespace pf = platform::forms;
namespace opc = platform::opc;
namespace com = platform::com;
using com::HRESULT;

using TOPCNotify = std::function<void(com::IUnknown* sender)>;
using TOPCShutdownNotify = std::function<void(com::IUnknown* sender, const std::string& reason)>;

// What a data sink received last.
struct TOPCSample {
  pf::Variant value;
  uint16_t quality = 0;
  pf::TDateTime time_stamp = 0;
};

class TgOPCShutdownCallback final
    : public com::ComObject<TgOPCShutdownCallback, opc::IOPCShutdown> {
 public:
  HRESULT ShutdownRequest(com::LPCOLESTR reason) override;
  TOPCShutdownNotify Notify;
};

// Takes the first entry of a notification only; read completions count as data too.
class TgOPCDataCallback final : public com::ComObject<TgOPCDataCallback, opc::IOPCDataCallback> {
 public:
  HRESULT OnDataChange(com::DWORD transaction, opc::OPCHANDLE group, HRESULT master_quality,
                       HRESULT master_error, com::DWORD count, opc::OPCHANDLE* client_items,
                       com::VARIANT* values, com::WORD* qualities, opc::FILETIME* time_stamps,
                       HRESULT* errors) override;
  HRESULT OnReadComplete(com::DWORD transaction, opc::OPCHANDLE group, HRESULT master_quality,
                         HRESULT master_error, com::DWORD count, opc::OPCHANDLE* client_items,
                         com::VARIANT* values, com::WORD* qualities, opc::FILETIME* time_stamps,
                         HRESULT* errors) override;
  HRESULT OnWriteComplete(com::DWORD, opc::OPCHANDLE, HRESULT, com::DWORD, opc::OPCHANDLE*,
                          HRESULT*) override {
    return com::S_OK;
  }
  HRESULT OnCancelComplete(com::DWORD, opc::OPCHANDLE) override { return com::S_OK; }
  TOPCSample Sample;
  TOPCNotify Notify;
};

// The DA 1.0 stream, with or without time stamps: every item of a block in turn.
class TgOPCAdviseSink final : public com::ComObject<TgOPCAdviseSink, opc::AdviseSinkBase> {
 public:
  void OnDataChange(com::FORMATETC* format, com::STGMEDIUM* medium) override;
  TOPCSample Sample;
  opc::OPCHANDLE ClientHandle = 0;
  TOPCNotify Notify;
};

// The server's variant as ours (types we have no kind for arrive empty), and back.
pf::Variant FromOleVariant(const com::VARIANT& value);
com::Variant ToOleVariant(const pf::Variant& value);
// A UTC file time as a local date-time: 0 for a zero time; now when it does not convert.
pf::TDateTime OPCTimeStamp(const opc::FILETIME& time);

// The item's calls on a server; each answers the call's result, E_FAIL when the interface
// it needs is missing. Per-item calls answer the item's own error.
HRESULT OPCAddGroup(opc::IOPCServer* server, const std::string& name, bool active,
                    opc::OPCHANDLE* server_group, com::ComPtr<opc::IOPCItemMgt>* group,
                    uint32_t update_rate);
HRESULT OPCAddItem(opc::IOPCItemMgt* group, const std::string& item_id,
                   opc::OPCHANDLE client_handle, com::VARTYPE* canonical_type,
                   opc::OPCHANDLE* server_item, com::VARTYPE requested_type);
HRESULT OPCRemoveItem(opc::IOPCItemMgt* group, opc::OPCHANDLE server_item);
HRESULT OPCAdviseDataCallback(com::IUnknown* group, opc::IOPCDataCallback* sink,
                              com::DWORD* cookie);
HRESULT OPCUnadviseDataCallback(com::IUnknown* group, com::DWORD cookie);
HRESULT OPCAdviseShutdown(com::IUnknown* server, opc::IOPCShutdown* sink, com::DWORD* cookie);
HRESULT OPCUnadviseShutdown(com::IUnknown* server, com::DWORD cookie);
// DAdvise with "OPCSTMFORMATDATATIME", the content view, index -1, global memory and
// the current data at once.
HRESULT OPCAdviseDataObject(com::IUnknown* group, com::IAdviseSink* sink, com::DWORD* connection);
HRESULT OPCUnadviseDataObject(com::IUnknown* group, com::DWORD connection);
HRESULT OPCWriteItem(com::IUnknown* group, opc::OPCHANDLE server_item, const pf::Variant& value);

// The server list on the computer (this computer when it means this one). Throws
// "Unable to Create IOPCServerList Object" (with ": " and the cause when creation failed).
com::ComPtr<opc::IOPCServerList> CreateOPCServerList(const std::string& computer);
// The class of prog_id: the local registry first, then the computer's server list (made
// into server_list when null), converting the ProgID or, failing that, looking through
// its DA 2.0 then DA 1.0 servers for one whose ProgID matches exactly. Throws "Unable to
// convert ProgID to CLSID" when none does.
com::CLSID GetOPCServerClassID(const std::string& computer, const std::string& prog_id,
                               com::ComPtr<opc::IOPCServerList>& server_list);

// The three clipboard formats of the DA 1.0 stream, registered once by name.
void RegisterOPCClipboardFormats();

}  // namespace brindle
