/*
 * Checks ComBrowserControl against a fake control that logs each automation call as text and fires
 * events through a connection point. The tests compare that log, the buffers a CWebBrowser2 writes
 * to and the calls of the window hooks with what is expected, and run the factory against a real
 * window of the window layer. The creator and the document command are process-wide, so the tests
 * that set them put null back afterwards.
 */
#include "xtras/netpane/browser_control_com.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/window/backend.h"
#include "platform/window/virtual_parent.h"
#include "platform/window/window_system.h"

namespace netpane {
namespace {

namespace com = platform::com;
using com::HRESULT;

// The events' interface id of the fake; the control is found by its connection point,
// whatever the id.
constexpr com::IID kFakeEvents = {0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};

// A stand-in for the web-browser control: records each automation call as text, answers
// the property gets, and fires events through its one connection point.
class FakeBrowser
    : public com::ComObject<FakeBrowser, com::IDispatch, com::IConnectionPointContainer> {
 public:
  FakeBrowser() : point(this, kFakeEvents) {}
  // Lets go of sinks still advised when the fake dies.
  ~FakeBrowser() override { point.UnadviseAll(); }

  HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return com::S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  HRESULT GetIDsOfNames(com::REFIID, com::OLECHAR**, uint32_t, com::LCID, com::DISPID*) override {
    return com::E_NOTIMPL;
  }
  HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD flags, com::DISPPARAMS* params,
                 com::VARIANT* result, com::EXCEPINFO*, uint32_t*) override {
    std::string call = std::to_string(id) + (flags == com::DISPATCH_PROPERTYGET ? " get" : "");
    for (uint32_t i = 0; params != nullptr && i < params->cArgs; ++i) {
      const com::VARIANT& v = params->rgvarg[i];
      call += v.vt == com::VT_BSTR ? " \"" + com::BstrToUtf8(v.bstrVal) + "\""
                                   : " " + std::to_string(v.lVal);
    }
    calls.push_back(call);
    if (result == nullptr) return com::S_OK;
    // The id goes into the text, so a test can tell which property was read.
    if (id == kDispLocationUrl || id == kDispType || id == kDispLocationName) {
      result->vt = com::VT_BSTR;
      result->bstrVal = com::BstrFromUtf8("text " + std::to_string(id));
    } else if (id == kDispBusy) {
      result->vt = com::VT_BOOL;
      result->boolVal = busy ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    } else if (id == kDispDocument && has_document) {
      // The variant carries its own reference, which Exec releases with VariantClear.
      AddRef();
      result->vt = com::VT_DISPATCH;
      result->pdispVal = this;
    }
    return com::S_OK;
  }
  HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** out) override {
    com::IConnectionPoint* points[] = {&point};
    *out = com::MakeConnectionPointEnum(points, 1);
    return *out != nullptr ? com::S_OK : com::E_OUTOFMEMORY;
  }
  HRESULT FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** out) override {
    *out = nullptr;
    // An id other than kFakeEvents finds no point, and Attach then falls back to the enumerator,
    // which lists this one.
    if (!(iid == kFakeEvents)) return com::CONNECT_E_NOCONNECTION;
    point.AddRef();
    *out = &point;
    return com::S_OK;
  }

  com::ConnectionPoint point;
  std::vector<std::string> calls;
  bool busy = false;
  bool has_document = true;
};

// A global because DocumentCommandFn is a plain function pointer and cannot capture; the test
// clears it before use.
std::vector<std::string> commands;
void RecordCommand(com::IDispatch*, uint32_t command, uint32_t option, bool has_input,
                   int32_t input) {
  commands.push_back(std::to_string(command) + " " + std::to_string(option) +
                     (has_input ? " " + std::to_string(input) : ""));
}

// Gives a CWebBrowser2 zeroed buffers to report into. Declare it before the control, so that it is
// destroyed after the control has detached its sink.
struct Window {
  Window() {
    window.SetOutputs(
        BrowserOutputs{&back, &forward, last_event, last_download, last_status, status, title});
  }
  CWebBrowser2 window;
  int32_t back = 0, forward = 0;
  char last_event[kEventTextSize] = {}, last_download[kEventTextSize] = {};
  char title[kEventTextSize] = {};
  char last_status[kStatusTextSize] = {}, status[kStatusTextSize] = {};
};

TEST(ComBrowserControlTest, CallsTheControlByDispatchId) {
  com::ComPtr<FakeBrowser> browser = com::MakeComObject<FakeBrowser>();
  Window w;
  std::vector<std::string> window_calls;
  // The cast picks one of the fake's two interfaces: each brings its own IUnknown, so a direct
  // conversion would be ambiguous.
  auto control = ComBrowserControl::Attach(
      static_cast<com::IDispatch*>(browser.Get()), &w.window,
      {[&](int32_t x, int32_t y, int32_t width, int32_t height) {
         window_calls.push_back("move " + std::to_string(x) + " " + std::to_string(y) + " " +
                                std::to_string(width) + " " + std::to_string(height));
       },
       [&](bool parent) { window_calls.push_back(parent ? "focus parent" : "focus"); },
       [&] { window_calls.push_back("destroy"); }});
  ASSERT_NE(control, nullptr);
  control->Call(kDispGoBack);
  control->Call(kDispRefresh);
  control->Navigate("http://example.com/");
  control->Refresh2(2);
  EXPECT_EQ(control->GetText(kDispLocationUrl), "text 211");
  EXPECT_FALSE(control->Busy());
  browser->busy = true;
  EXPECT_TRUE(control->Busy());
  // Busy is logged twice because each call asks the control again.
  EXPECT_EQ(browser->calls, (std::vector<std::string>{"100", "-550", "104 \"http://example.com/\"",
                                                      "105 2", "211 get", "212 get", "212 get"}));

  commands.clear();
  control->Exec(kCmdPrint, 2, false, 0);  // no command target known yet: nothing
  SetDocumentCommand(RecordCommand);
  control->Exec(kCmdZoom, 2, true, 5);
  // With no document the variant stays empty, so Copy does not reach RecordCommand.
  browser->has_document = false;
  control->Exec(kCmdCopy, 0, false, 0);
  // Null brings back the default that does nothing, for later tests.
  SetDocumentCommand(nullptr);
  // Only the zoom is recorded, as command, option and input; Print came before the recorder was
  // set and Copy had no document.
  EXPECT_EQ(commands, std::vector<std::string>{"19 2 5"});

  control->Move(1, 2, 30, 40);
  control->Focus(true);
  EXPECT_EQ(browser->point.ConnectionCount(), 1u);
  control.reset();
  EXPECT_EQ(browser->point.ConnectionCount(), 0u);
  EXPECT_EQ(window_calls, (std::vector<std::string>{"move 1 2 30 40", "focus parent", "destroy"}));
}

TEST(ComBrowserControlTest, TheControlsEventsReachTheWindow) {
  com::ComPtr<FakeBrowser> browser = com::MakeComObject<FakeBrowser>();
  Window w;
  auto control =
      ComBrowserControl::Attach(static_cast<com::IDispatch*>(browser.Get()), &w.window, {});
  ASSERT_NE(control, nullptr);
  com::VARIANT title;
  title.vt = com::VT_BSTR;
  com::Bstr text("Page");
  title.bstrVal = text.Get();
  browser->point.FireDispatch(kEventTitleChange, &title, 1);
  EXPECT_STREQ(w.title, "Page");
  com::VARIANT state[2];
  state[0].vt = com::VT_I4;
  state[0].lVal = 2;
  state[1].vt = com::VT_BOOL;
  state[1].boolVal = com::VARIANT_TRUE;
  // The command is listed first here, while the sink looks for it in the last slot, so back
  // becomes 1 only if FireDispatch reverses the arguments.
  browser->point.FireDispatch(kEventCommandStateChange, state, 2);
  EXPECT_EQ(w.back, 1);

  // Once the control is let go, its events no longer reach the window.
  control.reset();
  com::Bstr later("Later");
  title.bstrVal = later.Get();
  browser->point.FireDispatch(kEventTitleChange, &title, 1);
  EXPECT_STREQ(w.title, "Page");
}

FakeBrowser* made = nullptr;
uint32_t made_in = 0;
HRESULT MakeFake(const com::CLSID& clsid, uint32_t window, com::IUnknown** out) {
  EXPECT_TRUE(clsid == CLSID_WebBrowser);
  made_in = window;
  // The test's reference keeps made usable after the control is reset, so its count can be checked
  // at the end.
  made = com::MakeComObject<FakeBrowser>().Detach();  // the test's
  made->AddRef();                                     // the caller's
  *out = static_cast<com::IDispatch*>(made);
  return com::S_OK;
}
HRESULT MakeNone(const com::CLSID&, uint32_t, com::IUnknown**) { return com::E_FAIL; }

TEST(ComBrowserControlTest, MakesTheControlInAWindowOfTheParent) {
  const KvxVirtualParent* table = platform::window::GetVirtualParentTable(1);
  ASSERT_NE(table, nullptr);
  const uint64_t parent = table->create(320, 240);
  ASSERT_NE(parent, 0u);
  Window w;
  // Without a creator, or when it fails, no browser is made and no window is left.
  EXPECT_EQ(MakeComBrowserControl(parent, MoaRect{10, 20, 110, 220}, &w.window), nullptr);
  // Without a creator the factory returns before making a window; with MakeNone it has already
  // made one and must destroy it.
  SetBrowserObjectCreator(MakeNone);
  EXPECT_EQ(MakeComBrowserControl(parent, MoaRect{10, 20, 110, 220}, &w.window), nullptr);

  SetBrowserObjectCreator(MakeFake);
  std::unique_ptr<BrowserControl> control =
      MakeComBrowserControl(parent, MoaRect{10, 20, 110, 220}, &w.window);
  // The creator is needed only while the control is made, so the global is cleared before the next
  // assertion can end the test.
  SetBrowserObjectCreator(nullptr);
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(platform::window::IsWindow(made_in));
  platform::window::Rect r;
  ASSERT_TRUE(platform::window::GetClientRect(made_in, &r));
  // Top 10, left 20, bottom 110 and right 220 make the window 200 wide and 100 high.
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 100);
  control->Move(0, 0, 50, 60);
  ASSERT_TRUE(platform::window::GetClientRect(made_in, &r));
  EXPECT_EQ(r.right - r.left, 50);
  control->Call(kDispStop);
  // Move goes to the window and not to the control, so Stop is the one logged call.
  EXPECT_EQ(made->calls, std::vector<std::string>{"106"});
  control.reset();
  // The fake has no IOleObject, so the destroy hook skips Close and still removes the window.
  EXPECT_FALSE(platform::window::IsWindow(made_in));
  // Zero left means automation_, the hook and the factory have given up their references.
  EXPECT_EQ(made->Release(), 0u);
  table->destroy(parent);
}

// Plain offers connection points but no IDispatch, so Attach gives up before asking for its
// container; a null control is refused before any query.
TEST(ComBrowserControlTest, RefusesObjectsWithoutAutomation) {
  class Plain : public com::ComObject<Plain, com::IConnectionPointContainer> {
   public:
    HRESULT EnumConnectionPoints(com::IEnumConnectionPoints**) override { return com::E_NOTIMPL; }
    HRESULT FindConnectionPoint(com::REFIID, com::IConnectionPoint**) override {
      return com::E_NOTIMPL;
    }
  };
  com::ComPtr<Plain> plain = com::MakeComObject<Plain>();
  Window w;
  EXPECT_EQ(ComBrowserControl::Attach(plain.Get(), &w.window, {}), nullptr);
  EXPECT_EQ(ComBrowserControl::Attach(nullptr, &w.window, {}), nullptr);
}

}  // namespace
}  // namespace netpane
