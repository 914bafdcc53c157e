// Fakes of a container for tests of the browser control: its site (host-UI answers,
// window.external) and an event sink that writes each event as a line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/doc_host.h"
#include "platform/com/ole_bases.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/net/testing/queue_pump.h"
#include "platform/settings/registry.h"
#include "platform/web/browser_control.h"
#include "platform/web/browser_engine.h"
#include "platform/window/backend.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"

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
  // Each name is looked up by itself, so one unknown name fails the whole call but the known ones
  // still get their id. For the known name followed by another, ids becomes {0x3039,
  // DISPID_UNKNOWN} and the result is DISP_E_UNKNOWNNAME. The match is exact, case included.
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
    // flags is a bit mask, so a caller that combines a method call with a property read is
    // answered too. Without a result to fill, nothing is written.
    if (id == 0x3039 && (flags & com::DISPATCH_PROPERTYGET) && result) {
      // Detach gives the text up to the caller's VARIANT; v must not still own it when it goes out
      // of scope.
      Variant v = Variant::Text("Zvekfk");
      *result = v.Detach();
    }
    return com::S_OK;
  }
};

// The container's site: answers the host-UI questions and counts them.
class Site final : public com::ComObject<Site, com::IOleClientSiteBase, com::IDocHostUIHandler> {
 public:
  // Copied out each time GetHostInfo is called, so a test that wants other flags sets them before
  // the control asks.
  DWORD host_flags = com::DOCHOSTUIFLAG_NO3DBORDER | com::DOCHOSTUIFLAG_SCROLL_NO;
  // S_OK tells the browser to show no menu of its own; a test sets a failure such as E_NOTIMPL to
  // see the other answer passed on.
  HRESULT menu_answer = com::S_OK;
  int host_info_asked = 0;
  int menus_asked = 0;

  HRESULT ShowContextMenu(DWORD, com::POINT*, IUnknown*, com::IDispatch*) override {
    ++menus_asked;
    return menu_answer;
  }
  // Writes dwFlags and leaves the other fields of info as the caller set them.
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
    // The pointer handed out carries its own reference, which the caller releases; external_ keeps
    // the site's. Without this call the caller's release would take away the site's reference.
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
  // In order of arrival. Settle looks at the last line, Saw searches them all and Take empties the
  // list.
  std::vector<std::string> events;
  // Asked with the URL of each BeforeNavigate2; the default lets every navigation go on.
  std::function<bool(const std::string& url)> cancel_navigation = [](const std::string&) {
    return false;
  };
  bool cancel_new_window = false;
  // Borrowed pointers: no reference is taken, so an entry can be compared with a browser but does
  // not keep it alive. Take leaves this list as it is.
  std::vector<com::IDispatch*> navigating_windows;

  HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return com::S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  HRESULT GetIDsOfNames(com::REFIID, com::OLECHAR**, uint32_t, com::LCID, com::DISPID*) override {
    return com::E_NOTIMPL;
  }
  // Writes one line for each event and answers through the by-reference arguments, not through the
  // result, which is S_OK even when a navigation or window is cancelled.
  HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, WORD, com::DISPPARAMS* params,
                 com::VARIANT*, com::EXCEPINFO*, uint32_t*) override {
    // Arguments arrive last first.
    auto arg = [&](uint32_t i) -> com::VARIANT& { return params->rgvarg[params->cArgs - 1 - i]; };
    // For an argument that holds a BSTR. With seven arguments, arg(1) is rgvarg[5] and arg(6) is
    // rgvarg[0]; the index is not checked, so an event must carry as many arguments as its case
    // reads.
    auto text = [&](uint32_t i) { return com::BstrToUtf8(arg(i).bstrVal); };
    switch (id) {
      case kEventBeforeNavigate2: {
        const std::string url = text(1);
        // Recorded before the rule is asked, so a cancelled navigation leaves its line too.
        events.push_back("BeforeNavigate2 " + url);
        navigating_windows.push_back(arg(0).pdispVal);
        // Written only to cancel; otherwise the flag keeps the value the control passed in.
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
        // The command's number and its new state, such as "CommandStateChange 1 true".
        events.push_back("CommandStateChange " + std::to_string(arg(0).lVal) + " " +
                         (arg(1).boolVal ? "true" : "false"));
        break;
      case kEventNewWindow2:
        events.push_back("NewWindow2");
        // The flag is the second argument here; the first is not looked at.
        if (cancel_new_window) *arg(1).pboolVal = com::VARIANT_TRUE;
        break;
      default:
        // An event without a case still leaves a line with its number, so a test that compares
        // whole records notices it.
        events.push_back("event " + std::to_string(id));
    }
    return com::S_OK;
  }
  // Compares whole lines: "DownloadBegin" can match, but "BeforeNavigate2" without its URL cannot.
  bool Saw(const std::string& line) const {
    return std::find(events.begin(), events.end(), line) != events.end();
  }
  // Leaves events empty, so the next check sees only what came afterwards.
  std::vector<std::string> Take() { return std::exchange(events, {}); }
};

using net::testing::LoopbackServer;
using net::testing::PumpUntil;

// A container of controls on the simulated browser, with pages from a loopback server and
// the settings in memory.
class BrowserFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    // The last argument replaces a value the environment already has. It is set here, before a
    // test can make a control.
    setenv("KVX_BROWSER", "sim", 1);
    // The earlier registry is kept so that TearDown can put it back.
    previous_registry_ = settings::SetRegistry(&registry_);
    // Make creates the control by its class id, so the class must be registered first.
    RegisterBrowserControl();
    ClearSimulatedRecord();
  }
  // The order matters: controls are closed and released first, then their loads are drained, and
  // only then do the window and the settings they were using go away.
  void TearDown() override {
    for (ComPtr<com::IOleObject>& object : objects_) object->Close(com::OLECLOSE_NOSAVE);
    objects_.clear();
    // Aborted loads end when their notices are dispatched, which joins their workers.
    EXPECT_TRUE(PumpUntil([] { return SimulatedLoadsInFlight() == 0; }));
    if (parent_) window::DestroyWindow(parent_);
    // registry_ dies with the fixture, so the global setting must stop pointing at it here.
    settings::SetRegistry(previous_registry_);
    unsetenv("KVX_BROWSER");
  }

  // A control activated in place (in parent_ when with_view), its events going to sink.
  ComPtr<com::IDispatch> Make(ComPtr<Sink>* sink, bool with_view = false) {
    ComPtr<com::IOleObject> object;
    EXPECT_EQ(com::CoCreateInstance(kClsidWebBrowser, nullptr, com::IOleObject::kIid,
                                    object.PutVoid()),
              com::S_OK);
    // EXPECT_EQ does not stop the function, so a failed creation has to leave before object is
    // used.
    if (!object) return {};
    // The site comes before the activation, so that the control has someone to ask for host
    // information when it opens.
    EXPECT_EQ(object->SetClientSite(site_.Get()), com::S_OK);
    // Width 160 and height 120, which fits in the 200 by 150 parent window; the view test counts
    // on this size.
    com::RECT rect{0, 0, 160, 120};
    // Made when first needed, then shared by later controls of the same test.
    if (with_view && !parent_) parent_ = window::CreateTopLevelWindow(0, 0, 200, 150, "stage");
    EXPECT_EQ(object->DoVerb(com::OLEIVERB_INPLACEACTIVATE, nullptr, site_.Get(), 0,
                             with_view ? parent_ : 0, &rect),
              com::S_OK);
    *sink = com::MakeComObject<Sink>();
    // The sink is connected after the activation, so its record holds nothing that was raised
    // before this point.
    ComPtr<com::IConnectionPointContainer> points = object.As<com::IConnectionPointContainer>();
    ComPtr<com::IConnectionPoint> point;
    EXPECT_EQ(points->FindConnectionPoint(kIidBrowserEvents, point.Put()), com::S_OK);
    DWORD cookie = 0;
    // The cookie is not kept: the fixture never disconnects a sink itself.
    EXPECT_EQ(point->Advise(static_cast<com::IDispatch*>(sink->Get()), &cookie), com::S_OK);
    // Kept so that TearDown can close the control even when the test has dropped its own pointer.
    objects_.push_back(object);
    return object.As<com::IDispatch>();
  }

  // A control showing the page /a.html (titled "A"), its sink's record emptied.
  ComPtr<com::IDispatch> MakeOnPage(ComPtr<Sink>* sink) {
    // The page must be on the server before the navigation below asks for it.
    ServeHtml("/a.html", "A");
    ComPtr<com::IDispatch> browser = Make(sink);
    // Stops at the first failure, so a null browser is never called. The caller gets an empty
    // pointer and must check for it.
    if (!browser || Navigate(browser.Get(), server_.Url("/a.html")) != com::S_OK ||
        !Settle(*sink->Get())) {
      return {};
    }
    (*sink)->Take();
    return browser;
  }

  // Passes the URL as the only argument. The result is that of the call; use Settle to wait for
  // the load.
  static HRESULT Navigate(com::IDispatch* browser, const std::string& url) {
    Variant arg = Variant::Text(url);
    return com::DispatchCall(browser, kDispidNavigate, &arg, 1, nullptr);
  }
  static HRESULT Call(com::IDispatch* browser, com::DISPID id) {
    return com::DispatchCall(browser, id, nullptr, 0, nullptr);
  }
  static std::string Text(com::IDispatch* browser, com::DISPID id) {
    Variant v;
    // A failed read gives a text of its own, so it cannot pass for an empty property.
    if (com::DispatchGet(browser, id, &v) != com::S_OK) return "<error>";
    return com::VariantToDisplayText(v);
  }
  // Pumps until the sink's last event is the end of a navigation.
  static bool Settle(Sink& sink) {
    // Any of three last lines counts as the end: the status "Done", an empty status (hence the
    // trailing space) or DownloadComplete. An ending with another event after it no longer counts.
    // False when the pump gives up first.
    return PumpUntil([&] {
      return !sink.events.empty() && (sink.events.back() == "StatusTextChange Done" ||
                                      sink.events.back() == "StatusTextChange " ||
                                      sink.events.back() == "DownloadComplete");
    });
  }
  // The title goes into the markup unescaped, so it should hold no characters special to HTML.
  void ServeHtml(const std::string& path, const std::string& title) {
    LoopbackServer::Response r =
        LoopbackServer::Body("<html><head><title>" + title + "</title></head><body>x</body></html>");
    r.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
    server_.Serve(path, r);
  }

  LoopbackServer server_;
  settings::MemoryRegistry registry_;
  settings::Registry* previous_registry_ = nullptr;
  // One site for all controls of a test, so its counters add up over them.
  ComPtr<Site> site_ = com::MakeComObject<Site>();
  std::vector<ComPtr<com::IOleObject>> objects_;
  // 0 until Make is first called with with_view.
  window::WindowId parent_ = 0;
};

}  // namespace platform::web::testing
