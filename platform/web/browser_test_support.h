// Fakes of a container for tests of the browser control: its site (host-UI answers,
// window.external) and an event sink that writes each event as a line.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/doc_host.h"
#include "platform/com/ole_bases.h"
#include "platform/web/browser_control.h"

namespace platform::web::testing {

using com::BOOL;
using com::ComPtr;
using com::DWORD;
using com::HRESULT;
using com::Variant;
using com::WORD;

// window.external of the site: one property, as a page reads it.
class External final : public com::ComObject<External, com::IDispatch> {
 public:
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return com::E_NOTIMPL;
  }
  HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  HRESULT GetIDsOfNames(com::REFIID, com::OLECHAR** names, uint32_t count, com::LCID,
                        com::DISPID* ids) override {
    HRESULT hr = com::S_OK;
    for (uint32_t i = 0; i < count; ++i) {
      const bool known = com::Utf16ToUtf8(names[i]) == "qukgby";
      ids[i] = known ? 0x3039 : com::DISPID_UNKNOWN;
      if (!known) hr = com::DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, WORD flags, com::DISPPARAMS*,
                 com::VARIANT* result, com::EXCEPINFO*, uint32_t*) override {
    if (id == 0x3039 && (flags & com::DISPATCH_PROPERTYGET) && result) {
      Variant v = Variant::Text("Zvekfk");
      *result = v.Detach();
    }
    return com::S_OK;
  }
};

// The container's site: answers the host-UI questions and counts them.
class Site final : public com::ComObject<Site, com::IOleClientSiteBase, com::IDocHostUIHandler> {
 public:
  DWORD host_flags = com::DOCHOSTUIFLAG_NO3DBORDER | com::DOCHOSTUIFLAG_SCROLL_NO;
  HRESULT menu_answer = com::S_OK;
  int host_info_asked = 0;
  int menus_asked = 0;

  HRESULT ShowContextMenu(DWORD, com::POINT*, IUnknown*, com::IDispatch*) override {
    ++menus_asked;
    return menu_answer;
  }
  HRESULT GetHostInfo(com::DOCHOSTUIINFO* info) override {
    ++host_info_asked;
    info->dwFlags = host_flags;
    return com::S_OK;
  }
  HRESULT ShowUI(DWORD, com::IOleInPlaceActiveObject*, com::IOleCommandTarget*,
                 com::IOleInPlaceFrame*, com::IOleInPlaceUIWindow*) override {
    return com::S_OK;
  }
  HRESULT HideUI() override { return com::S_OK; }
  HRESULT UpdateUI() override { return com::S_OK; }
  HRESULT EnableModeless(BOOL) override { return com::E_NOTIMPL; }
  HRESULT OnDocWindowActivate(BOOL) override { return com::E_NOTIMPL; }
  HRESULT OnFrameWindowActivate(BOOL) override { return com::E_NOTIMPL; }
  HRESULT ResizeBorder(const com::RECT*, com::IOleInPlaceUIWindow*, BOOL) override {
    return com::E_NOTIMPL;
  }
  HRESULT TranslateAccelerator(com::MSG*, const com::GUID*, DWORD) override { return com::S_FALSE; }
  HRESULT GetOptionKeyPath(com::OLECHAR**, DWORD) override { return com::E_NOTIMPL; }
  HRESULT GetDropTarget(com::IDropTarget*, com::IDropTarget**) override { return com::E_NOTIMPL; }
  HRESULT GetExternal(com::IDispatch** external) override {
    *external = external_.Get();
    external_->AddRef();
    return com::S_OK;
  }
  HRESULT TranslateUrl(DWORD, com::OLECHAR*, com::OLECHAR**) override { return com::E_NOTIMPL; }
  HRESULT FilterDataObject(com::IDataObject*, com::IDataObject**) override {
    return com::E_NOTIMPL;
  }

 private:
  ComPtr<External> external_ = com::MakeComObject<External>();
};

// The event sink: writes each event as a line, and cancels what its rules say.
class Sink final : public com::ComObject<Sink, com::IDispatch> {
 public:
  std::vector<std::string> events;
  std::function<bool(const std::string& url)> cancel_navigation = [](const std::string&) {
    return false;
  };
  bool cancel_new_window = false;
  std::vector<com::IDispatch*> navigating_windows;

  HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return com::S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  HRESULT GetIDsOfNames(com::REFIID, com::OLECHAR**, uint32_t, com::LCID, com::DISPID*) override {
    return com::E_NOTIMPL;
  }
  HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, WORD, com::DISPPARAMS* params,
                 com::VARIANT*, com::EXCEPINFO*, uint32_t*) override {
    // Arguments arrive last first.
    auto arg = [&](uint32_t i) -> com::VARIANT& { return params->rgvarg[params->cArgs - 1 - i]; };
    auto text = [&](uint32_t i) { return com::BstrToUtf8(arg(i).bstrVal); };
    switch (id) {
      case kEventBeforeNavigate2: {
        const std::string url = text(1);
        events.push_back("BeforeNavigate2 " + url);
        navigating_windows.push_back(arg(0).pdispVal);
        if (cancel_navigation(url)) *arg(6).pboolVal = com::VARIANT_TRUE;
        break;
      }
      case kEventDownloadBegin:
        events.push_back("DownloadBegin");
        break;
      case kEventDownloadComplete:
        events.push_back("DownloadComplete");
        break;
      case kEventNavigateComplete2:
        events.push_back("NavigateComplete2 " + text(1));
        break;
      case kEventDocumentComplete:
        events.push_back("DocumentComplete " + text(1));
        break;
      case kEventTitleChange:
        events.push_back("TitleChange " + text(0));
        break;
      case kEventStatusTextChange:
        events.push_back("StatusTextChange " + text(0));
        break;
      case kEventCommandStateChange:
        events.push_back("CommandStateChange " + std::to_string(arg(0).lVal) + " " +
                         (arg(1).boolVal ? "true" : "false"));
        break;
      case kEventNewWindow2:
        events.push_back("NewWindow2");
        if (cancel_new_window) *arg(1).pboolVal = com::VARIANT_TRUE;
        break;
      default:
        events.push_back("event " + std::to_string(id));
    }
    return com::S_OK;
  }
  bool Saw(const std::string& line) const {
    return std::find(events.begin(), events.end(), line) != events.end();
  }
  std::vector<std::string> Take() { return std::exchange(events, {}); }
};

}  // namespace platform::web::testing
