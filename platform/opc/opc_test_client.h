// A small OPC client for the tests: connects to a server the way the desktop program's
// items do (shutdown sink, one group, items, the DA 2.0 callback or else the DA 1.0
// stream) and records everything the server sends.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/opc/da10_stream.h"
#include "platform/opc/opc.h"
#include "platform/opc/opc_bases.h"
#include "platform/window/messages.h"

namespace platform::opc::testing {

// Turns both kinds of data callbacks into the same Received records, so a test can check values
// without caring which path brought them. RecordingSink appends under its mutex, while TestClient
// holds one such sink and hands it to each advise it makes. Attach has to come first, as the other
// calls use the group it obtains. AddItem then yields the server handle that Write and Remove
// take, and Subscribe starts the data.
struct Received {
  OPCHANDLE client = 0;
  std::string value;  // FormatLogValue-like text: VariantToDisplayText
  WORD quality = 0;
  uint64_t time = 0;
};

class RecordingSink final
    : public com::ComObject<RecordingSink, DataCallbackBase, AdviseSinkBase, IOPCShutdown> {
 public:
  // The group handle, the overall quality and error and the per-item errors are not recorded. A
  // call with a count of 0 adds no data but still counts as a notification.
  HRESULT OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE* clients,
                       VARIANT* values, WORD* qualities, FILETIME* times, HRESULT*) override {
    std::lock_guard lock(mutex);
    for (DWORD i = 0; i < count; ++i)
      data.push_back({clients[i], com::VariantToDisplayText(values[i]), qualities[i],
                      FileTimeToU64(times[i])});
    ++notifications;
    return com::S_OK;
  }
  void OnDataChange(com::FORMATETC* format, com::STGMEDIUM* medium) override {
    const bool with_time =
        format->cfFormat == window::RegisterClipboardFormat(kFormatDataTime);
    // A block in neither format is ignored and moves no counter.
    if (!with_time && format->cfFormat != window::RegisterClipboardFormat(kFormatData)) return;
    const void* bytes = GlobalLock(medium->hGlobal);
    if (!bytes) return;
    Da10Header header;
    std::vector<Da10Item> items;
    ReadDa10Block({static_cast<const uint8_t*>(bytes), GlobalSize(medium->hGlobal)}, with_time,
                  &header, &items);
    GlobalUnlock(medium->hGlobal);
    // Taken only once the block is parsed and unlocked, so readers wait just for the appending.
    std::lock_guard lock(mutex);
    for (const Da10Item& item : items)
      data.push_back({item.client, com::VariantToDisplayText(item.value), item.quality,
                      FileTimeToU64(item.time)});
    ++notifications;
    ++streamed;
  }
  HRESULT ShutdownRequest(LPCOLESTR reason) override {
    std::lock_guard lock(mutex);
    // A null reason is kept as an empty string, so the size of `shutdowns` still counts the
    // requests.
    shutdowns.push_back(com::Utf16ToUtf8(reason ? reason : u""));
    return com::S_OK;
  }

  // Hands out a copy made under the lock, so a test can walk it while callbacks go on appending.
  std::vector<Received> Data() {
    std::lock_guard lock(mutex);
    return data;
  }
  size_t Count() {
    std::lock_guard lock(mutex);
    return data.size();
  }

  std::mutex mutex;
  std::vector<Received> data;
  std::vector<std::string> shutdowns;
  int notifications = 0;
  // DA 1.0 blocks count here and in `notifications`: 3 notifications with 1 streamed means 2 came
  // through the DA 2.0 callback.
  int streamed = 0;
};

class TestClient {
 public:
  com::ComPtr<RecordingSink> sink = com::MakeComObject<RecordingSink>();
  com::ComPtr<IOPCServer> server;
  com::ComPtr<IOPCItemMgt> group;
  OPCHANDLE server_group = 0;
  DWORD shutdown_cookie = 0;
  DWORD callback_cookie = 0;
  DWORD stream_connection = 0;

  HRESULT Attach(com::ComPtr<IOPCServer> s, DWORD rate_ms) {
    server = std::move(s);
    // The result is dropped: a server without a shutdown point can still be attached to, and the
    // cookie then stays 0.
    Advise(server.Get(), IOPCShutdown::kIid, &shutdown_cookie);
    DWORD revised = 0;
    return server->AddGroup(nullptr, 1, rate_ms, 7, nullptr, nullptr, 0, &server_group,
                            &revised, IOPCItemMgt::kIid,
                            reinterpret_cast<IUnknown**>(group.Put()));
  }
  // The per-item result; *handle the server's handle.
  HRESULT AddItem(const char* name, OPCHANDLE client, OPCHANDLE* handle) {
    // Must outlive the AddItems call, as szItemID points into its buffer.
    std::u16string id = com::Utf8ToUtf16(name);
    OPCITEMDEF def;
    def.szItemID = id.data();
    def.hClient = client;
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    HRESULT hr = group->AddItems(1, &def, &results, &errors);
    // S_FALSE counts as success here, so an unknown name answered with S_FALSE and
    // OPC_E_UNKNOWNITEMID in errors[0] returns the latter.
    if (com::Succeeded(hr)) {
      hr = errors[0];
      *handle = results[0].hServer;
    }
    com::CoTaskMemFree(results);
    com::CoTaskMemFree(errors);
    return hr;
  }
  // DA 2.0 when the group has it, else the DA 1.0 stream with time stamps.
  HRESULT Subscribe() {
    HRESULT hr = Advise(group.Get(), IOPCDataCallback::kIid, &callback_cookie);
    // The cookie decides, not the result: it stays 0 when the group offers no such connection
    // point, and the stream is tried.
    if (callback_cookie) return hr;
    auto data = group.As<com::IDataObject>();
    if (!data) return com::E_NOINTERFACE;
    com::FORMATETC format;
    format.cfFormat =
        static_cast<com::CLIPFORMAT>(window::RegisterClipboardFormat(kFormatDataTime));
    format.tymed = com::TYMED_HGLOBAL;
    return data->DAdvise(&format, ADVF_PRIMEFIRST, sink.Get(), &stream_connection);
  }
  HRESULT Write(OPCHANDLE handle, com::Variant value) {
    auto io = group.As<IOPCSyncIO>();
    if (!io) return com::E_NOINTERFACE;
    HRESULT* errors = nullptr;
    HRESULT hr = io->Write(1, &handle, &value, &errors);
    if (com::Succeeded(hr)) hr = errors[0];
    com::CoTaskMemFree(errors);
    return hr;
  }
  HRESULT Remove(OPCHANDLE handle) {
    HRESULT* errors = nullptr;
    HRESULT hr = group->RemoveItems(1, &handle, &errors);
    if (com::Succeeded(hr)) hr = errors[0];
    com::CoTaskMemFree(errors);
    return hr;
  }

 private:
  HRESULT Advise(IUnknown* on, const IID& iid, DWORD* cookie) {
    auto container = com::QueryAs<com::IConnectionPointContainer>(on);
    if (!container) return com::E_NOINTERFACE;
    com::ComPtr<com::IConnectionPoint> point;
    HRESULT hr = container->FindConnectionPoint(iid, point.Put());
    if (com::Failed(hr)) return hr;
    // The sink inherits IUnknown along several bases, so the cast names one of them to avoid an
    // ambiguous conversion.
    return point->Advise(static_cast<IOPCDataCallback*>(sink.Get()), cookie);
  }
};

}  // namespace platform::opc::testing
