/*
 * Drives one CKorvexP control from its container's side and checks what comes out at the other
 * end. Fakes for the site, browser, bind host, frame and event sink write down what the control
 * asks of them, and a recording player writes down the calls an engine would get. The first half
 * calls the control's interfaces directly. The window tests activate it in a virtual parent and
 * work through messages, where a sent message has acted on return but a posted one acts only once
 * the queue is pumped. Recorded calls are compared as whole lists, so an extra call or a changed
 * order fails too.
 */
#include "player/host/korvex_control.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/png_io.h"
#include "platform/base/log.h"
#include "platform/com/memory.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/media/media_control.h"
#include "platform/media/media_test_files.h"
#include "platform/media/simulated_backend.h"
#include "platform/net/url.h"
#include "platform/window/backend.h"
#include "platform/window/cursors.h"
#include "platform/window/lend_protocol.h"
#include "platform/window/lender.h"
#include "platform/window/menus.h"
#include "platform/window/virtual_parent.h"
#include "player/host/engine_wire.h"
#include "player/host/java_viewer.h"
#include "player/host/recording_proxy.h"
#include "player/host/settings.h"
#include "player/host/shown_pixels.h"
#include "player/host/window_viewer.h"

namespace plenar {
namespace {

using namespace platform::com;

// --- Fakes of the container ------------------------------------------------------------

struct Navigation {
  std::string url;
  // Stays -1 when the flags argument was absent or not a VT_I4. A recorded 0 therefore proves that
  // the control passed a real zero.
  int32_t flags = -1;
  std::string target;
  std::vector<uint8_t> post;
};

// The IDispatch part answers E_NOTIMPL throughout, so the control has to reach the browser through
// Navigate and put_StatusText themselves, not by name or dispatch id.
class FakeBrowser final : public ComObject<FakeBrowser, IWebBrowserAppBase> {
 public:
  std::vector<Navigation> navigations;
  std::vector<std::string> status;
  // What Navigate answers. The call is recorded whatever this holds, so a test can make the
  // browser refuse and still see the attempt.
  HRESULT navigate_result = S_OK;

  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    return E_NOTIMPL;
  }
  // Each optional argument is read only when its variant has the type expected here. With another
  // type the field keeps its default, and the test that compares it fails.
  HRESULT Navigate(BSTR url, VARIANT* flags, VARIANT* target, VARIANT* post, VARIANT*) override {
    Navigation n;
    n.url = url ? BstrToUtf8(url) : "<null>";
    if (flags && flags->vt == VT_I4) n.flags = flags->lVal;
    if (target && target->vt == VT_BSTR) n.target = BstrToUtf8(target->bstrVal);
    if (post && post->vt == (VT_ARRAY | VT_UI1)) {
      void* data = nullptr;
      // The array's data may be touched only between this call and SafeArrayUnaccessData. The
      // elements are single bytes, so the element count of the one dimension is also the length of
      // the posted body.
      SafeArrayAccessData(post->parray, &data);
      const auto* bytes = static_cast<const uint8_t*>(data);
      n.post.assign(bytes, bytes + post->parray->rgsabound[0].cElements);
      SafeArrayUnaccessData(post->parray);
    }
    navigations.push_back(n);
    return navigate_result;
  }
  HRESULT put_StatusText(BSTR text) override {
    status.push_back(BstrToUtf8(text));
    return S_OK;
  }
};

// Answers only its display name, which is where the control reads the resolved URL from.
class FakeMoniker final : public ComObject<FakeMoniker, IMonikerBase> {
 public:
  explicit FakeMoniker(std::u16string name) : name_(std::move(name)) {}
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, OLECHAR** name) override {
    // One unit more than the name, for the terminating null: a name of 3 characters takes 4 units.
    // The block is task memory because by COM's rule the caller frees a display name.
    const size_t bytes = (name_.size() + 1) * sizeof(OLECHAR);
    *name = static_cast<OLECHAR*>(CoTaskMemAlloc(bytes));
    std::copy(name_.c_str(), name_.c_str() + name_.size() + 1, *name);
    return S_OK;
  }

 private:
  std::u16string name_;
};

// Resolves against its page ("http://page/dir/" unless told), as a URL parser does; a name
// starting with "bad" has no moniker.
class FakeBindHost final : public ComObject<FakeBindHost, IBindHostBase> {
 public:
  std::string page = "http://page/dir/";
  HRESULT CreateMoniker(OLECHAR* name, IBindCtx* context, IMoniker** out, DWORD) override {
    // A null bind context is refused, so the control has to create one before it asks for a
    // moniker.
    if (!context) return E_INVALIDARG;
    const std::u16string text(name);
    // Fails without writing to the out pointer, which lets the tests follow a name that the page
    // cannot resolve.
    if (text.starts_with(u"bad")) return MK_E_SYNTAX;
    *out =
        MakeComObject<FakeMoniker>(Utf8ToUtf16(platform::net::ResolveUrl(page, Utf16ToUtf8(text))))
            .Detach();
    return S_OK;
  }
};

// The second place for status text, used by the control when its site offers no browser.
class FakeFrame final : public ComObject<FakeFrame, IOleInPlaceFrameBase> {
 public:
  std::vector<std::string> status;
  HRESULT SetStatusText(const OLECHAR* text) override {
    status.push_back(Utf16ToUtf8(text ? text : u""));
    return S_OK;
  }
};

// A container whose three services can be left out one by one: a null pointer here makes the site
// answer as one that does not have that service. Tests use this to walk the control through its
// fallbacks.
class FakeSite final
    : public ComObject<FakeSite, IOleClientSiteBase, IServiceProviderBase, IOleInPlaceSiteBase> {
 public:
  ComPtr<FakeBrowser> browser;
  ComPtr<FakeBindHost> bind_host;
  ComPtr<FakeFrame> frame;

  // The out pointer is cleared first, as COM asks of a call that may fail. The caller's interface
  // id is handed on to the fake, so the control may ask for whichever interface the fake supports.
  HRESULT QueryService(REFGUID service, REFIID iid, void** out) override {
    *out = nullptr;
    if (service == SID_SWebBrowserApp && browser) return browser->QueryInterface(iid, out);
    if (service == SID_IBindHost && bind_host) return bind_host->QueryInterface(iid, out);
    return E_NOINTERFACE;
  }
  HRESULT GetWindowContext(IOleInPlaceFrame** out_frame, IOleInPlaceUIWindow** document, RECT*,
                           RECT*, OLEINPLACEFRAMEINFO* info) override {
    *document = nullptr;
    // The frame is handed out only to a caller that filled in the size field of the info block
    // beforehand. Without that the call fails and the status text has no frame to go to.
    if (!frame || info->cb != 20) return E_FAIL;
    return frame.CopyTo(reinterpret_cast<FakeFrame**>(out_frame));
  }
};

// Turns each event into one line, the dispatch id followed by its arguments as text: event 4 with
// the string hello becomes "4 hello". Comparing the lines checks ids, arguments and order at once.
class FakeSink final : public ComObject<FakeSink, IDispatch> {
 public:
  std::vector<std::string> calls;
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    std::string line = std::to_string(id);
    // An event has to be fired as a method call. With other flags the line gets a suffix that no
    // expected list contains.
    if (flags != DISPATCH_METHOD) line += " not a method";
    for (uint32_t i = 0; i < params->cArgs; ++i)
      line += " " + VariantToDisplayText(params->rgvarg[i]);
    calls.push_back(line);
    return S_OK;
  }
};

// A control with a recording player once opened; `player` stays valid until it closes.
struct ControlFixture : ::testing::Test {
  ControlFixture() {
    // The raw pointer is taken before the proxy is handed over, since the control owns it from
    // then on. A later open replaces the pointer with the new player's.
    control->SetPlayerFactory([this] {
      auto proxy = std::make_unique<CRecordingProxy>();
      player = proxy.get();
      ++opened;
      return proxy;
    });
    // Takes the place of starting a program: the argument list is recorded and success reported,
    // so no test using this fixture starts a browser.
    control->SetLauncher([this](const std::vector<std::string>& argv) {
      launched.push_back(argv);
      return true;
    });
  }
  // Opens a player on one embedded byte and forgets what the opening itself recorded.
  void Open() {
    GiveEmbeddedBytes(*control.Get(), 1);
    control->OpenObject(nullptr);
    ASSERT_EQ(control->GetState(), ControlState::kRunning);
    // The embedded byte has served its purpose once the player runs. With it gone, a later
    // reopening has only SRC to go by, which the LoadKorvex tests rely on.
    control->SetData(0, nullptr);
    player->calls.clear();
  }
  // Each call builds a new site and puts it in place of the one before. Keep the returned pointer
  // when the test has to look at what the fakes recorded.
  ComPtr<FakeSite> AttachSite(bool browser, bool bind_host, bool frame) {
    auto site = MakeComObject<FakeSite>();
    if (browser) site->browser = MakeComObject<FakeBrowser>();
    if (bind_host) site->bind_host = MakeComObject<FakeBindHost>();
    if (frame) site->frame = MakeComObject<FakeFrame>();
    control->SetClientSite(site.Get());
    return site;
  }
  // Going through IKorvexP says which of the control's interfaces supplies the IDispatch, so the
  // ids tried are those of its automation interface.
  IDispatch* Dispatch() { return static_cast<IKorvexP*>(control.Get()); }

  // Declared before the control, and so destroyed after it: a control that closes its player while
  // being destroyed still finds these settings and not the machine's own.
  ScopedMemorySettings settings;
  ComPtr<CKorvexP> control = MakeComObject<CKorvexP>();
  // Borrowed from the control. It is null until the first open and must not be followed after a
  // close.
  CRecordingProxy* player = nullptr;
  // Counts the players the factory made, so a reopening shows as a step of one even though the
  // state is running before and after.
  int opened = 0;
  std::vector<std::vector<std::string>> launched;
};

// --- Automation ------------------------------------------------------------------------

TEST_F(ControlFixture, DispatchIdsAreTheContract) {
  // Callers may bind to the numbers and not the names, so an id must not change once given out.
  // The gaps after 18 and 23 are part of that. Some names are spelled here in another case on
  // purpose, since the lookup has to ignore case.
  const std::pair<const char*, DISPID> kIds[] = {
      {"SRC", 1},
      {"initrotx", 2},
      {"INITROTY", 3},
      {"INITROTZ", 4},
      {"AXIS", 5},
      {"SPEED", 6},
      {"BGCOLOR", 7},
      {"RESIZE", 8},
      {"TARGET", 9},
      {"LINK", 10},
      {"Version", 11},
      {"ViewFinished", 12},
      {"AntiAliasing", 13},
      {"DisableHW", 14},
      {"FrameSkip", 15},
      {"AntiAliasingDelay", 16},
      {"Frame", 17},
      {"LastMessage", 18},
      {"TriggerEvent", 20},
      {"LoadKorvex", 21},
      {"GetActionStatus", 22},
      {"TriggerAction", 23},
      {"pbcolor", 31},
      {"DisablePB", 32},
      {"PostSnapshotPNG", 33},
  };
  for (const auto& [name, id] : kIds) {
    SCOPED_TRACE(name);
    DISPID found = 0;
    EXPECT_EQ(DispatchIdOf(Dispatch(), name, &found), S_OK);
    EXPECT_EQ(found, id);
  }
  DISPID none = 0;
  // A name outside the table has to fail, not fall back to some default id.
  EXPECT_EQ(DispatchIdOf(Dispatch(), "Play", &none), DISP_E_UNKNOWNNAME);
}

TEST_F(ControlFixture, PropertiesThroughDispatch) {
  // A new control is clean, and the first put through dispatch marks it dirty.
  EXPECT_EQ(control->IsDirty(), S_FALSE);
  ASSERT_EQ(DispatchPut(Dispatch(), kDispSpeed, Variant::Text("30")), S_OK);
  EXPECT_EQ(control->IsDirty(), S_OK);
  Variant v;
  ASSERT_EQ(DispatchGet(Dispatch(), kDispSpeed, &v), S_OK);
  EXPECT_EQ(v.vt, VT_R4);
  EXPECT_EQ(v.fltVal, 30.0f);
  // Speed is stored with its sign turned: the text "30" is converted to a number and kept as -30,
  // and the getter turns it back to 30. Code that reads Properties() directly sees the stored
  // sign.
  EXPECT_EQ(control->Properties().speed, -30.0f);

  // Values out of range are refused by the put: 3 is one past the 2 that another test sets with
  // success, and a delay may not be negative. Version has no put at all, hence the different
  // error.
  EXPECT_EQ(DispatchPut(Dispatch(), kDispAntiAliasing, Variant::Int(3)), E_INVALIDARG);
  EXPECT_EQ(DispatchPut(Dispatch(), kDispAntiAliasingDelay, Variant::Double(-1)), E_INVALIDARG);
  EXPECT_EQ(DispatchPut(Dispatch(), kDispVersion, Variant::Text("6")), DISP_E_MEMBERNOTFOUND);
  ASSERT_EQ(DispatchGet(Dispatch(), kDispVersion, &v), S_OK);
  EXPECT_EQ(VariantToDisplayText(v), "5.3.0.228");

  // A BSTR property keeps null apart from empty.
  ASSERT_EQ(DispatchGet(Dispatch(), kDispSrc, &v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(v.bstrVal, nullptr);
  ASSERT_EQ(DispatchPut(Dispatch(), kDispSrc, Variant::Text("")), S_OK);
  ASSERT_EQ(DispatchGet(Dispatch(), kDispSrc, &v), S_OK);
  EXPECT_NE(v.bstrVal, nullptr);

  // Only the low 24 bits count. The text reads as 0x1FF8000, and dropping the leading 1 leaves
  // 0xFF8000.
  ASSERT_EQ(DispatchPut(Dispatch(), kDispBgColor, Variant::Text("1FF8000")), S_OK);
  EXPECT_EQ(control->Properties().background_colour, 0xFF8000u);
  EXPECT_EQ(DispatchPut(Dispatch(), kDispFrameSkip, Variant::Text("false")), S_OK);
  EXPECT_EQ(control->Properties().frame_skip, VARIANT_FALSE);

  // A null out pointer is reported as an error even though no player is open at this point.
  EXPECT_EQ(control->get_SRC(nullptr), E_POINTER);
  EXPECT_EQ(control->get_Frame(nullptr), E_POINTER);
  EXPECT_EQ(control->TriggerEvent(nullptr, nullptr), E_POINTER);
}

TEST_F(ControlFixture, MethodsReachOnlyARunningPlayer) {
  const Bstr name("Boom");
  // Both results start with values the calls must not leave standing, so each check proves that
  // the method wrote its answer and did not merely return S_OK.
  VARIANT_BOOL had = VARIANT_TRUE;
  int32_t status = 5;
  EXPECT_EQ(control->TriggerEvent(name.Get(), &had), S_OK);
  EXPECT_EQ(had, VARIANT_FALSE);
  EXPECT_EQ(control->GetActionStatus(name.Get(), &status), S_OK);
  EXPECT_EQ(status, -1);
  // With no player the methods still succeed and answer in the negative: false for a trigger or a
  // snapshot, -1 for a status. A script on the page therefore sees no error before the scene is
  // open.
  EXPECT_EQ(control->PostSnapshotPNG(Bstr("http://h/p").Get(), Bstr("_self").Get(), &had), S_OK);
  EXPECT_EQ(had, VARIANT_FALSE);

  Open();
  player->frame_count = 42;
  // Through IDispatch the retval is the result: whether the object has the event, set or
  // clear; an unknown name is triggered all the same but answers false.
  const Variant args[] = {Variant::Text("Boom")};
  for (const auto& [action_status, known] : {std::pair{1, true}, {0, true}, {-1, false}}) {
    SCOPED_TRACE(action_status);
    player->action_status = action_status;
    player->calls.clear();
    Variant result;
    ASSERT_EQ(DispatchCall(Dispatch(), kDispTriggerEvent, args, 1, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, known ? VARIANT_TRUE : VARIANT_FALSE);
    // Set to the opposite of the expected answer, so a result that was never written is caught in
    // all three rounds.
    had = known ? VARIANT_FALSE : VARIANT_TRUE;
    EXPECT_EQ(control->TriggerAction(name.Get(), nullptr, &had), S_OK);
    EXPECT_EQ(had, known ? VARIANT_TRUE : VARIANT_FALSE);
    // Both triggers go to the player first and only then ask for the status, from which the
    // boolean is made: 1 and 0 mean the object has the event, -1 that it does not. The absent
    // second argument is passed on as null.
    EXPECT_EQ(player->calls, (std::vector<std::string>{"TriggerEvent Boom", "GetActionStatus Boom",
                                                       "TriggerAction Boom <null>",
                                                       "GetActionStatus Boom"}));
  }
  player->calls.clear();
  Variant result;
  ASSERT_EQ(DispatchCall(Dispatch(), kDispGetActionStatus, args, 1, &result), S_OK);
  // The status is still the -1 set by the last round of the loop.
  EXPECT_EQ(result.lVal, -1);
  int32_t frame = 0;
  EXPECT_EQ(control->get_Frame(&frame), S_OK);
  EXPECT_EQ(frame, 42);
  // The refinement settings reach a running player at once.
  EXPECT_EQ(control->put_AntiAliasing(2), S_OK);
  EXPECT_EQ(control->put_AntiAliasingDelay(250), S_OK);
  EXPECT_EQ(control->put_RESIZE(3), S_OK);
  // Reading the frame and setting RESIZE leave no entry: the first is not recorded, and the second
  // does not call the running player.
  const std::vector<std::string> expected = {"GetActionStatus Boom", "SetAntiAliasing 2",
                                             "SetAntiAliasingDelay 250.000000"};
  EXPECT_EQ(player->calls, expected);
}

TEST_F(ControlFixture, PostSnapshotResolvesThroughTheSiteOrTakesTheUrlAsGiven) {
  Open();
  VARIANT_BOOL queued = VARIANT_FALSE;
  // No site is attached yet, so there is nothing to resolve against and the relative name goes to
  // the player unchanged.
  EXPECT_EQ(control->PostSnapshotPNG(Bstr("up.cgi").Get(), Bstr("_self").Get(), &queued), S_OK);
  EXPECT_EQ(queued, VARIANT_TRUE);
  AttachSite(false, true, false);
  EXPECT_EQ(control->PostSnapshotPNG(Bstr("up.cgi").Get(), Bstr("_self").Get(), &queued), S_OK);
  // The player's refusal comes back as a false result and not as an error code, so the caller has
  // to look at the boolean.
  player->snapshot_answer = false;  // one already pending
  EXPECT_EQ(control->PostSnapshotPNG(Bstr("up.cgi").Get(), Bstr("_self").Get(), &queued), S_OK);
  EXPECT_EQ(queued, VARIANT_FALSE);
  EXPECT_EQ(control->PostSnapshotPNG(Bstr("up.cgi").Get(), nullptr, &queued), S_OK);
  // Four calls but three entries: the last one had a null target, which succeeds without reaching
  // the player. The refused third call is listed, because the refusal was the player's own.
  const std::vector<std::string> expected = {"PostSnapshotPng up.cgi _self",
                                             "PostSnapshotPng http://page/dir/up.cgi _self",
                                             "PostSnapshotPng http://page/dir/up.cgi _self"};
  EXPECT_EQ(player->calls, expected);
}

TEST_F(ControlFixture, LoadKorvexReopensWithTheFileUrl) {
  Open();
  // Without a site a relative name cannot become a URL. The call has to fail before anything is
  // closed, so the running player is neither replaced nor called.
  EXPECT_EQ(control->LoadKorvex(Bstr("models/car.kvx").Get()), E_INVALIDARG);
  EXPECT_EQ(opened, 1);  // nothing changed
  EXPECT_TRUE(player->calls.empty());
  // An absolute path becomes a file URL with its special characters escaped. The space turns into
  // %20 and the # into %23, since a bare # would start a fragment and cut the file name short.
  EXPECT_EQ(control->LoadKorvex(Bstr("/srv/my models/car#2.kvx").Get()), S_OK);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(control->Properties().src, u"file:///srv/my%20models/car%232.kvx");
  EXPECT_EQ(control->LoadKorvex(Bstr("http://h/a.kvx").Get()), S_OK);
  EXPECT_EQ(control->Properties().src, u"http://h/a.kvx");
}

// A page's relative names resolve against the page, as its SRC does; one the page cannot
// resolve fails as before and changes nothing.
TEST_F(ControlFixture, LoadKorvexResolvesRelativeNamesAgainstThePage) {
  Open();
  AttachSite(false, true, false);
  // The rows build on each other, as one control runs them in order. The second row fails, so it
  // expects the source that the first one left.
  const struct {
    const char* name;
    HRESULT hr;
    const char16_t* src;
  } cases[] = {
      {"models/car.kvx", S_OK, u"http://page/dir/models/car.kvx"},
      {"bad.kvx", E_INVALIDARG, u"http://page/dir/models/car.kvx"},
      {"http://h/a.kvx", S_OK, u"http://h/a.kvx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(control->LoadKorvex(Bstr(c.name).Get()), c.hr) << c.name;
    EXPECT_EQ(control->Properties().src, c.src) << c.name;
  }
}

// A name without a scheme is the page's before it is a path: on an http page "/x" is the
// server's file (never a local one), "//host/x" another server's; on a file page an
// absolute path is the same file either way and loads as the path it is.
TEST_F(ControlFixture, LoadKorvexReadsNamesAsThePageBeforeAsPaths) {
  Open();
  // Each row gives the page, the name and the source expected afterwards. Against /page/p.html the
  // name "../x.kvx" first loses p.html and then the directory page, which leaves /x.kvx. In the
  // file page's row with the space and the # both have to come out escaped, which shows that the
  // name was taken as a path and not as URL text.
  const struct {
    const char* page;
    const char* name;
    const char16_t* src;
  } cases[] = {
      {"http://127.0.0.1:8080/page/p.html", "/page/x.kvx", u"http://127.0.0.1:8080/page/x.kvx"},
      {"http://127.0.0.1:8080/page/p.html", "//127.0.0.1:9090/page/x.kvx",
       u"http://127.0.0.1:9090/page/x.kvx"},
      {"http://127.0.0.1:8080/page/p.html", "x.kvx", u"http://127.0.0.1:8080/page/x.kvx"},
      {"http://127.0.0.1:8080/page/p.html", "../x.kvx", u"http://127.0.0.1:8080/x.kvx"},
      {"http://127.0.0.1:8080/page/p.html", "/srv/models/car.kvx",
       u"http://127.0.0.1:8080/srv/models/car.kvx"},
      {"file:///pages/p.html", "x.kvx", u"file:///pages/x.kvx"},
      {"file:///pages/p.html", "../x.kvx", u"file:///x.kvx"},
      {"file:///pages/p.html", "/srv/my models/car#2.kvx", u"file:///srv/my%20models/car%232.kvx"},
      {"file:///pages/p.html", "http://h/a.kvx", u"http://h/a.kvx"},
  };
  for (const auto& c : cases) {
    // A new site for each row, with the page set before LoadKorvex asks the bind host to resolve
    // against it.
    AttachSite(false, true, false)->bind_host->page = c.page;
    EXPECT_EQ(control->LoadKorvex(Bstr(c.name).Get()), S_OK) << c.page << " " << c.name;
    EXPECT_EQ(control->Properties().src, c.src) << c.page << " " << c.name;
  }
}

TEST_F(ControlFixture, EmbeddedDataTakesTaskMemory) {
  // The block has to come from CoTaskMemAlloc because SetData takes it over. The test must not
  // free it, whether the call succeeds or fails.
  auto* block = static_cast<uint8_t*>(CoTaskMemAlloc(4));
  std::copy_n("KVXF", 4, block);
  ASSERT_EQ(control->SetData(4, block), S_OK);
  int32_t size = 0;
  EXPECT_EQ(control->GetSize(&size), S_OK);
  EXPECT_EQ(size, 4);
  // Handing over embedded data does not count as an edit, unlike the property puts.
  EXPECT_EQ(control->IsDirty(), S_FALSE);
  // A block shorter than claimed is refused (and freed), and the old data is gone.
  EXPECT_EQ(control->SetData(1 << 20, CoTaskMemAlloc(8)), E_INVALIDARG);
  EXPECT_EQ(control->GetSize(&size), S_OK);
  EXPECT_EQ(size, 0);
  // No bytes and no block is a valid way to clear the data, and the fixture's Open depends on it.
  EXPECT_EQ(control->SetData(0, nullptr), S_OK);
}

// --- Persistence -----------------------------------------------------------------------

TEST_F(ControlFixture, StreamSaveAndLoad) {
  auto* block = static_cast<uint8_t*>(CoTaskMemAlloc(3));
  std::copy_n("abc", 3, block);
  control->SetData(3, block);
  control->put_BGCOLOR(Bstr("FF8000").Get());
  control->put_SPEED(12);
  control->SetExtent(640, 480);
  ComPtr<IStream> stream = ComPtr<IStream>::Adopt(CreateMemoryStream());
  // The second argument asks for the dirty flag to be cleared, which the next check confirms.
  ASSERT_EQ(control->Save(stream.Get(), 1), S_OK);
  EXPECT_EQ(control->IsDirty(), S_FALSE);
  const std::vector<uint8_t> bytes = MemoryStreamBytes(stream.Get());
  // The stream starts with the object's length as four little-endian bytes, then the object
  // itself. Four zero bytes follow, then 0x80, 2, 0, 0, which is 0x280 or 640, the width given to
  // SetExtent. Streams already saved depend on this order.
  const std::vector<uint8_t> prefix = {3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0x80, 2, 0, 0};
  ASSERT_GE(bytes.size(), prefix.size());
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), bytes.begin()));
  uint64_t size_max = 0;
  EXPECT_EQ(control->GetSizeMax(&size_max), S_OK);
  // The size announced is the exact size written, not merely an upper bound.
  EXPECT_EQ(size_max, bytes.size());

  auto copy = MakeComObject<CKorvexP>();
  // Set on the copy so that loading has something to undo. The stream holds no link, and the old
  // one must not survive the load.
  copy->put_LINK(Bstr("x").Get());
  ComPtr<IStream> reread = ComPtr<IStream>::Adopt(CreateMemoryStream(bytes.data(), bytes.size()));
  ASSERT_EQ(copy->Load(reread.Get()), S_OK);
  EXPECT_EQ(copy->IsDirty(), S_FALSE);
  EXPECT_EQ(copy->EmbeddedData(), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(copy->Properties().background_colour, 0xFF8000u);
  // The stored, negated form comes back as it was. Running it through the property's put a second
  // time would turn the sign again.
  EXPECT_EQ(copy->Properties().speed, -12.0f);
  EXPECT_FALSE(copy->Properties().link.has_value());

  // A claimed object far larger than the stream is refused before anything is allocated.
  std::vector<uint8_t> lying = bytes;
  // Changes the top byte of the little-endian length, so the claimed size goes from 3 to
  // 0x0F000003, over 250 million bytes, while the stream stays as short as before.
  lying[3] = 0x0F;
  ComPtr<IStream> bad = ComPtr<IStream>::Adopt(CreateMemoryStream(lying.data(), lying.size()));
  EXPECT_TRUE(Failed(copy->Load(bad.Get())));
  // The abc from the earlier load is gone as well: a failed load leaves no object behind, neither
  // the old one nor part of a new one.
  EXPECT_TRUE(copy->EmbeddedData().empty());
}

TEST_F(ControlFixture, PropertyBagSkipsWhatDoesNotConvert) {
  auto bag = MakeComObject<MemoryPropertyBag>();
  // The names are put in the bag in mixed case and still have to be found by the control.
  bag->SetText("src", "models/car.kvx");
  bag->SetText("BgColor", "FF8000");
  bag->SetText("SPEED", "30");
  bag->SetText("AntiAliasing", "high");     // not a number: skipped
  bag->SetText("AntiAliasingDelay", "-5");  // refused by the put: skipped
  bag->SetText("DisablePB", "TRUE");
  bag->SetText("INITROTX", "12.5");
  bag->SetText("Unknown", "1");
  bag->SetText("_CX", "640");
  // Set before the load so that the skipped value can be told from a reset one: the text "high"
  // does not convert, and the 1 has to stay.
  control->put_AntiAliasing(1);
  ASSERT_EQ(control->Load(bag.Get(), nullptr), S_OK);
  const CKorvexProperties& p = control->Properties();
  EXPECT_EQ(p.src, u"models/car.kvx");
  EXPECT_EQ(p.background_colour, 0xFF8000u);
  EXPECT_EQ(p.speed, -30.0f);
  EXPECT_EQ(p.anti_aliasing, 1);
  // The refused -5 leaves the delay at the 1000 a new control starts with.
  EXPECT_EQ(p.anti_aliasing_delay_ms, 1000.0);
  EXPECT_EQ(p.disable_pb, VARIANT_TRUE);
  EXPECT_EQ(p.init_rot[0], 12.5f);
  EXPECT_EQ(control->IsDirty(), S_FALSE);

  // Saved to a bag and loaded by another control, the values come back.
  auto saved = MakeComObject<MemoryPropertyBag>();
  ASSERT_EQ(control->Save(saved.Get(), 1, 1), S_OK);
  auto other = MakeComObject<CKorvexP>();
  ASSERT_EQ(other->Load(saved.Get(), nullptr), S_OK);
  EXPECT_EQ(other->Properties().src, u"models/car.kvx");
  // The width came in as the text "_CX" in the first bag, went into the extent and out again on
  // saving, so this checks both directions.
  EXPECT_EQ(other->Extent().cx, 640u);
  EXPECT_EQ(other->Properties().speed, -30.0f);
  EXPECT_EQ(other->Properties().disable_pb, VARIANT_TRUE);
  // A property that was never set is still unset after the round trip, and has not become an empty
  // text.
  EXPECT_FALSE(other->Properties().pbcolor.has_value());
}

TEST_F(ControlFixture, AnswersItsInterfaces) {
  // A container may ask for any of these by id, base interfaces included, since QueryInterface
  // does not derive a base from its child unless the control lists it.
  const IID kIids[] = {IKorvexP::kIid,
                       IEmbeddedObject::kIid,
                       IDispatch::kIid,
                       IOleControl::kIid,
                       IOleObject::kIid,
                       IViewObjectEx::kIid,
                       IViewObject2::kIid,
                       IViewObject::kIid,
                       IOleInPlaceObjectWindowless::kIid,
                       IOleInPlaceObject::kIid,
                       IOleWindow::kIid,
                       IOleInPlaceActiveObject::kIid,
                       IDataObject::kIid,
                       ISpecifyPropertyPages::kIid,
                       IObjectSafety::kIid,
                       IPersistStreamInit::kIid,
                       IPersist::kIid,
                       IPersistStorage::kIid,
                       IPersistPropertyBag::kIid,
                       IConnectionPointContainer::kIid,
                       IProvideClassInfo::kIid,
                       IProvideClassInfo2::kIid};
  for (const IID& iid : kIids) {
    SCOPED_TRACE(FormatGuid(iid));
    // Declared inside the loop, so the reference from each successful query is released before the
    // next one.
    ComPtr<IUnknown> p;
    EXPECT_EQ(control->QueryInterface(iid, p.PutVoid()), S_OK);
  }
  GUID events;
  // A container uses this answer to learn which event interface to connect to, so it has to name
  // the one the connection point is looked up by.
  EXPECT_EQ(control->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
  EXPECT_EQ(events, kIidKorvexPEvents);
  DWORD supported = 0, enabled = 0;
  // The two numbers are the mask of options to change and their new values. Only the lowest bit is
  // switched on, so enabled reads 1 while supported reports both bits, 3.
  EXPECT_EQ(control->SetInterfaceSafetyOptions(IDispatch::kIid, 1, 1), S_OK);
  EXPECT_EQ(control->GetInterfaceSafetyOptions(IDispatch::kIid, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 1u);
}

// --- Events and browser services -------------------------------------------------------

TEST_F(ControlFixture, EventsReachEverySinkInOrder) {
  control->Fire_OnLoadFinished();  // no sink: nothing happens
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(control->FindConnectionPoint(kIidKorvexPEvents, point.Put()), S_OK);
  auto first = MakeComObject<FakeSink>();
  auto second = MakeComObject<FakeSink>();
  DWORD cookie_first = 0, cookie_second = 0;
  ASSERT_EQ(point->Advise(static_cast<IDispatch*>(first.Get()), &cookie_first), S_OK);
  ASSERT_EQ(point->Advise(static_cast<IDispatch*>(second.Get()), &cookie_second), S_OK);
  control->Fire_OnSceneLoaded();
  control->Fire_OnSendMessage(SysAllocString(u"hello"));
  // A null text is still an event. It arrives as a null argument, not as a missing one.
  control->Fire_OnSendMessage(nullptr);
  // Taken off between two events: the first sink keeps its three lines, and only the second gets
  // the "2" of the aborted load.
  point->Unadvise(cookie_first);
  control->Fire_OnLoadAborted();
  EXPECT_EQ(first->calls, (std::vector<std::string>{"3", "4 hello", "4 null"}));
  EXPECT_EQ(second->calls, (std::vector<std::string>{"3", "4 hello", "4 null", "2"}));
}

TEST_F(ControlFixture, NavigationGoesToTheBrowserOrTheDefaultOne) {
  struct Case {
    const char16_t* url;
    bool navigates;
  };
  // A script or data URL must not get through when written with a leading space, in another case
  // or with a tab inside, because URL parsers drop or ignore these. "-no-option" is allowed in a
  // browser, where it is resolved against the page and becomes an ordinary URL.
  const Case kCases[] = {
      {u"next.htm", true},
      {u"javascript:alert(1)", false},
      {u" JavaScript:alert(1)", false},
      {u"java\tscript:alert(1)", false},
      {u"VBScript:msgbox", false},
      {u"data:text/html,<b>x</b>", false},
      {u"-no-option", true},
  };
  auto site = AttachSite(true, true, false);
  for (const Case& c : kCases) control->NavigateBrowser(c.url, u"_blank");
  // Two of the seven get through, next.htm and "-no-option".
  ASSERT_EQ(site->browser->navigations.size(), 2u);
  EXPECT_EQ(site->browser->navigations[0].url, "http://page/dir/next.htm");
  EXPECT_EQ(site->browser->navigations[0].flags, 0);
  EXPECT_EQ(site->browser->navigations[0].target, "_blank");

  // Not in a browser: the default browser is started with the URL as it is; a text that
  // would read as an option is not passed.
  AttachSite(false, false, false);
  for (const Case& c : kCases) control->NavigateBrowser(c.url, u"_blank");
  // Only next.htm is launched. "-no-option" passed the browser route but is held back here, since
  // xdg-open would read a leading dash as an option of its own.
  EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"xdg-open", "next.htm"}}));
  // Having no site at all ends in the same fallback as a site without a browser, and a null target
  // is accepted.
  control->SetClientSite(nullptr);
  control->NavigateBrowser(u"http://h/", nullptr);
  EXPECT_EQ(launched.size(), 2u);
}

TEST(LaunchTest, StartsProgramsWithoutAShell) {
  // The second element is one argument however it looks. A shell would split it at the semicolon,
  // whereas here the program true receives it whole and ignores it.
  EXPECT_TRUE(LaunchDetached({"true", "a b; rm -rf /"}));
  // A program that cannot be started has to be reported to the caller, although the launched
  // process is detached.
  EXPECT_FALSE(LaunchDetached({"/nonexistent/xdg-open", "http://h/"}));
  EXPECT_FALSE(LaunchDetached({}));
}

TEST_F(ControlFixture, StatusTextFindsTheBrowserOrTheFrame) {
  // This site offers both a browser and a frame: the browser gets the text and the frame stays
  // empty, so a text is never shown twice.
  auto with_browser = AttachSite(true, false, true);
  control->SetStatusText(u"Starting Korvex player");
  EXPECT_EQ(with_browser->browser->status, std::vector<std::string>{"Starting Korvex player"});
  EXPECT_TRUE(with_browser->frame->status.empty());
  auto with_frame = AttachSite(false, false, true);
  control->SetStatusText(u"Closing");
  EXPECT_EQ(with_frame->frame->status, std::vector<std::string>{"Closing"});
  AttachSite(false, false, false);
  control->SetStatusText(u"nowhere");  // nothing to show it
}

TEST_F(ControlFixture, ResolvesThroughTheBindHost) {
  // Each way of having no answer gives a null string and not the unresolved name: no site, a site
  // without a bind host, a name with no moniker, and a null name. The caller decides whether to
  // use the name as it is.
  EXPECT_TRUE(control->ResolveUrlThroughSite(u"a.kvx").IsNull());
  AttachSite(true, false, false);
  EXPECT_TRUE(control->ResolveUrlThroughSite(u"a.kvx").IsNull());
  AttachSite(false, true, false);
  EXPECT_EQ(control->ResolveUrlThroughSite(u"a.kvx").Utf8(), "http://page/dir/a.kvx");
  EXPECT_TRUE(control->ResolveUrlThroughSite(u"bad.kvx").IsNull());
  EXPECT_TRUE(control->ResolveUrlThroughSite(nullptr).IsNull());
}

// --- Snapshots -------------------------------------------------------------------------

TEST_F(ControlFixture, PostedNavigationsCarryThePng) {
  // No window yet: nothing can be queued.
  const uint8_t png[] = {0x89, 'P', 'N', 'G'};
  EXPECT_FALSE(control->PostNavigateRequest("http://h/up", "_self", png, 4));

  platform::window::Payload payload;
  // In a navigation payload the first text is the URL, the second the target frame, and the bytes
  // are the body to post.
  payload.first = "http://h/up";
  payload.second = "_self";
  payload.bytes.assign(png, png + 4);
  // The return value tells whether the navigation was carried out: 0 without a browser, for a null
  // payload and when the browser fails, 1 when it went through.
  EXPECT_EQ(control->OnNavigateWithPostData(&payload), 0);  // no browser
  auto site = AttachSite(true, false, false);
  EXPECT_EQ(control->OnNavigateWithPostData(&payload), 1);
  EXPECT_EQ(control->OnNavigateWithPostData(nullptr), 0);
  const std::vector<uint8_t> packet = MakeNavigationPacket({"http://h/two", "frame", {1, 2, 3}});
  EXPECT_EQ(control->OnNavigationPacket(packet), 1);
  // One byte short: the count still says 3 but only 2 bytes follow, so the packet is dropped whole
  // and the browser is not asked.
  EXPECT_EQ(control->OnNavigationPacket({packet.data(), packet.size() - 1}), 0);
  site->browser->navigate_result = E_FAIL;
  EXPECT_EQ(control->OnNavigateWithPostData(&payload), 0);

  // The third entry is the attempt the browser refused. The cut packet and the null payload left
  // none.
  ASSERT_EQ(site->browser->navigations.size(), 3u);
  const Navigation& first = site->browser->navigations[0];
  EXPECT_EQ(first.url, "http://h/up");
  // The sum of three separate bits, 2, 4 and 8. A plain link is navigated with 0 instead.
  EXPECT_EQ(first.flags, 14);  // no history, no cache read or write
  EXPECT_EQ(first.target, "_self");
  EXPECT_EQ(first.post, (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(site->browser->navigations[1].url, "http://h/two");
  EXPECT_EQ(site->browser->navigations[1].target, "frame");
  EXPECT_EQ(site->browser->navigations[1].post, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(ControlFixture, SnapshotRequestsForThePlayer) {
  const CSnapshotRequestFactory requests = control->SnapshotRequests();
  const uint32_t pixels[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  // The second argument is the row length in bytes: two pixels of four bytes each make 8.
  const CFrameImage frame(pixels, 8, 2, 2);
  const std::string path = ::testing::TempDir() + "control_snapshot.png";
  EXPECT_TRUE(requests.file(path.c_str())->Run(frame));
  platform::base::PngImage image;
  std::string error;
  ASSERT_TRUE(platform::base::ReadPng(path, &image, &error)) << error;
  EXPECT_EQ(image.width, 2u);
  std::remove(path.c_str());
  // A missing path or URL gives no request object at all, so the caller has to check for null
  // before running one.
  EXPECT_EQ(requests.file(nullptr), nullptr);
  // Posted only through a window, which the control gets when it is shown.
  EXPECT_FALSE(requests.post("http://h/up", "_self")->Run(frame));
  EXPECT_EQ(requests.post(nullptr, "_self"), nullptr);
}

TEST_F(ControlFixture, ASnapshotPostReachesTheBrowserThroughTheWindow) {
  namespace win = platform::window;
  const win::WindowId window = win::CreateWindow(0, 0, 10, 10);
  // Stands in for the control's own window procedure and forwards just the one message. The
  // payload has to be fetched in here, while that message is the one being handled.
  win::SetWindowProc(window, win::MakeWndProc([this](win::WindowId, uint32_t message, uint64_t,
                                                     int64_t) -> int64_t {
                       return message == kMsgNavigateWithPostData
                                  ? control->OnNavigateWithPostData(win::CurrentPayload())
                                  : 0;
                     }));
  // With a window set, a post request can be queued. This is all that the failing case of the test
  // before lacked.
  control->SetWindow(window);
  auto site = AttachSite(true, false, false);
  const uint32_t pixel = 0xA0B0C0;
  ASSERT_TRUE(
      control->SnapshotRequests().post("http://h/up", "_self")->Run(CFrameImage(&pixel, 4, 1, 1)));
  win::Message message;
  while (win::PeekMessage(&message, window, 0, 0, win::kPmRemove)) win::DispatchMessage(message);
  ASSERT_EQ(site->browser->navigations.size(), 1u);
  const Navigation& posted = site->browser->navigations[0];
  EXPECT_EQ(posted.url, "http://h/up");
  EXPECT_EQ(posted.flags, 14);
  // A PNG begins with a signature of 8 bytes whose second byte is P, so this asks for the
  // signature and something after it.
  ASSERT_GT(posted.post.size(), 8u);
  EXPECT_EQ(posted.post[1], 'P');
  win::DestroyWindow(window);
}

TEST(NavigationPacketTest, ParsesOnlyWholePackets) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  const std::vector<uint8_t> good = MakeNavigationPacket({"u", "t", {9, 8}});
  // A packet is the URL and a null, the target and a null, a count of four little-endian bytes,
  // then that many bytes. Bytes beyond the count are ignored, and running short anywhere is an
  // error. The huge count is 0xFFFFFFFF with one byte left: the comparison must not wrap round, as
  // adding the count to an offset in 32 bits would.
  const Case kCases[] = {
      {"whole", good, true},
      {"trailing bytes",
       [&] {
         auto b = good;
         b.push_back(0);
         return b;
       }(),
       true},
      {"empty", {}, false},
      {"no terminator", {'u', 'r', 'l'}, false},
      {"no target terminator", {'u', 0, 't'}, false},
      {"short count", {'u', 0, 't', 0, 2, 0, 0}, false},
      {"count past the end", {'u', 0, 't', 0, 3, 0, 0, 0, 1, 2}, false},
      {"huge count", {'u', 0, 't', 0, 0xFF, 0xFF, 0xFF, 0xFF, 1}, false},
      {"empty texts", {0, 0, 0, 0, 0, 0}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto parsed = ParseNavigationPacket(c.bytes);
    EXPECT_EQ(parsed.has_value(), c.ok);
  }
  const auto parsed = ParseNavigationPacket(good);
  EXPECT_EQ(parsed->url, "u");
  EXPECT_EQ(parsed->target, "t");
  EXPECT_EQ(parsed->data, (std::vector<uint8_t>{9, 8}));
}

// Keeps the length of the body and not its bytes, which is enough to see whether a sink sent
// something and where to.
class RecordingNavigator : public CHostNavigator {
 public:
  std::vector<std::string> posts;
  bool PostNavigateRequest(const char* url, const char* target, const uint8_t*,
                           size_t size) override {
    posts.push_back(std::string(url) + " " + target + " " + std::to_string(size));
    return true;
  }
};

TEST(SnapshotTest, EncodesRgbPng) {
  std::vector<uint32_t> pixels(100 * 50, 0x00102030);
  // The pixel holds red, green and blue from the high end down, so 0xFFA0B0C0 has to come out as
  // the samples A0, B0, C0 with the FF gone.
  pixels[0] = 0xFFA0B0C0;  // the top byte is dropped
  pixels[100 * 50 - 1] = 0x00010203;
  const CFrameImage frame(pixels.data(), 100 * 4, 100, 50);
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodeSnapshotPng(frame, &png));
  // The header: width 100, height 50, bit depth 8, colour type 2, no interlace.
  ASSERT_GT(png.size(), 33u);
  // The signature takes 8 bytes and the chunk length 4, so the chunk name starts at 12. The name's
  // 4 bytes and the header's 13 end at 29, and a checksum of 4 more makes the 33 asked for above.
  const std::vector<uint8_t> ihdr(png.begin() + 12, png.begin() + 29);
  EXPECT_EQ(ihdr,
            (std::vector<uint8_t>{'I', 'H', 'D', 'R', 0, 0, 0, 100, 0, 0, 0, 50, 8, 2, 0, 0, 0}));
  const std::string path = ::testing::TempDir() + "snapshot_test.png";
  CSnapshotFileSink sink(path);
  ASSERT_TRUE(sink.Send(png.data(), png.size()));
  platform::base::PngImage image;
  std::string error;
  ASSERT_TRUE(platform::base::ReadPng(path, &image, &error)) << error;
  // Three samples a pixel and no alpha: 100 x 50 x 3 is 15000.
  ASSERT_EQ(image.samples.size(), 100u * 50 * 3);
  EXPECT_EQ(image.samples[0], 0xA0);
  EXPECT_EQ(image.samples[1], 0xB0);
  EXPECT_EQ(image.samples[2], 0xC0);
  // The first sample of the second pixel, red of 0x00102030. It shows that pixels follow each
  // other without padding.
  EXPECT_EQ(image.samples[3], 0x10);
  EXPECT_EQ(image.samples[image.samples.size() - 1], 0x03);
  std::remove(path.c_str());

  const CFrameImage empty(nullptr, 0, 0, 0);
  // An image without pixels is refused, and the output is emptied too, so the picture encoded
  // earlier in the same vector cannot be taken for the result.
  EXPECT_FALSE(EncodeSnapshotPng(empty, &png));
  EXPECT_TRUE(png.empty());
}

TEST(SnapshotTest, SinksSendOnlyWhereTheyMay) {
  RecordingNavigator host;
  const uint8_t data[] = {1, 2, 3};
  // The scheme is compared without regard to case, and the URL is passed on as it was written. The
  // bare word "http" below does not count, as it has the name of the scheme but not the rest.
  EXPECT_TRUE(CSnapshotHttpSink(&host, "HTTP://h/up", "_self").Send(data, 3));
  EXPECT_FALSE(CSnapshotHttpSink(&host, "https://h/up", "_self").Send(data, 3));
  EXPECT_FALSE(CSnapshotHttpSink(&host, "file:///tmp/x", "_self").Send(data, 3));
  EXPECT_FALSE(CSnapshotHttpSink(&host, "http", "_self").Send(data, 3));
  EXPECT_EQ(host.posts, std::vector<std::string>{"HTTP://h/up _self 3"});

  // A request to an https URL runs, encodes and sends nothing.
  const uint32_t pixel = 0x123456;
  CSnapshotRequest request(std::make_unique<CSnapshotPngEncoder>(),
                           std::make_unique<CSnapshotHttpSink>(&host, "https://h/up", "_self"));
  EXPECT_FALSE(request.Run(CFrameImage(&pixel, 4, 1, 1)));
  // Still the one post from the first sink: the request fails as a whole when its sink refuses.
  EXPECT_EQ(host.posts.size(), 1u);

  EXPECT_FALSE(CSnapshotFileSink("/nonexistent-dir/x.png").Send(data, 3));
}

// --- The control's window ----------------------------------------------------------------

// A control activated in a virtual parent, opened through the user-mode message, whose
// menus are answered by `menu_answer` and recorded.
struct WindowFixture : ControlFixture {
  // The order matters: the menu responder and the site are in place before the control is
  // activated, since the activation creates the window and may already call on them.
  WindowFixture() {
    // The responder is shared by the process and this one captures the fixture, so the former one
    // is kept and put back in the destructor. Left in place, it would be called on a fixture that
    // is gone.
    previous_menus = platform::window::SetMenuResponder(
        [this](platform::window::WindowId, const platform::window::PopupMenu& menu, int32_t,
               int32_t) {
          menus.push_back(menu);
          // Read when a menu opens, so a test sets its choice just before the click. It is 0 until
          // then.
          return menu_answer;
        });
    site = AttachSite(true, false, false);
    parent = platform::window::GetVirtualParentTable(KVX_VIRTUAL_PARENT_VERSION)->create(64, 48);
    const RECT position{0, 0, 64, 48};
    EXPECT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent, &position),
              S_OK);
    window = control->GetWindow();
  }
  ~WindowFixture() override {
    // The control gives up its window before the parent that holds it is destroyed. The base
    // fixture's control is still alive here, because its members go only after this destructor has
    // run.
    control->InPlaceDeactivate();
    platform::window::GetVirtualParentTable(KVX_VIRTUAL_PARENT_VERSION)->destroy(parent);
    platform::window::SetMenuResponder(previous_menus);
  }
  void OpenInWindow() {
    GiveEmbeddedBytes(*control.Get(), 4);
    // Turns user mode on, which opens the object from the bytes just given. The message is sent
    // and not posted, so the state can be checked on the next line.
    Send(2127);
    ASSERT_EQ(control->GetState(), ControlState::kRunning);
    player->calls.clear();
    site->browser->status.clear();
  }
  // Runs the window procedure at once and returns its answer. Whatever the handler posts in turn
  // waits for Pump.
  int64_t Send(uint32_t message, uint64_t wparam = 0, int64_t lparam = 0) {
    return platform::window::SendMessage(window, message, wparam, lparam);
  }
  void Pump() {
    // A window of 0 takes messages for whichever window they are meant. The loop runs until the
    // queue is empty, so messages posted by a handler are dealt with in the same call.
    platform::window::Message m;
    while (platform::window::PeekMessage(&m, 0, 0, 0, platform::window::kPmRemove))
      platform::window::DispatchMessage(m);
  }
  // Packs a position as mouse messages carry it, y in the high word and x in the low. The mask
  // keeps a negative x out of y's half: -3 becomes 0xFFFD and has to be read back as a signed
  // word.
  static int64_t Point(int x, int y) { return (y << 16) | (x & 0xFFFF); }

  ComPtr<FakeSite> site;
  uint64_t parent = 0;
  platform::window::WindowId window = 0;
  uint32_t menu_answer = 0;
  std::vector<platform::window::PopupMenu> menus;
  platform::window::MenuResponder previous_menus;
};

TEST_F(WindowFixture, OpensInTheWindowAndClosesToTheHatch) {
  EXPECT_NE(window, 0u);
  EXPECT_EQ(control->GetState(), ControlState::kClosed);  // no user mode yet
  Send(2127);
  EXPECT_EQ(control->GetState(), ControlState::kClosed);  // nothing to open
  EXPECT_EQ(site->browser->status, std::vector<std::string>{"Failed to open Korvex object"});
  // The count covers all controls of the process, so it is compared with its earlier value and not
  // with a fixed number.
  const int before = CKorvexP::OpenPlayerCount();
  GiveEmbeddedBytes(*control.Get(), 4);
  Send(2127);
  ASSERT_EQ(control->GetState(), ControlState::kRunning);
  EXPECT_EQ(CKorvexP::OpenPlayerCount(), before + 1);
  // The embedded bytes go to a fresh object loader in one piece, and end it.
  const std::vector<std::string> opened = {"AttachWindow", "SetTimeEnabled true",
                                           "SetAntiAliasingAndDelay 0 1000.000000",
                                           "SetProgressBarColour 16777215",
                                           "SetProgressBarEnabled true", "StartEngine",
                                           "CreateLoader false", "AppendObjectData 4",
                                           "EndObjectData"};
  EXPECT_EQ(player->calls, opened);
  Send(2128);  // user mode off
  EXPECT_EQ(control->GetState(), ControlState::kClosed);
  EXPECT_EQ(CKorvexP::OpenPlayerCount(), before);
  EXPECT_TRUE(control->IsStopDownload());
  // Closed, the window shows white with black diagonals every 8 pixels.
  Pump();
  platform::window::SendMessage(window, platform::window::kWmPaint, 0, 0);
  const std::vector<uint32_t> picture = platform::window::GetPicture(window);
  ASSERT_EQ(picture.size(), 64u * 48u);
  EXPECT_EQ(picture[0], 0x000000u);
  EXPECT_EQ(picture[1], 0xFFFFFFu);
  // Row 8, column 16. Both the sum and the difference of the two are multiples of 8, so the pixel
  // lies on a diagonal.
  EXPECT_EQ(picture[8 * 64 + 16], 0x000000u);
}

// A paint over a running player fills the window with its background colour; the player,
// which draws only what changed since its last frame, then draws the next one whole, or
// the fill would stay wherever the scene is still (all around a resized view's scene).
TEST_F(WindowFixture, APaintOverTheRunningPlayerIsFollowedByAWholeFrame) {
  OpenInWindow();
  Send(platform::window::kWmPaint);
  EXPECT_EQ(player->calls, (std::vector<std::string>{"FillBackground 0", "InvalidateView true"}));
}

TEST_F(WindowFixture, MouseButtonsReachTheEngineAsMasks) {
  OpenInWindow();
  using namespace platform::window;
  struct Case {
    uint32_t message;
    uint64_t wparam;
    std::string call;
  };
  // The engine's masks are 1 for right, 2 for left and 4 for middle, and left with right together
  // counts as middle. A press reports the buttons now down, a release those still held: right and
  // middle give 1 + 4 = 5. The last number of a press is 0 without a key, 2 for Ctrl, 4 for Shift
  // and 3 for both, so it is not a sum of bits.
  const Case cases[] = {
      {kWmLButtonDown, kMkLButton, "OnMouseDown 5 6 2 0"},
      {kWmLButtonDown, kMkLButton | kMkRButton, "OnMouseDown 5 6 4 0"},  // both: middle
      {kWmLButtonDown, kMkLButton | kMkShift | kMkControl, "OnMouseDown 5 6 2 3"},
      {kWmLButtonDown, kMkLButton | kMkShift, "OnMouseDown 5 6 2 4"},
      {kWmMButtonDown, kMkMButton | kMkControl, "OnMouseDown 5 6 4 2"},
      {kWmRButtonDown, kMkRButton | kMkLButton, "OnMouseDown 5 6 4 0"},
      {kWmRButtonDown, kMkRButton, "OnMouseDown 5 6 1 0"},
      {kWmLButtonUp, kMkRButton | kMkMButton, "OnMouseUp 5 6 5"},  // still held
      {kWmMButtonUp, kMkLButton | kMkRButton, "OnMouseUp 5 6 4"},
      {kWmMButtonUp, kMkRButton, "OnMouseUp 5 6 1"},
      {kWmRButtonUp, kMkLButton | kMkMButton, "OnMouseUp 5 6 6"},
      {kWmMouseMove, kMkLButton | kMkRButton, "OnMouseMove 5 6 4 0"},
  };
  for (const Case& c : cases) {
    player->calls.clear();
    EXPECT_EQ(Send(c.message, c.wparam, Point(5, 6)), 0);
    EXPECT_EQ(player->calls, std::vector<std::string>{c.call}) << c.call;
  }
  // Negative coordinates are signed words.
  player->calls.clear();
  Send(kWmMouseMove, 0, Point(-3, -4));
  EXPECT_EQ(player->calls, std::vector<std::string>{"OnMouseMove -3 -4 0 0"});
  // A move to the warp point, where the player puts the captured cursor back, is dropped.
  Send(2151, 20, 30);
  player->calls.clear();
  // Only the exact point is dropped. One pixel to the side, at 21, the move goes through.
  Send(kWmMouseMove, kMkLButton, Point(20, 30));
  Send(kWmMouseMove, kMkLButton, Point(21, 30));
  // Ends the capture, after which a move to the former warp point is an ordinary move again.
  Send(2152);
  Send(kWmMouseMove, kMkLButton, Point(20, 30));
  const std::vector<std::string> moves = {"OnMouseMove 21 30 2 0", "OnMouseMove 20 30 2 0"};
  EXPECT_EQ(player->calls, moves);
}

// The end of a sound the player asked to be told of: the process's media control posts the
// notice to the control's window, which hands it to the player whole, the play serial in
// the high half of lParam included.
TEST_F(WindowFixture, MediaNoticesReachThePlayerWhole) {
  namespace media = platform::media;
  OpenInWindow();
  // Time stands still except where the test moves it on, so the sound ends exactly when it is told
  // to.
  platform::base::ManualClock clock(0);
  media::SetProcessMediaControl(
      std::make_unique<media::MediaControl>(std::make_unique<media::SimulatedBackend>()));
  const std::string wave = media::testing::MakeWaveFile(100);
  ASSERT_EQ(media::MciSendString("open \"" + wave + "\" type waveaudio alias s", nullptr, 0, 0), 0u);
  ASSERT_EQ(media::MciSendString("play s from 0 to 100 notify", nullptr, 0, window), 0u);
  // Brings the clock to the end of the sound. The media control then notices the end in its own
  // Pump and posts the notice, and the fixture's Pump delivers it to the window, so both are
  // needed and in this order.
  clock.Advance(100);
  media::ProcessMediaControl().Pump();
  Pump();
  // A serial past 32 bits, as a long-running page reaches.
  platform::window::PostMessage(window, media::kMciNotifyMessage, media::kNotifyAborted,
                                static_cast<int64_t>(media::NoticeLParam(1, 0x80000002u)));
  Pump();
  // The serial 0x80000002 has its top bit set, so in the high half it makes the whole lParam
  // negative. It is cast to a signed number to match what the player prints, and cutting it to 32
  // bits on the way would lose the serial.
  EXPECT_EQ(player->calls,
            (std::vector<std::string>{
                "OnWindowMessage 953 1 " + std::to_string(media::NoticeLParam(1, 1)),
                "OnWindowMessage 953 4 " +
                    std::to_string(static_cast<int64_t>(media::NoticeLParam(1, 0x80000002u)))}));
  // The media control belongs to the process, so the simulated one is removed before another test
  // can meet it.
  media::SetProcessMediaControl(nullptr);
}

TEST_F(WindowFixture, KeysAndTheirPreTranslation) {
  OpenInWindow();
  using namespace platform::window;
  MSG msg;
  msg.hwnd = window;
  msg.message = kWmKeyDown;
  msg.wParam = 0x25;  // left
  msg.lParam = 1;
  // S_OK means the control has taken the key and has already passed it to the player: 0x25 shows
  // up as "OnKeyDown 37" in the list below.
  EXPECT_EQ(control->TranslateAccelerator(&msg), S_OK);
  // Tab is taken as well, and on release as much as on press.
  msg.wParam = 9;
  msg.message = kWmKeyUp;
  EXPECT_EQ(control->TranslateAccelerator(&msg), S_OK);
  msg.wParam = 'A';
  EXPECT_EQ(control->TranslateAccelerator(&msg), S_FALSE);  // the browser's
  // One past the last arrow key, 0x28, so the range of keys taken has to end there.
  msg.wParam = 0x29;
  EXPECT_EQ(control->TranslateAccelerator(&msg), S_FALSE);
  // Bit 30 of lParam says that the key was already down. Such repeats are not passed on, and
  // neither are Shift and Ctrl by themselves, so of these four messages only B, 66, arrives.
  Send(kWmKeyDown, 'A', 1 << 30);  // auto-repeat
  Send(kWmKeyDown, 16, 1);         // Shift
  Send(kWmKeyUp, 17, 0);           // Ctrl
  Send(kWmKeyDown, 'B', 1);
  const std::vector<std::string> keys = {"OnKeyDown 37", "OnKeyUp 9", "OnKeyDown 66"};
  EXPECT_EQ(player->calls, keys);
  // With the navigation menu loaded keys stay with the control.
  Send(2147);
  player->calls.clear();
  Send(kWmKeyDown, 'C', 1);
  Send(kWmKeyUp, 'C', 0);
  EXPECT_TRUE(player->calls.empty());
}

TEST_F(WindowFixture, TheNavigationMenu) {
  OpenInWindow();
  using namespace platform::window;
  // Without built-in navigation a right click is a mouse press.
  Send(kWmRButtonDown, kMkRButton, Point(5, 6));
  Send(kWmRButtonUp, 0, Point(5, 6));
  EXPECT_TRUE(menus.empty());
  // Loads the built-in navigation menu, after which right clicks and keys stop going to the
  // player.
  Send(2147);
  player->calls.clear();
  player->default_navigation = 2;
  // A right click opens the menu, with Shift too, and sends no press.
  Send(kWmRButtonDown, kMkRButton | kMkShift, Point(5, 6));
  ASSERT_EQ(menus.size(), 1u);
  // Writes a menu as one line: the id, then + if checked and - if grayed. Separators are left out.
  const auto state = [](const PopupMenu& menu) {
    std::string out;
    for (const MenuItem& item : menu.items) {
      if (item.separator) continue;
      out += std::to_string(item.id) + (item.checked ? "+" : "") + (item.grayed ? "-" : "") + " ";
    }
    return out;
  };
  // Default navigation 2 puts the check on 40005, while further down 40007 selects navigation 3.
  // The ids do not run in step with the navigation numbers, so one cannot be worked out from the
  // other by an offset.
  EXPECT_EQ(state(menus[0]), "40014 40005+ 40006 40007 40010 40019 40008 40020 40022 ");
  // The cursor is made visible for the menu, and no OnMouseDown is there: the click that opens the
  // menu is not also a press in the scene.
  EXPECT_EQ(player->calls, std::vector<std::string>{"SelectCursor 1 true"});
  // A failed load grays all but "Get New Version"; a LINK grays the navigation kinds.
  player->load_result = -12;
  Send(kWmContextMenu, 0, Point(5, 6));
  EXPECT_EQ(state(menus[1]),
            "40014- 40005+- 40006- 40007- 40010- 40019- 40008- 40020- 40022 ");
  player->load_result = 0;
  player->player_view.SetString(kViewLinkUrl, "http://h/next.html");
  control->Properties().src = u"http://h/o.kvx";
  Send(kWmContextMenu, 0, Point(5, 6));
  EXPECT_EQ(state(menus[2]), "40014- 40005+- 40006- 40007- 40010 40019 40008 40020 40022 ");
  // A chosen item is carried out, then the default navigation returns; a grayed one
  // cannot be chosen.
  player->calls.clear();
  // The chosen item takes effect in the Pump after the menu, not inside the click's own message.
  menu_answer = 40010;
  Send(kWmContextMenu, 0, Point(5, 6));
  Pump();
  menu_answer = 40007;
  Send(kWmContextMenu, 0, Point(5, 6));
  Pump();
  // The first four calls belong to 40010. The second menu adds only its SelectCursor, because the
  // link grays 40007 and the choice comes to nothing.
  const std::vector<std::string> reset = {"SelectCursor 1 true", "ResetView", "ApplyZoom",
                                          "SetNavigation 0", "SelectCursor 1 true"};
  EXPECT_EQ(player->calls, reset);
  player->calls.clear();
  // Sent directly, a command does not pass through the menu, so 40007 acts here although the link
  // would gray it there.
  Send(kWmCommand, 40007);
  Send(kWmCommand, 40020);
  Send(kWmCommand, 40022);
  Send(kWmCommand, 1234);
  // The default navigation is restored after each of the four commands, even after 1234, which
  // does nothing else.
  const std::vector<std::string> moved = {"SetDefaultNavigation 3", "SetNavigation 0",
                                          "SetNavigation 0", "SetNavigation 0",
                                          "SetNavigation 0"};
  EXPECT_EQ(player->calls, moved);
  // Two of the commands leave the page: 40020 opens the object's own source, and 40022 the upgrade
  // address with the player's version in it.
  ASSERT_EQ(site->browser->navigations.size(), 2u);
  EXPECT_EQ(site->browser->navigations[0].url, "http://h/o.kvx");
  EXPECT_EQ(site->browser->navigations[0].target, "_top");
  EXPECT_NE(site->browser->navigations[1].url.find("/upgrade/index.html?ver=5.3.0.228"),
            std::string::npos);
}

TEST_F(WindowFixture, BilinearTogglesTheSettingAndThePlayersFlag) {
  OpenInWindow();
  Send(2147);
  // Three rounds, because the first starts with no stored value and the other two have to switch
  // off and on again from what was written.
  for (uint8_t expected : {1, 0, 1}) {
    player->calls.clear();
    Send(platform::window::kWmCommand, 40019);
    // The fallback 9 is neither on nor off, so a setting that was never written cannot pass. The
    // flag read from the player starts at 9 for the same reason.
    EXPECT_EQ(ReadSetting(kSettingBilinear, 9), expected);
    uint8_t flag = 9;
    player->player_view.Read(kViewBilinear, 1, &flag);
    EXPECT_EQ(flag, expected);
  }
}

TEST_F(WindowFixture, FirstMoveShowsTheLoadResultOrTheLink) {
  OpenInWindow();
  using platform::window::kWmMouseMove;
  struct Case {
    int32_t load_result;
    bool menu;
    std::vector<std::string> status;
  };
  // The rows run on one player, so the order counts: once a row has loaded the menu, it stays
  // loaded. The link is set from the start but shows only in the last row, when the menu is there
  // and the load result is 0. A result without a text of its own shows nothing before the menu is
  // loaded, and the general error after.
  const Case cases[] = {
      {-14, false, {"Korvex ERROR: Unknown or defect object! Try to upgrade your player!"}},
      {-13, false, {"Korvex ERROR: Object is made for a newer version!"}},
      {-11, false, {"Korvex ERROR: Out of memory!"}},
      {-5, false, {}},
      {0, false, {}},  // no header record
      {-12, true, {"Korvex ERROR: Error loading Korvex Object!"}},
      {0, true, {"http://h/next.html"}},  // the menu stays loaded from here on
  };
  player->player_view.SetString(kViewLinkUrl, "http://h/next.html");
  for (const Case& c : cases) {
    if (c.menu) Send(2147);
    player->load_result = c.load_result;
    site->browser->status.clear();
    // In each round this counts as the first move, since mouse_moved has not been set on the
    // player yet.
    Send(kWmMouseMove, 0, 0);
    EXPECT_EQ(site->browser->status, c.status) << c.load_result;
  }
  // Only the first move after entering the window says it.
  player->mouse_moved = true;
  player->load_result = -14;
  site->browser->status.clear();
  Send(kWmMouseMove, 0, 0);
  EXPECT_TRUE(site->browser->status.empty());
}

TEST_F(WindowFixture, PlayerMessagesFireEventsAndReopen) {
  OpenInWindow();
  auto sink = MakeComObject<FakeSink>();
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(control->FindConnectionPoint(kIidKorvexPEvents, point.Put()), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink.Get(), &cookie), S_OK);
  platform::window::Payload text;
  // Message and status texts travel in the payload's second text, while a navigation uses both.
  text.second = "hello";
  platform::window::PostMessageWithPayload(window, kMsgSendMessage, 0, 0, text);
  platform::window::PostMessage(window, kMsgSceneLoaded, 0, 0);
  platform::window::PostMessage(window, kMsgLoadFinished, 0, 0);
  platform::window::Payload status;
  status.second = "Loading 50%";
  platform::window::PostMessageWithPayload(window, kMsgStatusText, 0, 0, status);
  Pump();
  // The message, the loaded scene and the finished load. The status text was posted too but goes
  // to the browser and is no event.
  EXPECT_EQ(sink->calls.size(), 3u);
  BSTR last = nullptr;
  // The last message is kept after its event has been fired. The getter returns a string that the
  // caller has to free.
  ASSERT_EQ(control->get_LastMessage(&last), S_OK);
  EXPECT_EQ(BstrToUtf8(last), "hello");
  SysFreeString(last);
  EXPECT_EQ(site->browser->status, std::vector<std::string>{"Loading 50%"});
  // Reload opens a fresh player; an abort closes it and reports.
  const int before = opened;
  // From here on the fixture's player pointer refers to the new player, as the old one went with
  // the close.
  Send(kMsgReload);
  EXPECT_EQ(opened, before + 1);
  EXPECT_EQ(control->GetState(), ControlState::kRunning);
  sink->calls.clear();
  Send(kMsgLoadAborted, 1);
  EXPECT_EQ(control->GetState(), ControlState::kClosed);
  EXPECT_EQ(sink->calls.size(), 1u);
  // Stand-ins answer without a dialog.
  EXPECT_EQ(Send(2136, 230), 1);
  EXPECT_EQ(Send(2144, 0, 2001), 1);
  // A copy-data message without a payload is answered like a handled one and has no other effect.
  EXPECT_EQ(Send(0x004A, 0, 0), 1);
  point->Unadvise(cookie);
}

// The engine server's notifications arrive as records in WM_COPYDATA: texts are posted
// with their copies, plain ones sent at once, and a record that does not decode is dropped.
TEST_F(WindowFixture, ForwardedRecordsBecomeTheirMessages) {
  OpenInWindow();
  // Puts the record in the payload's bytes and drains the queue. A text record takes two steps,
  // the copy-data message and the message the control posts from it, and the one Pump covers both.
  const auto forward = [&](std::vector<uint8_t> record) {
    platform::window::Payload payload;
    payload.bytes = std::move(record);
    platform::window::PostMessageWithPayload(window, 0x004A, 0, 0, payload);
    Pump();
  };
  // The server's room notice reaches the player, which lets its producer ask again.
  forward(CForwardedMessage::Plain(kMsgObjectDataRoom, 0, 0));
  EXPECT_EQ(player->calls, std::vector<std::string>{"OnObjectDataRoomNotice"});
  site->browser->status.clear();
  forward(CForwardedMessage::WithText(kMsgStatusText, 0, "Korvex engine server failed"));
  EXPECT_EQ(site->browser->status, std::vector<std::string>{"Korvex engine server failed"});
  std::vector<uint8_t> broken = CForwardedMessage::WithText(kMsgStatusText, 0, "cut");
  // The text begins after 16 bytes and "cut" takes three, so 19 is where its null stands.
  // Overwriting it leaves a text with no end, and the record has to be dropped instead of read
  // further.
  broken[16 + 3] = 'x';  // the NUL
  forward(broken);
  EXPECT_EQ(site->browser->status.size(), 1u);
  // A record inside a record is no notification.
  forward(CForwardedMessage::WithBlock(0x004A,
                                       CForwardedMessage::WithText(kMsgStatusText, 0, "inside")));
  EXPECT_EQ(site->browser->status.size(), 1u);
  const int before = opened;
  forward(CForwardedMessage::Plain(kMsgReload, 0, 0));
  EXPECT_EQ(opened, before + 1);
  EXPECT_EQ(Send(0x004A, 0, 0), 1);
}

// A hostile engine server at the other end of the control's lent window (the real lender,
// over a socket pair): what it forwards acts only as the player's own notifications do,
// once where a player asks once; the rest is dropped and logged, and the player plays on.
TEST_F(WindowFixture, AServerActsOnlyThroughThePlayersNotifications) {
  namespace pw = platform::window;
  OpenInWindow();
  // One end goes to the lender, and the test writes to the other in the server's place.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_TRUE(pw::LendWindow(window, pair[0]));
  int warnings = 0;
  // The sink holds a reference to the local counter, so it has to be taken out again before the
  // function ends.
  platform::base::SetLogSink([&](platform::base::LogLevel level, std::string_view) {
    warnings += level == platform::base::LogLevel::kWarning;
  });
  // ShowCursor returns the count after changing it, so one less is the value from before. The call
  // below puts the count back.
  const int shown_before = pw::ShowCursor(true) - 1;
  pw::ShowCursor(false);
  const auto forward = [&](const std::vector<uint8_t>& record) {
    ASSERT_TRUE(pw::lend::WriteMessage(pair[1], pw::lend::EncodeForward(window, record)));
  };
  using M = CForwardedMessage;
  // None of these may act: they are messages for the window itself, orders that belong to the
  // container, a record within a record, a navigation, a status with a block where a text belongs,
  // and a number nobody knows.
  const std::vector<std::vector<uint8_t>> forged = {
      M::Plain(pw::kWmDestroy, 0, 0),
      M::Plain(pw::kWmClose, 0, 0),
      M::WithBlock(0x004A, M::WithText(kMsgStatusText, 0, "nested")),
      M::Plain(2128, 0, 0),  // user mode off, the container's to say
      M::Plain(2127, 0, 0),
      M::Plain(2144, 0, 2001),
      M::Plain(kMsgJavaElsewhere, 0, 0),
      M::WithText(kMsgNavigateWithPostData, 0, "http://elsewhere.invalid/"),
      M::WithBlock(kMsgStatusText, std::vector<uint8_t>{'b', 'l', 'o', 'c', 'k', 0}),
      M::WithText(0xFFFF, 0, "unknown"),
  };
  // 20 rounds of 10 records make 200 that have to be dropped, enough to show below that the log
  // does not grow with them.
  for (int k = 0; k < 20; ++k) {
    for (const std::vector<uint8_t>& record : forged) forward(record);
  }
  for (int k = 0; k < 3; ++k) forward(M::Plain(kMsgUpgradePage, 0, 0));
  for (int k = 0; k < 5; ++k) forward(M::Plain(kMsgCaptureBegins, 3, 4));
  forward(M::Plain(kMsgCaptureEnds, 0, 0));
  forward(M::WithText(kMsgSendMessage, 0, "hello from the server"));
  // Everything before it has been handled once the last status shows.
  forward(M::WithText(kMsgStatusText, 0, "last"));
  // The records come through a socket and arrive in their own time, so the queue is pumped until
  // the last status shows. The limit makes a lost record fail the checks below instead of hanging
  // the test.
  for (int k = 0; k < 2000000 && site->browser->status.empty(); ++k) {
    Pump();
    if (site->browser->status.empty()) std::this_thread::yield();
  }
  platform::base::SetLogSink({});
  // Nothing but the last text: neither the nested record nor the block sent as a status was shown.
  EXPECT_EQ(site->browser->status, std::vector<std::string>{"last"});
  EXPECT_EQ(control->GetState(), ControlState::kRunning);
  EXPECT_TRUE(pw::IsWindow(window));
  // The dropped 2127 and 2128 neither closed the player nor opened another one.
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(std::count(player->calls.begin(), player->calls.end(), "ReleasePlayer"), 0);
  // Three requests for the upgrade page lead to one navigation, and its target shows that it is
  // not the one from the dropped records.
  ASSERT_EQ(site->browser->navigations.size(), 1u);
  EXPECT_EQ(site->browser->navigations[0].target, "_top");
  BSTR last = nullptr;
  ASSERT_EQ(control->get_LastMessage(&last), S_OK);
  EXPECT_EQ(BstrToUtf8(last), "hello from the server");
  SysFreeString(last);
  // Five capture starts hid the cursor once; one end showed it again.
  EXPECT_EQ(pw::ShowCursor(true) - 1, shown_before);
  pw::ShowCursor(false);
  EXPECT_GE(warnings, 1);
  // Far fewer warnings than the 200 dropped records, so a server that keeps sending cannot fill
  // the log.
  EXPECT_LE(warnings, 16);
  EXPECT_TRUE(pw::EndLending(window));
  close(pair[1]);
}

// The capture's anchor, as an engine server answers it, puts the pointer back inside the
// control's window at most.
TEST_F(WindowFixture, RestoringTheCaptureKeepsThePointerInTheWindow) {
  namespace pw = platform::window;
  // Reports a captured mouse and an anchor far outside the window on both axes, until the control
  // clears the capture.
  class CapturedProxy : public CRecordingProxy {
   public:
    bool IsMouseCaptured() override { return captured; }
    void ClearMouseCaptured() override { captured = false; }
    ProxyPoint GetCaptureAnchor() override { return {100000, -100000}; }
    bool captured = true;
  };
  // Replaces the fixture's factory, so the player pointer stays null here. That is why the test
  // opens the control itself and does not use OpenInWindow, which follows that pointer.
  control->SetPlayerFactory([] { return std::make_unique<CapturedProxy>(); });
  GiveEmbeddedBytes(*control.Get(), 4);
  Send(2127);
  ASSERT_EQ(control->GetState(), ControlState::kRunning);
  pw::Rect area;
  ASSERT_TRUE(pw::GetWindowRect(window, &area));
  Send(pw::kWmCancelMode);
  pw::Point cursor;
  ASSERT_TRUE(pw::GetCursorPos(&cursor));
  // The rectangle's right edge is exclusive and its top inclusive, so x is brought from 100000
  // down to right - 1, and y from -100000 up to top itself.
  EXPECT_EQ(cursor, (pw::Point{area.right - 1, area.top}));
}

// Controls of huge and of ordinary boxes, opened and closed: the pixels their windows show
// (their regions) never pass the bound together, however the messages that share it out
// interleave; an ordinary box shows whole beside huge ones, and what a closed control
// showed goes back to the others.
TEST(ShownPixelsTest, ControlsShareOneBoundOnThePixelsTheyShow) {
  namespace pw = platform::window;
  ScopedMemorySettings settings;
  const KvxVirtualParent* table = pw::GetVirtualParentTable(KVX_VIRTUAL_PARENT_VERSION);
  // One control in a parent of its own, just as large as the box, so whatever is missing from its
  // window was cut by the shared bound and not by the parent.
  struct Shown {
    Shown(const KvxVirtualParent* table, int32_t width, int32_t height)
        : table(table), parent(table->create(width, height)) {
      control->SetPlayerFactory([] { return std::make_unique<CRecordingProxy>(); });
      const RECT position{0, 0, width, height};
      EXPECT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent, &position),
                S_OK);
      // The clip equals the position, so the container asks for the whole box to be shown.
      control->SetObjectRects(&position, &position);
    }
    ~Shown() {
      control->InPlaceDeactivate();
      table->destroy(parent);
    }
    // Counts the window's region if it has one, else its whole client area, and 0 if there is
    // neither. An empty or reversed rectangle counts as 0, so it cannot lower the sum.
    int64_t Pixels() const {
      pw::Rect r;
      if (!pw::GetWindowRgn(control->GetWindow(), &r) &&
          !pw::GetClientRect(control->GetWindow(), &r))
        return 0;
      return int64_t{std::max(0, r.right - r.left)} * std::max(0, r.bottom - r.top);
    }
    const KvxVirtualParent* table;
    uint64_t parent;
    ComPtr<CKorvexP> control = MakeComObject<CKorvexP>();
  };
  std::vector<std::unique_ptr<Shown>> shown;
  // The highest total seen at any moment. Checking only the end state would miss a short excess
  // while the shares are being moved.
  int64_t most = 0;
  const auto total = [&] {
    int64_t sum = 0;
    for (const auto& s : shown) sum += s->Pixels();
    return sum;
  };
  // Every message handled, the bound checked after each.
  const auto settle = [&] {
    pw::Message m;
    // The total is taken after each single message, so a control that grows before another has
    // shrunk is noticed.
    while (pw::PeekMessage(&m, 0, 0, 0, pw::kPmRemove)) {
      pw::DispatchMessage(m);
      most = std::max(most, total());
    }
  };
  constexpr int32_t kHuge = 8000;
  shown.push_back(std::make_unique<Shown>(table, kHuge, kHuge));
  settle();
  // Dividing and multiplying again rounds down to whole rows of the box: with rows of 8000, a
  // bound of 20000 pixels would allow 2 rows or 16000.
  EXPECT_EQ(shown[0]->Pixels(), kShownPixels / kHuge * kHuge);
  for (int k = 0; k < 5; ++k) {
    shown.push_back(std::make_unique<Shown>(table, kHuge, kHuge));
    // Measured before the queue is handled as well, since a new control must not show too much
    // even before the others have given up their share.
    most = std::max(most, total());
  }
  shown.push_back(std::make_unique<Shown>(table, 640, 480));
  settle();
  EXPECT_LE(most, kShownPixels);
  // The small box is below an even share and is shown whole. What it does not use is left to the
  // huge ones.
  EXPECT_EQ(shown.back()->Pixels(), 640 * 480);
  // The six huge boxes come first in the list and the ordinary one last, at index 6.
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // An even share of what the ordinary box leaves, whole rows of the box.
    EXPECT_EQ(shown[i]->Pixels(), (kShownPixels - 640 * 480) / 6 / kHuge * kHuge);
  }
  // Destroys five of the huge controls, positions 1 to 5. The first stays at 0 and the ordinary
  // one moves to 1.
  shown.erase(shown.begin() + 1, shown.begin() + 6);
  settle();
  EXPECT_LE(most, kShownPixels);
  // The one huge box left gets all that the ordinary one leaves, again in whole rows. Its share
  // grows only when the messages that follow the closing have been handled.
  EXPECT_EQ(shown[0]->Pixels(), (kShownPixels - 640 * 480) / kHuge * kHuge);
  EXPECT_EQ(shown[1]->Pixels(), 640 * 480);
}

// A player whose feed runs a nested loop in which the control is closed.
TEST_F(WindowFixture, ClosingInsideTheFeedKeepsTheProxyUntilItReturns) {
  class ClosingProxy : public CRecordingProxy {
   public:
    explicit ClosingProxy(CKorvexP* control) : control_(control) {}
    bool AppendObjectData(const void*, int32_t) override {
      // Copied before the close, so the counter is reached afterwards through a local variable and
      // not through a member.
      int* count = deleted;
      control_->ClosePlayer();  // as a reload chosen in the dialog would
      deleted_inside = *count;
      return true;
    }
    // Stays -1 if the feed is never called, so a 0 proves both that it ran and that the proxy had
    // not been deleted by then.
    int deleted_inside = -1;
    // Hands the observation out to the test's own variables, as the object cannot be asked once it
    // is gone.
    ~ClosingProxy() override {
      ++*deleted;
      *inside_out = deleted_inside;
    }
    int* inside_out = nullptr;
    int* deleted = nullptr;

   private:
    CKorvexP* control_;
  };
  int deleted = 0;
  int deleted_inside = -1;
  control->SetPlayerFactory([&] {
    auto proxy = std::make_unique<ClosingProxy>(control.Get());
    // Both pointers are set before the control gets the proxy, since opening feeds it at once and
    // the destructor writes through them.
    proxy->deleted = &deleted;
    proxy->inside_out = &deleted_inside;
    return proxy;
  });
  GiveEmbeddedBytes(*control.Get(), 4);
  // The feed happens inside this call, and the close inside the feed. The control therefore has to
  // find itself closed when the feed returns, and stop opening instead of carrying on to running.
  control->OpenObject(nullptr);
  EXPECT_EQ(control->GetState(), ControlState::kClosed);
  EXPECT_EQ(deleted_inside, 0);  // still alive when the feed call went on
  // Exactly one deletion, and it has taken place by the time OpenObject returns: the proxy is kept
  // for the length of the feed and no longer.
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(control->GetProxy(), nullptr);
}

}  // namespace
}  // namespace plenar
