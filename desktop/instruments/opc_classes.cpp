/*
 * Carries an item's traffic with an OPC server in both directions. Outgoing, a class is found by
 * ProgID, a group is added to the server, items are added to the group, and a sink is connected;
 * the cookie from connecting is what disconnects it later. Incoming, a sink converts what the
 * server sent, stores it in its own Sample and then calls Notify, whose receiver reads Sample from
 * the sink. Failures travel as HRESULTs, except when finding a server, where they are thrown.
 */
#include "desktop/instruments/opc_classes.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"
#include "platform/opc/activation.h"
#include "platform/opc/da10_stream.h"
#include "platform/window/messages.h"

namespace brindle {

namespace {

// Frees a task-memory array when it goes.
template <class T>
struct TaskArray {
  // The called server fills this through its address, and the destructor frees it on every return
  // path. The struct must not be copied, or both copies would free the same block.
  T* p = nullptr;
  ~TaskArray() { com::CoTaskMemFree(p); }
};

// The connection point of iid on an object; E_FAIL when it has none.
HRESULT FindPoint(com::IUnknown* on, const com::IID& iid,
                  com::ComPtr<com::IConnectionPoint>* point) {
  auto container = com::QueryAs<com::IConnectionPointContainer>(on);
  if (!container) return com::E_FAIL;
  const HRESULT hr = container->FindConnectionPoint(iid, point->Put());
  if (com::Failed(hr)) return hr;
  // A call that reports success but delivers no connection point is turned into a failure, so
  // callers can use the pointer after checking the result alone.
  return *point ? hr : com::E_FAIL;
}

HRESULT Advise(com::IUnknown* on, const com::IID& iid, com::IUnknown* sink, com::DWORD* cookie) {
  com::ComPtr<com::IConnectionPoint> point;
  const HRESULT hr = FindPoint(on, iid, &point);
  return com::Failed(hr) ? hr : point->Advise(sink, cookie);
}

// The connection point is looked up afresh, so the object and interface must be the ones used for
// Advise, along with the cookie it gave.
HRESULT Unadvise(com::IUnknown* on, const com::IID& iid, com::DWORD cookie) {
  com::ComPtr<com::IConnectionPoint> point;
  const HRESULT hr = FindPoint(on, iid, &point);
  return com::Failed(hr) ? hr : point->Unadvise(cookie);
}

void TakeFirst(TOPCSample& sample, com::DWORD count, com::VARIANT* values, com::WORD* qualities,
               opc::FILETIME* time_stamps) {
  // Reads element 0 without looking at a count, so the caller must have ruled out an empty
  // notification. A null array gives an empty value or a quality of 0.
  sample.value = values ? FromOleVariant(values[0]) : pf::Variant();
  sample.quality = qualities ? qualities[0] : 0;
  const opc::FILETIME zero;
  sample.time_stamp = OPCTimeStamp(time_stamps ? time_stamps[0] : zero);
}

// Calls a sink's notification with the sink kept alive and the notification copied: the
// item it tells may let go of both while it runs. What the notification raises (a value
// that does not convert into its property) goes to the application here: a sink answers
// its server, which runs in this process as often as behind a socket, and the item stays
// connected for the next value.
template <class Sink, class F, class... Args>
void Tell(Sink* sink, const F& notify, const Args&... args) {
  if (!notify) return;
  com::ComPtr<Sink> keep(sink);
  const F copy = notify;
  try {
    copy(args...);
  } catch (const std::exception& e) {
    // Control then returns to the sink as if the notification had succeeded, so the remaining
    // items of a block are still delivered.
    pf::Application().HandleException(&pf::Application(), e);
  }
}

uint32_t FormatData() {
  // The static registers the name on the first call and keeps the id for later comparisons.
  static const uint32_t id = platform::window::RegisterClipboardFormat(opc::kFormatData);
  return id;
}

uint32_t FormatDataTime() {
  static const uint32_t id = platform::window::RegisterClipboardFormat(opc::kFormatDataTime);
  return id;
}

}  // namespace

void RegisterOPCClipboardFormats() {
  FormatData();
  FormatDataTime();
  // This id is dropped because the sink below compares only against the two data formats.
  platform::window::RegisterClipboardFormat(opc::kFormatWriteComplete);
}

// ---- sinks ----

HRESULT TgOPCShutdownCallback::ShutdownRequest(com::LPCOLESTR reason) {
  // The sender passed on is the sink itself, not the server. A null reason becomes an empty
  // string.
  Tell(this, Notify, static_cast<com::IUnknown*>(static_cast<opc::IOPCShutdown*>(this)),
       reason ? com::Utf16ToUtf8(reason) : std::string());
  return com::S_OK;
}

HRESULT TgOPCDataCallback::OnDataChange(com::DWORD, opc::OPCHANDLE, HRESULT, HRESULT,
                                        com::DWORD count, opc::OPCHANDLE*, com::VARIANT* values,
                                        com::WORD* qualities, opc::FILETIME* time_stamps,
                                        HRESULT*) {
  // An empty notification leaves the previous Sample in place and tells nobody.
  if (count == 0) return com::S_OK;
  // Sample must be filled before Tell, because the notification carries only the sender and no
  // data.
  TakeFirst(Sample, count, values, qualities, time_stamps);
  Tell(this, Notify, static_cast<com::IUnknown*>(static_cast<opc::IOPCDataCallback*>(this)));
  return com::S_OK;
}

HRESULT TgOPCDataCallback::OnReadComplete(com::DWORD transaction, opc::OPCHANDLE group,
                                          HRESULT master_quality, HRESULT master_error,
                                          com::DWORD count, opc::OPCHANDLE* client_items,
                                          com::VARIANT* values, com::WORD* qualities,
                                          opc::FILETIME* time_stamps, HRESULT* errors) {
  return OnDataChange(transaction, group, master_quality, master_error, count, client_items, values,
                      qualities, time_stamps, errors);
}

void TgOPCAdviseSink::OnDataChange(com::FORMATETC* format, com::STGMEDIUM* medium) {
  if (format == nullptr || medium == nullptr) return;
  const bool with_time = format->cfFormat == FormatDataTime();
  // Any format other than the two data streams is ignored before its memory is touched.
  if (!with_time && format->cfFormat != FormatData()) return;
  const void* bytes = opc::GlobalLock(medium->hGlobal);
  if (bytes == nullptr) return;
  opc::Da10Header header;
  std::vector<opc::Da10Item> items;
  // The reader bounds every count, offset and length by the block and skips what does
  // not fit.
  const bool read =
      opc::ReadDa10Block({static_cast<const uint8_t*>(bytes), opc::GlobalSize(medium->hGlobal)},
                         with_time, &header, &items);
  // Unlocking comes before the early return and before any notification, so neither a bad block
  // nor a slow receiver leaves the memory locked.
  opc::GlobalUnlock(medium->hGlobal);
  // A failed status in the header discards the whole block, including items that were read.
  if (!read || com::Failed(header.status)) return;
  // Sample and ClientHandle are reused for each item, so a receiver must take what it needs during
  // its own call; the next item overwrites both.
  for (const opc::Da10Item& item : items) {
    Sample.time_stamp = with_time ? OPCTimeStamp(item.time) : 0;
    ClientHandle = item.client;
    // Keeps only the bits of the quality mask, whereas TakeFirst stores the quality word whole.
    Sample.quality = item.quality & opc::OPC_QUALITY_MASK;
    Sample.value = FromOleVariant(item.value);
    Tell(this, Notify, static_cast<com::IUnknown*>(static_cast<com::IAdviseSink*>(this)));
  }
}

// ---- values ----

pf::Variant FromOleVariant(const com::VARIANT& source) {
  com::Variant v;
  // VariantCopyInd also follows a by-reference variant to its target, so the switch needs cases
  // for plain values only.
  if (com::Failed(com::VariantCopyInd(&v, &source))) return {};
  switch (v.vt) {
    case com::VT_NULL:
      return pf::Variant::Null();
    case com::VT_BOOL:
      // COM's true is -1, so the test is for nonzero and not for 1.
      return pf::Variant(v.boolVal != 0);
    case com::VT_I1:
      return pf::Variant::OfInteger(pf::varShortInt, v.cVal);
    case com::VT_I2:
      return pf::Variant::OfInteger(pf::varSmallint, v.iVal);
    case com::VT_I4:
    case com::VT_INT:
      return pf::Variant(v.lVal);
    case com::VT_UI1:
      return pf::Variant::OfInteger(pf::varByte, v.bVal);
    case com::VT_UI2:
      return pf::Variant::OfInteger(pf::varWord, v.uiVal);
    case com::VT_UI4:
    case com::VT_UINT:
      return pf::Variant::OfInteger(pf::varLongWord, v.ulVal);
    case com::VT_I8:
    case com::VT_UI8:
      return pf::Variant(static_cast<int64_t>(v.llVal));
    case com::VT_R4:
      return pf::Variant(v.fltVal);
    case com::VT_R8:
      return pf::Variant(v.dblVal);
    case com::VT_DATE:
      return pf::Variant::OfDate(v.date);
    case com::VT_CY:
      // Both sides hold currency as an integer count of ten-thousandths, so it is copied without
      // rounding: 1.5 is 15000.
      return pf::Variant::OfCurrency(pf::TCurrency{v.cyVal.int64});
    case com::VT_BSTR:
      return pf::Variant(com::BstrToUtf8(v.bstrVal));
    default:
      // Arrays end here too, because their type carries an extra flag that matches no case above.
      return {};
  }
}

com::Variant ToOleVariant(const pf::Variant& value) {
  com::Variant v;
  switch (value.Type()) {
    case pf::varNull:
      v.vt = com::VT_NULL;
      break;
    case pf::varBoolean:
      return com::Variant::Bool(value.AsBoolean());
    case pf::varSmallint:
    case pf::varInteger:
    case pf::varShortInt:
    case pf::varByte:
    case pf::varWord:
      // The five smaller integer kinds all go out as 32 bits; every value of theirs fits, and a
      // double holds it exactly.
      return com::Variant::Int(static_cast<int32_t>(value.AsDouble()));
    case pf::varLongWord:
      // Values above 2147483647 do not fit the signed 32-bit case, so this kind keeps an unsigned
      // type of its own.
      v.vt = com::VT_UI4;
      v.ulVal = static_cast<uint32_t>(value.AsDouble());
      break;
    case pf::varInt64:
      v.vt = com::VT_I8;
      // Goes through text because a double is exact only up to 2^53: 9007199254740993 would arrive
      // as 9007199254740992.
      v.llVal = std::stoll(pf::VarToStr(value));
      break;
    case pf::varSingle:
      return com::Variant::Float(static_cast<float>(value.AsDouble()));
    case pf::varDouble:
      return com::Variant::Double(value.AsDouble());
    case pf::varCurrency:
      v.vt = com::VT_CY;
      v.cyVal.int64 = pf::TCurrency::FromDouble(value.AsDouble()).value;
      break;
    case pf::varDate:
      v.vt = com::VT_DATE;
      v.date = value.AsDouble();
      break;
    case pf::varString:
      return com::Variant::Text(pf::VarToStr(value));
    default:
      break;
  }
  return v;
}

pf::TDateTime OPCTimeStamp(const opc::FILETIME& time) {
  // A zero file time would otherwise convert to a date in the year 1601.
  if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0) return 0;
  double local = 0;
  if (!opc::FileTimeToLocalDateTime(time, &local)) return pf::Now();
  return local;
}

// ---- calls ----

HRESULT OPCAddGroup(opc::IOPCServer* server, const std::string& name, bool active,
                    opc::OPCHANDLE* server_group, com::ComPtr<opc::IOPCItemMgt>* group,
                    uint32_t update_rate) {
  if (server == nullptr) return com::E_FAIL;
  // Kept in a local so that the pointer passed to AddGroup stays valid during the call. An empty
  // name is sent as a null pointer.
  const std::u16string wide = com::Utf8ToUtf16(name);
  // The server may grant a different update rate; it is received here but not passed to the
  // caller.
  com::DWORD revised = 0;
  com::ComPtr<opc::IOPCItemMgt> made;
  const HRESULT hr =
      server->AddGroup(name.empty() ? nullptr : wide.c_str(), active ? 1 : 0, update_rate, 0,
                       nullptr, nullptr, 0, server_group, &revised, opc::IOPCItemMgt::kIid,
                       reinterpret_cast<com::IUnknown**>(made.Put()));
  if (com::Failed(hr)) return hr;
  // By this point the server may already have written server_group, while group is still
  // unchanged.
  if (!made) return com::E_FAIL;
  *group = std::move(made);
  return hr;
}

HRESULT OPCAddItem(opc::IOPCItemMgt* group, const std::string& item_id,
                   opc::OPCHANDLE client_handle, com::VARTYPE* canonical_type,
                   opc::OPCHANDLE* server_item, com::VARTYPE requested_type) {
  if (group == nullptr) return com::E_FAIL;
  // The definition takes pointers to writable text, so these strings are not const and must
  // outlive AddItems.
  std::u16string id = com::Utf8ToUtf16(item_id);
  std::u16string path;
  opc::OPCITEMDEF def;
  def.szAccessPath = path.data();
  def.szItemID = id.data();
  def.bActive = 1;
  def.hClient = client_handle;
  def.vtRequestedDataType = requested_type;
  TaskArray<opc::OPCITEMRESULT> results;
  TaskArray<HRESULT> errors;
  HRESULT hr = group->AddItems(1, &def, &results.p, &errors.p);
  if (com::Succeeded(hr)) {
    // Both arrays are needed below: one holds the item's own error, the other its handles.
    if (errors.p == nullptr || results.p == nullptr) return com::E_FAIL;
    // The call can succeed as a whole while the item fails, so the item's error replaces the
    // overall result. The two outputs are written only if that is a success too.
    hr = errors.p[0];
    if (com::Succeeded(hr)) {
      *server_item = results.p[0].hServer;
      *canonical_type = results.p[0].vtCanonicalDataType;
    }
    // The blob is a separate allocation that freeing the result array would not release, so it
    // goes first, whether or not the item was accepted.
    com::CoTaskMemFree(results.p[0].pBlob);
  }
  return hr;
}

HRESULT OPCRemoveItem(opc::IOPCItemMgt* group, opc::OPCHANDLE server_item) {
  if (group == nullptr) return com::E_FAIL;
  TaskArray<HRESULT> errors;
  HRESULT hr = group->RemoveItems(1, &server_item, &errors.p);
  // A success without an error array says nothing about the item and counts as a failure.
  if (com::Succeeded(hr)) hr = errors.p ? errors.p[0] : com::E_FAIL;
  return hr;
}

HRESULT OPCAdviseDataCallback(com::IUnknown* group, opc::IOPCDataCallback* sink,
                              com::DWORD* cookie) {
  return Advise(group, opc::IOPCDataCallback::kIid, sink, cookie);
}

HRESULT OPCUnadviseDataCallback(com::IUnknown* group, com::DWORD cookie) {
  return Unadvise(group, opc::IOPCDataCallback::kIid, cookie);
}

// Shutdown requests are connected on the server object, while data callbacks are connected on a
// group.
HRESULT OPCAdviseShutdown(com::IUnknown* server, opc::IOPCShutdown* sink, com::DWORD* cookie) {
  return Advise(server, opc::IOPCShutdown::kIid, sink, cookie);
}

HRESULT OPCUnadviseShutdown(com::IUnknown* server, com::DWORD cookie) {
  return Unadvise(server, opc::IOPCShutdown::kIid, cookie);
}

HRESULT OPCAdviseDataObject(com::IUnknown* group, com::IAdviseSink* sink, com::DWORD* connection) {
  auto data = com::QueryAs<com::IDataObject>(group);
  if (!data) return com::E_FAIL;
  com::FORMATETC format;
  // Only the stream with time stamps is requested here, although TgOPCAdviseSink accepts both
  // kinds.
  format.cfFormat = static_cast<com::CLIPFORMAT>(FormatDataTime());
  // The content view and index -1 are the format's defaults.
  format.tymed = com::TYMED_HGLOBAL;
  return data->DAdvise(&format, opc::ADVF_PRIMEFIRST, sink, connection);
}

HRESULT OPCUnadviseDataObject(com::IUnknown* group, com::DWORD connection) {
  auto data = com::QueryAs<com::IDataObject>(group);
  if (!data) return com::E_FAIL;
  return data->DUnadvise(connection);
}

HRESULT OPCWriteItem(com::IUnknown* group, opc::OPCHANDLE server_item, const pf::Variant& value) {
  auto io = com::QueryAs<opc::IOPCSyncIO>(group);
  if (!io) return com::E_FAIL;
  // A kind that ToOleVariant has no case for is written as a default-constructed variant, not
  // refused here.
  com::Variant ole = ToOleVariant(value);
  TaskArray<HRESULT> errors;
  HRESULT hr = io->Write(1, &server_item, &ole, &errors.p);
  if (com::Succeeded(hr)) hr = errors.p ? errors.p[0] : com::E_FAIL;
  return hr;
}

// ---- finding servers ----

com::ComPtr<opc::IOPCServerList> CreateOPCServerList(const std::string& computer) {
  com::ComPtr<opc::IOPCServerList> list;
  const HRESULT hr = opc::CoCreateInstanceEx(opc::CLSID_OpcServerList, computer,
                                             opc::IOPCServerList::kIid, list.PutVoid());
  if (com::Failed(hr)) {
    // Ten characters and the terminator fit. The cast to unsigned makes a failure such as
    // -2147221164 print as 0x80040154.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    throw pf::Exception(std::string("Unable to Create IOPCServerList Object : ") + code);
  }
  // Creation can report success and still deliver no object; there is no code worth adding then.
  if (!list) throw pf::Exception("Unable to Create IOPCServerList Object");
  return list;
}

namespace {

// The first class of the category whose ProgID is exactly prog_id.
bool FindInCategory(opc::IOPCServerList& list, const com::GUID& category,
                    const std::string& prog_id, com::CLSID* clsid) {
  com::ComPtr<opc::IEnumGUID> classes;
  if (com::Failed(list.EnumClassesOfCategories(1, &category, 0, nullptr, classes.Put())) ||
      !classes)
    return false;
  com::GUID id;
  com::ULONG fetched = 0;
  // One class is requested at a time, and anything but a full success ends the search.
  while (classes->Next(1, &id, &fetched) == com::S_OK && fetched == 1) {
    com::LPOLESTR name = nullptr, user_type = nullptr;
    // A class whose details cannot be read is passed over, and the search goes on.
    if (com::Succeeded(list.GetClassDetails(id, &name, &user_type))) {
      const bool same = name != nullptr && com::Utf16ToUtf8(name) == prog_id;
      // Both strings belong to this caller and are freed on each pass, before a match can return.
      com::CoTaskMemFree(name);
      com::CoTaskMemFree(user_type);
      if (same) {
        *clsid = id;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

com::CLSID GetOPCServerClassID(const std::string& computer, const std::string& prog_id,
                               com::ComPtr<opc::IOPCServerList>& server_list) {
  com::CLSID clsid;
  // A class registered locally wins even when computer names another machine, and then no server
  // list is created.
  if (com::Succeeded(opc::CLSIDFromProgID(prog_id, &clsid))) return clsid;
  // The list stays with the caller for later lookups. A list passed in is used as it is, so it
  // must belong to the same computer.
  if (!server_list) server_list = CreateOPCServerList(computer);
  const std::u16string wide = com::Utf8ToUtf16(prog_id);
  if (com::Succeeded(server_list->CLSIDFromProgID(wide.c_str(), &clsid))) return clsid;
  // A server in both categories is found under DA 2.0, which is searched first.
  for (const com::GUID& category : {opc::CATID_OPCDAServer20, opc::CATID_OPCDAServer10})
    if (FindInCategory(*server_list.Get(), category, prog_id, &clsid)) return clsid;
  throw pf::Exception("Unable to convert ProgID to CLSID");
}

}  // namespace brindle
