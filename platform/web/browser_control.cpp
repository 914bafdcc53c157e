/*
 * Provides a COM web-browser control that passes automation calls to an Engine and turns the
 * engine's callbacks into events on a connection point. DoVerb creates the engine, WebKit's or a
 * simulated one; before that, and again after Shutdown, engine_ is null and navigation commands
 * answer E_UNEXPECTED. Sinks answer BeforeNavigate2 and NewWindow2 by writing through by-reference
 * arguments, which the control reads when the firing returns. Windows it opens itself are further
 * controls kept in popups_, closed together with it. The free functions at the end register the
 * class, choose the browser kind and work out which address to load.
 */
#include "platform/web/browser_control.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"
#include "platform/com/doc_host.h"
#include "platform/com/memory.h"
#include "platform/com/ole_bases.h"
#include "platform/net/url.h"
#include "platform/settings/registry.h"
#include "platform/web/browser_engine.h"
#include "platform/web/page_title.h"
#include "platform/window/backend.h"

namespace platform::web {
namespace {

using com::ComPtr;
using com::DispatchTable;
using com::HRESULT;
using com::MemberDesc;
using com::MemberKind;
using com::ParamDesc;
using com::Variant;
using com::VARIANT;
using com::DWORD;
using com::LONG;
using com::ULONG;
using com::WORD;

// Only the URL is declared, because the table checks for an exact count. Calls with the optional
// trailing arguments are handled in BrowserControl::Invoke before the table sees them.
constexpr ParamDesc kNavigateParams[] = {{"URL", com::VT_BSTR}};
constexpr ParamDesc kRefresh2Params[] = {{"Level", com::VT_VARIANT}};

constexpr MemberDesc kMembers[] = {
    {kDispidGoBack, "GoBack", MemberKind::kMethod, com::VT_EMPTY, nullptr, 0, nullptr},
    {kDispidGoForward, "GoForward", MemberKind::kMethod, com::VT_EMPTY, nullptr, 0, nullptr},
    {kDispidGoHome, "GoHome", MemberKind::kMethod, com::VT_EMPTY, nullptr, 0, nullptr},
    {kDispidGoSearch, "GoSearch", MemberKind::kMethod, com::VT_EMPTY, nullptr, 0, nullptr},
    {kDispidNavigate, "Navigate", MemberKind::kMethod, com::VT_EMPTY, kNavigateParams, 1,
     "URL, then optional flags, target frame, post data and headers"},
    {kDispidRefresh, "Refresh", MemberKind::kMethod, com::VT_EMPTY, nullptr, 0, nullptr},
    {kDispidRefresh2, "Refresh2", MemberKind::kMethod, com::VT_EMPTY, kRefresh2Params, 1,
     nullptr},
    {kDispidStop, "Stop", MemberKind::kMethod, com::VT_EMPTY, nullptr, 0, nullptr},
    {kDispidDocument, "Document", MemberKind::kReadOnlyProperty, com::VT_DISPATCH, nullptr, 0,
     nullptr},
    {kDispidType, "Type", MemberKind::kReadOnlyProperty, com::VT_BSTR, nullptr, 0, nullptr},
    {kDispidLocationName, "LocationName", MemberKind::kReadOnlyProperty, com::VT_BSTR, nullptr, 0,
     nullptr},
    {kDispidLocationUrl, "LocationURL", MemberKind::kReadOnlyProperty, com::VT_BSTR, nullptr, 0,
     nullptr},
    {kDispidBusy, "Busy", MemberKind::kReadOnlyProperty, com::VT_BOOL, nullptr, 0, nullptr},
};
const com::InterfaceDesc kAutomation{kIidBrowserAutomation, "IWebBrowser", kMembers,
                                     sizeof kMembers / sizeof kMembers[0],
                                     "the web-browser control"};

constexpr ParamDesc kTextParam[] = {{"Text", com::VT_BSTR}};
constexpr ParamDesc kCommandParams[] = {{"Command", com::VT_I4}, {"Enable", com::VT_BOOL}};
// The order here is the order in which BeforeNavigate fills its argument array, and the count of 7
// in kEvents must match the count it passes to Fire. Change the three together.
constexpr ParamDesc kBeforeParams[] = {
    {"pDisp", com::VT_DISPATCH},  {"URL", com::VT_BSTR},     {"Flags", com::VT_I4},
    {"TargetFrameName", com::VT_BSTR}, {"PostData", com::VT_VARIANT},
    {"Headers", com::VT_BSTR},    {"Cancel", com::VT_VARIANT}};
constexpr ParamDesc kNewWindowParams[] = {{"ppDisp", com::VT_VARIANT},
                                          {"Cancel", com::VT_VARIANT}};
constexpr ParamDesc kWindowUrlParams[] = {{"pDisp", com::VT_DISPATCH}, {"URL", com::VT_BSTR}};
constexpr MemberDesc kEvents[] = {
    {kEventStatusTextChange, "StatusTextChange", MemberKind::kMethod, com::VT_EMPTY, kTextParam,
     1, nullptr},
    {kEventDownloadComplete, "DownloadComplete", MemberKind::kMethod, com::VT_EMPTY, nullptr, 0,
     nullptr},
    {kEventCommandStateChange, "CommandStateChange", MemberKind::kMethod, com::VT_EMPTY,
     kCommandParams, 2, nullptr},
    {kEventDownloadBegin, "DownloadBegin", MemberKind::kMethod, com::VT_EMPTY, nullptr, 0,
     nullptr},
    {kEventTitleChange, "TitleChange", MemberKind::kMethod, com::VT_EMPTY, kTextParam, 1,
     nullptr},
    {kEventBeforeNavigate2, "BeforeNavigate2", MemberKind::kMethod, com::VT_EMPTY, kBeforeParams,
     7, nullptr},
    {kEventNewWindow2, "NewWindow2", MemberKind::kMethod, com::VT_EMPTY, kNewWindowParams, 2,
     nullptr},
    {kEventNavigateComplete2, "NavigateComplete2", MemberKind::kMethod, com::VT_EMPTY,
     kWindowUrlParams, 2, nullptr},
    {kEventDocumentComplete, "DocumentComplete", MemberKind::kMethod, com::VT_EMPTY,
     kWindowUrlParams, 2, nullptr},
};
const com::InterfaceDesc kEventDesc{kIidBrowserEvents, "BrowserEvents", kEvents,
                                    sizeof kEvents / sizeof kEvents[0],
                                    "the web-browser control's events"};

// An array cannot have zero elements, so this one holds a placeholder. kDocumentDesc passes a
// member count of 0, which keeps the placeholder from counting as a member.
constexpr com::MemberDesc kNoMembers[] = {
    {0, "", MemberKind::kReadOnlyProperty, com::VT_EMPTY, nullptr, 0, nullptr}};
const com::InterfaceDesc kDocumentDesc{
    {0x6F2C4B12, 0x93D7, 0x4E0B, {0x8C, 0x41, 0x2A, 0x5E, 0x77, 0x10, 0x3D, 0xC4}},
    "BrowserDocument", kNoMembers, 0, "a page of the web-browser control"};

// Null and values that do not convert to a string both give empty text. A caller that must tell a
// missing argument from an empty one checks with Given first, as Invoke does for the URL.
std::string TextOf(const VARIANT* v) {
  if (!v) return {};
  Variant text;
  if (com::VariantChangeType(&text, v, 0, com::VT_BSTR) != com::S_OK) return {};
  return com::BstrToUtf8(text.bstrVal);
}

// A VARIANT* argument that may be missing (VT_EMPTY, or VT_ERROR for an omitted one),
// looked through a by-reference variant.
const VARIANT* Given(const VARIANT* v) {
  // The reference is followed before the type is tested, so a reference to an empty variant also
  // counts as missing. Only one level is followed.
  if (v && v->vt == (com::VT_BYREF | com::VT_VARIANT)) v = v->pvarVal;
  if (!v || v->vt == com::VT_EMPTY || v->vt == com::VT_ERROR) return nullptr;
  return v;
}

class BrowserControl;

// The page's object: commands go to the browser through IOleCommandTarget.
class BrowserDocument final
    : public com::ComObject<BrowserDocument, com::DispatchImpl<BrowserDocument>,
                            com::IOleCommandTarget> {
 public:
  explicit BrowserDocument(BrowserControl* control);
  static const com::InterfaceDesc& DispatchDesc() { return kDocumentDesc; }
  // The description has no members, so there is no id this could answer. The page object is useful
  // through IOleCommandTarget alone.
  HRESULT CallMember(const MemberDesc&, DispatchTable::Access, VARIANT*, uint32_t, VARIANT*) {
    return com::DISP_E_MEMBERNOTFOUND;
  }
  HRESULT QueryStatus(const com::GUID* group, ULONG count, com::OLECMD* commands,
                      void*) override;
  HRESULT Exec(const com::GUID* group, DWORD command, DWORD option, VARIANT* in,
               VARIANT* out) override;

 private:
  // A counted reference, so a caller may keep the document after dropping the control. It does not
  // keep the engine: after Shutdown, control_ is still valid but engine() returns null, which Exec
  // checks.
  ComPtr<BrowserControl> control_;
};

class BrowserControl final
    : public com::ComObject<BrowserControl, com::IDispatch, com::IOleObjectBase,
                            com::IOleInPlaceObjectBase, com::IConnectionPointContainer,
                            com::IProvideClassInfo2Base>,
      public EngineHost {
 public:
  BrowserControl() : events_(this, kIidBrowserEvents) {}

  Engine* engine() { return engine_.get(); }

  // IDispatch.
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return com::E_POINTER;
    *count = 1;
    return com::S_OK;
  }
  HRESULT GetTypeInfo(uint32_t index, com::LCID, com::ITypeInfo** info) override {
    if (!info) return com::E_POINTER;
    *info = nullptr;
    if (index != 0) return com::DISP_E_BADINDEX;
    *info = com::MakeTypeInfo(&kAutomation);
    return *info ? com::S_OK : com::E_OUTOFMEMORY;
  }
  HRESULT GetIDsOfNames(com::REFIID, com::OLECHAR** names, uint32_t count, com::LCID,
                        com::DISPID* ids) override {
    return DispatchTable(kAutomation).GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, WORD flags, com::DISPPARAMS* params,
                 VARIANT* result, com::EXCEPINFO* excep_info, uint32_t* arg_error) override {
    // Navigate's trailing arguments are optional, which the table's exact count does not
    // allow: it is taken apart here (arguments arrive last first).
    if (id == kDispidNavigate && (flags & com::DISPATCH_METHOD) && params && params->rgvarg &&
        params->cNamedArgs == 0 && params->cArgs >= 1 && params->cArgs <= 5) {
      const uint32_t n = params->cArgs;
      // With arguments stored last first, the k-th of n is at index n - k. For n = 5 the URL is
      // rgvarg[4] and the target frame rgvarg[2]; for n = 2 there is no target. Flags, post data
      // and headers are accepted but not passed on.
      const VARIANT* url = Given(&params->rgvarg[n - 1]);
      const VARIANT* target = n >= 3 ? Given(&params->rgvarg[n - 3]) : nullptr;
      if (!url) return com::DISP_E_TYPEMISMATCH;
      return Navigate(TextOf(url), TextOf(target));
    }
    return DispatchTable(kAutomation)
        .Invoke(id, flags, params, result, excep_info, arg_error, &Thunk, this);
  }

  // IOleObject.
  HRESULT SetClientSite(com::IOleClientSite* site) override {
    // The ComPtr holds a reference to the site until it is replaced or Shutdown drops it. A null
    // site simply clears it.
    site_ = ComPtr<com::IOleClientSite>(site);
    return com::S_OK;
  }
  HRESULT GetClientSite(com::IOleClientSite** site) override { return site_.CopyTo(site); }
  HRESULT Close(DWORD) override {
    Shutdown();
    return com::S_OK;
  }
  // The four accepted verbs do the same thing: the first call creates the engine, and later ones
  // only move its view. A site passed here is used only when SetClientSite has not already given
  // one, and it must be stored before Activate, which asks it for the host's settings.
  HRESULT DoVerb(LONG verb, com::MSG*, com::IOleClientSite* site, LONG, com::HWND parent,
                 const com::RECT* position) override {
    if (verb != com::OLEIVERB_PRIMARY && verb != com::OLEIVERB_SHOW &&
        verb != com::OLEIVERB_INPLACEACTIVATE && verb != com::OLEIVERB_UIACTIVATE) {
      return com::E_NOTIMPL;
    }
    if (site && !site_) site_ = ComPtr<com::IOleClientSite>(site);
    const EngineRect rect = RectOf(position);
    if (engine_) {
      engine_->Place(rect);
      return com::S_OK;
    }
    return Activate(parent, rect);
  }
  HRESULT GetUserClassID(com::CLSID* clsid) override {
    if (!clsid) return com::E_POINTER;
    *clsid = kClsidWebBrowser;
    return com::S_OK;
  }
  HRESULT GetMiscStatus(DWORD, DWORD* status) override {
    // OLEMISC_SETCLIENTSITEFIRST asks the container to set the site before other calls. Activate
    // depends on that order, since it reads the host information from the site once, while making
    // the engine.
    if (!status) return com::E_POINTER;
    *status = com::OLEMISC_SETCLIENTSITEFIRST | com::OLEMISC_INSIDEOUT |
              com::OLEMISC_ACTIVATEWHENVISIBLE | com::OLEMISC_RECOMPOSEONRESIZE;
    return com::S_OK;
  }

  // IOleInPlaceObject.
  HRESULT GetWindow(com::HWND* window) override {
    if (!window) return com::E_POINTER;
    *window = engine_ ? engine_->View() : 0;
    return *window ? com::S_OK : com::E_FAIL;
  }
  HRESULT InPlaceDeactivate() override {
    Shutdown();
    return com::S_OK;
  }
  HRESULT UIDeactivate() override { return com::S_OK; }
  HRESULT SetObjectRects(const com::RECT* position, const com::RECT*) override {
    if (!position) return com::E_POINTER;
    if (engine_) engine_->Place(RectOf(position));
    return com::S_OK;
  }

  // IConnectionPointContainer.
  HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** out) override {
    if (!out) return com::E_POINTER;
    com::IConnectionPoint* points[] = {&events_};
    *out = com::MakeConnectionPointEnum(points, 1);
    return *out ? com::S_OK : com::E_OUTOFMEMORY;
  }
  HRESULT FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (iid != kIidBrowserEvents) return com::CONNECT_E_NOCONNECTION;
    *out = &events_;
    // The caller receives a counted reference to a member of this object, so it is added by hand
    // here.
    events_.AddRef();
    return com::S_OK;
  }

  // IProvideClassInfo2.
  HRESULT GetClassInfo(com::ITypeInfo** info) override {
    if (!info) return com::E_POINTER;
    *info = com::MakeClassInfo(kClsidWebBrowser, &kAutomation, &kEventDesc);
    return *info ? com::S_OK : com::E_OUTOFMEMORY;
  }
  HRESULT GetGUID(DWORD kind, com::GUID* guid) override {
    if (!guid) return com::E_POINTER;
    if (kind != com::GUIDKIND_DEFAULT_SOURCE_DISP_IID) return com::E_INVALIDARG;
    *guid = kIidBrowserEvents;
    return com::S_OK;
  }

  // EngineHost.
  bool BeforeNavigate(const std::string& url, const std::string& frame) override {
    // A sink may release the last outside reference to the control while it handles the event. The
    // extra reference keeps the object alive until the verdict has been read.
    ComPtr<BrowserControl> hold(this);
    com::VARIANT_BOOL cancel = com::VARIANT_FALSE;
    Variant cancel_ref;
    cancel_ref.vt = com::VT_BYREF | com::VT_BOOL;
    // Sinks answer by writing to the local cancel through this pointer, so it must stay in scope
    // until Fire returns. The result is compared with VARIANT_FALSE rather than VARIANT_TRUE (-1),
    // so a sink that writes 1 cancels as well.
    cancel_ref.pboolVal = &cancel;
    Variant args[] = {Variant::Dispatch(static_cast<com::IDispatch*>(this)),
                      Variant::Text(url),
                      Variant::Int(0),
                      Variant::Text(frame),
                      Variant(),
                      Variant::Text(""),
                      cancel_ref};
    // A window opened from a page reports its navigations to its opener's sinks only.
    BrowserControl* target = opener_ ? opener_ : this;
    Fire(target->events_, kEventBeforeNavigate2, args, 7);
    // The variant only points at a local and owns nothing; emptying it drops that pointer before
    // destruction.
    cancel_ref.vt = com::VT_EMPTY;
    return cancel != com::VARIANT_FALSE;
  }
  // WebKit opens an allowed window itself (and loads it with its own cookies): the sinks'
  // verdict is all it asks for. The simulated browser has the control make one.
  bool NewWindow(const std::string& url) override {
    // For WebKit, true means that it must not open a window: the sinks refused, or they supplied
    // their own. For the simulated browser, false means that a window was made, whether by the
    // sinks or by OpenNewWindow.
    if (webkit_) return AskNewWindow() != NewWindowVerdict::kAllowed;
    return !OpenNewWindow(url);
  }
  // Unlike BeforeNavigate, this and the notifications below go through FireOwn to the control's
  // own connection point, even when the control is a window opened by another one.
  void DownloadBegin() override { FireOwn(kEventDownloadBegin, nullptr, 0); }
  void DownloadComplete() override { FireOwn(kEventDownloadComplete, nullptr, 0); }
  void NavigateComplete(const std::string& url) override {
    Variant args[] = {Variant::Dispatch(static_cast<com::IDispatch*>(this)), Variant::Text(url)};
    FireOwn(kEventNavigateComplete2, args, 2);
  }
  void TitleChange(const std::string& title) override {
    Variant args[] = {Variant::Text(title)};
    FireOwn(kEventTitleChange, args, 1);
  }
  void CommandState(int32_t command, bool enable) override {
    Variant args[] = {Variant::Int(command), Variant::Bool(enable)};
    FireOwn(kEventCommandStateChange, args, 2);
  }
  void DocumentComplete(const std::string& url) override {
    Variant args[] = {Variant::Dispatch(static_cast<com::IDispatch*>(this)), Variant::Text(url)};
    FireOwn(kEventDocumentComplete, args, 2);
  }
  void StatusText(const std::string& text) override {
    Variant args[] = {Variant::Text(text)};
    FireOwn(kEventStatusTextChange, args, 1);
  }
  // E_NOTIMPL tells the engine that the host has no UI handler. Otherwise the handler's answer
  // goes back unchanged, so the engine can see whether the host dealt with the menu.
  HRESULT ContextMenu(int32_t x, int32_t y) override {
    ComPtr<com::IDocHostUIHandler> ui = UiHandler();
    if (!ui) return com::E_NOTIMPL;
    com::POINT at{x, y};
    return ui->ShowContextMenu(com::CONTEXT_MENU_DEFAULT, &at, nullptr, nullptr);
  }
  // Reads a property of the host's external object in two steps: its name is looked up as a
  // dispatch id, then that id is fetched with a property get. A host without a handler or external
  // object gives DISP_E_UNKNOWNNAME; failures of the two steps are returned as they come. The
  // value is written only on success.
  HRESULT ReadExternal(const std::string& name, std::string* value) override {
    ComPtr<com::IDocHostUIHandler> ui = UiHandler();
    ComPtr<com::IDispatch> external;
    if (!ui || ui->GetExternal(external.Put()) != com::S_OK || !external) {
      return com::DISP_E_UNKNOWNNAME;
    }
    // GetIDsOfNames takes pointers to writable characters, so the converted name lives in a local
    // that outlasts the call.
    std::u16string wide = com::Utf8ToUtf16(name);
    com::OLECHAR* names[] = {wide.data()};
    com::DISPID id = com::DISPID_UNKNOWN;
    const HRESULT found = external->GetIDsOfNames(com::IID_NULL, names, 1, 0, &id);
    if (found != com::S_OK) return found;
    Variant result;
    com::DISPPARAMS none;
    const HRESULT hr = external->Invoke(id, com::IID_NULL, 0, com::DISPATCH_PROPERTYGET, &none,
                                        &result, nullptr, nullptr);
    if (hr != com::S_OK) return hr;
    *value = TextOf(&result);
    return com::S_OK;
  }
  // Zero until Activate has asked the site. A window made by OpenNewWindow has no site and gets a
  // copy of its opener's flags.
  uint32_t HostFlags() override { return host_flags_; }

 protected:
  ~BrowserControl() override {
    Shutdown();
    events_.UnadviseAll();
  }
  void* QueryExtra(com::REFIID iid) override {
    // The automation interface has no vtable of its own here; its members are reached through
    // IDispatch, so that pointer answers for its id.
    return iid == kIidBrowserAutomation ? static_cast<com::IDispatch*>(this) : nullptr;
  }

 private:
  // Converts edges to an origin and a size: left 10, top 20, right 110, bottom 70 become 10, 20,
  // 100, 50. A null rectangle gives an empty one.
  static EngineRect RectOf(const com::RECT* r) {
    if (!r) return {};
    return {r->left, r->top, r->right - r->left, r->bottom - r->top};
  }

  // Asks the site anew on each call, so a changed site takes effect at once. The result is empty
  // without a site or when the site does not implement the interface.
  ComPtr<com::IDocHostUIHandler> UiHandler() const {
    return site_ ? site_.As<com::IDocHostUIHandler>() : ComPtr<com::IDocHostUIHandler>();
  }

  HRESULT Activate(com::HWND parent, const EngineRect& rect) {
    // WebKit is considered only with a real parent window under the GTK backend; KVX_BROWSER can
    // still override the choice in BrowserKindFor.
    const bool on_display = parent != 0 && window::CurrentBackend() == window::Backend::kGtk;
    const BrowserKind kind = BrowserKindFor(on_display);
    if (kind == BrowserKind::kNone) return com::E_FAIL;
    // The site says once, as the view is made, how the browser should look.
    if (ComPtr<com::IDocHostUIHandler> ui = UiHandler()) {
      com::DOCHOSTUIINFO info;
      if (ui->GetHostInfo(&info) == com::S_OK) host_flags_ = info.dwFlags;
      // The strings in the structure belong to the caller under COM's rules. Freeing them outside
      // the success test is fine for null pointers, which CoTaskMemFree ignores.
      com::CoTaskMemFree(info.pchHostCss);
      com::CoTaskMemFree(info.pchHostNS);
    }
    std::unique_ptr<Engine> engine;
    if (kind == BrowserKind::kWebKit) {
      engine = MakeWebKitEngine(this);
      if (engine && !engine->Open(parent, rect)) engine.reset();
    }
    // Set only after Open has succeeded, because a WebKit engine that failed to open was reset
    // above and the simulated one takes its place. NewWindow depends on this flag to choose who
    // makes the window.
    webkit_ = engine != nullptr;
    // Where WebKit cannot run, the page is still loaded and its events still come.
    if (!engine) {
      engine = MakeSimulatedEngine(this);
      if (!engine->Open(parent, rect)) return com::E_FAIL;
    }
    // Stored only once it is open, so a failed activation leaves engine_ null and a later DoVerb
    // can try again.
    engine_ = std::move(engine);
    return com::S_OK;
  }

  // Reached from Close, InPlaceDeactivate and the destructor, so it must bear being run more than
  // once. A second run finds no popups, no engine and no site, and does nothing.
  void Shutdown() {
    for (ComPtr<BrowserControl>& popup : popups_) {
      // The popup may outlive this control if someone else holds a reference, and opener_ is a
      // plain pointer, so it is cleared before the popup is shut down.
      popup->opener_ = nullptr;
      popup->Shutdown();
    }
    popups_.clear();
    if (engine_) {
      // engine_ is emptied before Close, so a call that comes back into the control while the
      // engine closes sees it as inactive and cannot close it twice.
      std::unique_ptr<Engine> engine = std::move(engine_);
      engine->Close();
    }
    site_.Reset();
  }

  // Sends the address to this control's engine, or to a new window when the target is "_blank" in
  // any letter case. Other frame names load in this control. S_OK means that the request was
  // taken, not that the page loaded or that the sinks allowed the window.
  HRESULT Navigate(const std::string& text, const std::string& target) {
    if (!engine_) return com::E_UNEXPECTED;
    const std::string url = NavigableUrl(text);
    if (EqualsBlank(target)) {
      OpenNewWindow(url);
    } else {
      engine_->Navigate(url);
    }
    return com::S_OK;
  }

  static bool EqualsBlank(const std::string& target) {
    return com::EqualsIgnoringAsciiCase(target, "_blank");
  }

  enum class NewWindowVerdict { kRefused, kAllowed, kSinksWindow };

  // Fires NewWindow2: whether the sinks refused the window, allowed it, or handed in one
  // of their own (kept by them).
  NewWindowVerdict AskNewWindow() {
    ComPtr<BrowserControl> hold(this);
    com::VARIANT_BOOL cancel = com::VARIANT_FALSE;
    com::IDispatch* made = nullptr;
    Variant window_ref;
    window_ref.vt = com::VT_BYREF | com::VT_DISPATCH;
    // A sink that supplies its own window stores a dispatch pointer here, together with a
    // reference that passes to this function.
    window_ref.ppdispVal = &made;
    Variant cancel_ref;
    cancel_ref.vt = com::VT_BYREF | com::VT_BOOL;
    cancel_ref.pboolVal = &cancel;
    Variant args[] = {window_ref, cancel_ref};
    Fire(events_, kEventNewWindow2, args, 2);
    window_ref.vt = cancel_ref.vt = com::VT_EMPTY;
    // The array elements hold the same pointers to made and cancel as the two variants, so they
    // are emptied too.
    args[0].vt = args[1].vt = com::VT_EMPTY;
    if (made) {
      // Only the fact that a window was supplied matters, so the reference received is given back
      // at once, even if the sinks also set cancel. In that case refusal wins.
      made->Release();
      return cancel == com::VARIANT_FALSE ? NewWindowVerdict::kSinksWindow
                                          : NewWindowVerdict::kRefused;
    }
    return cancel == com::VARIANT_FALSE ? NewWindowVerdict::kAllowed : NewWindowVerdict::kRefused;
  }

  // Asks the sinks through NewWindow2; when allowed, a browser of its own (without a
  // view) loads url. True when the window was made (by the sinks or here).
  bool OpenNewWindow(const std::string& url) {
    ComPtr<BrowserControl> hold(this);
    const NewWindowVerdict verdict = AskNewWindow();
    // A sink that handed in a window of its own keeps it; ours is not made then.
    if (verdict == NewWindowVerdict::kSinksWindow) return true;
    // engine_ is tested after the sinks have run, since a sink may have closed the control while
    // it was asked.
    if (verdict == NewWindowVerdict::kRefused || !engine_) return false;
    ComPtr<BrowserControl> popup = com::MakeComObject<BrowserControl>();
    // The opener must be set before the popup navigates, because BeforeNavigate uses it to send
    // the event to the opener's sinks; the popup has none of its own yet.
    popup->opener_ = this;
    popup->host_flags_ = host_flags_;
    popup->engine_ = MakeSimulatedEngine(popup.Get());
    if (!popup->engine_ || !popup->engine_->Open(0, {})) return false;
    // This reference keeps the popup alive after the function returns; it is dropped in Shutdown.
    popups_.push_back(popup);
    popup->engine_->Navigate(url);
    return true;
  }

  void FireOwn(com::DISPID id, const Variant* args, uint32_t count) {
    ComPtr<BrowserControl> hold(this);
    Fire(events_, id, args, count);
  }
  static void Fire(const com::ConnectionPoint& point, com::DISPID id, const Variant* args,
                   uint32_t count) {
    // Copies the plain structures without duplicating what they point to, so args stays the owner
    // and must outlive the call. By-reference values still point at the caller's locals, which is
    // how cancel and the supplied window get back. With a count of 0, args may be null.
    std::vector<VARIANT> raw(args, args + count);
    point.FireDispatch(id, raw.data(), count);
  }

  // The dispatch table calls back through a plain function pointer, so the object travels as the
  // void pointer given to Invoke.
  static HRESULT Thunk(void* self, const MemberDesc& member, DispatchTable::Access,
                       VARIANT* args, uint32_t count, VARIANT* result) {
    return static_cast<BrowserControl*>(self)->Call(member.id, args, count, result);
  }

  HRESULT Call(com::DISPID id, VARIANT* args, uint32_t count, VARIANT* result) {
    // Navigation can fire events, and a sink may release the control in the middle of one; this
    // reference keeps it valid until the call is done.
    ComPtr<BrowserControl> hold(this);
    auto put_text = [&](const std::string& text) {
      if (!result) return com::S_OK;
      Variant v = Variant::Text(text);
      *result = v.Detach();
      return com::S_OK;
    };
    // The first switch answers the properties, which work without an engine: Busy is false, the
    // texts are empty and Document is a null object. The commands in the second switch need an
    // engine, hence the test between the two.
    switch (id) {
      case kDispidBusy:
        if (result) {
          Variant v = Variant::Bool(engine_ && engine_->Busy());
          *result = v.Detach();
        }
        return com::S_OK;
      case kDispidLocationUrl:
        return put_text(engine_ ? engine_->Url() : "");
      case kDispidLocationName: {
        if (!engine_) return put_text("");
        const std::string title = engine_->Title();
        // A page without a title shows its address instead.
        return put_text(title.empty() ? engine_->Url() : title);
      }
      case kDispidType:
        return put_text(engine_ && !engine_->MimeType().empty()
                            ? DocumentType(engine_->MimeType())
                            : "");
      case kDispidDocument: {
        if (!result) return com::S_OK;
        if (!engine_) {
          result->vt = com::VT_DISPATCH;
          result->pdispVal = nullptr;
          return com::S_OK;
        }
        // A new object is made for every read, so two reads of Document give different pointers.
        // Both send their commands to whatever engine the control has at that time.
        ComPtr<BrowserDocument> document = com::MakeComObject<BrowserDocument>(this);
        result->vt = com::VT_DISPATCH;
        result->pdispVal = static_cast<com::IDispatch*>(document.Detach());
        return com::S_OK;
      }
      default:
        break;
    }
    if (!engine_) return com::E_UNEXPECTED;
    switch (id) {
      case kDispidGoBack:
        return engine_->GoBack() ? com::S_OK : com::E_FAIL;
      case kDispidGoForward:
        return engine_->GoForward() ? com::S_OK : com::E_FAIL;
      case kDispidGoHome:
        return Navigate(ConfiguredPage(kStartPageValue), "");
      case kDispidGoSearch:
        return Navigate(ConfiguredPage(kSearchPageValue), "");
      case kDispidNavigate:
        return count == 1 ? Navigate(TextOf(&args[0]), "") : com::DISP_E_BADPARAMCOUNT;
      case kDispidRefresh:
      // The level given to Refresh2 is not looked at; both members reload in the same way.
      case kDispidRefresh2:
        engine_->Reload();
        return com::S_OK;
      case kDispidStop:
        engine_->Stop();
        return com::S_OK;
      default:
        return com::DISP_E_MEMBERNOTFOUND;
    }
  }

  com::ConnectionPoint events_;
  ComPtr<com::IOleClientSite> site_;
  std::unique_ptr<Engine> engine_;
  uint32_t host_flags_ = 0;
  bool webkit_ = false;  // the engine is WebKit's
  // Not counted, because the opener already holds a reference to the popup in popups_ and a
  // counted pointer back would keep both alive forever. The opener's Shutdown clears it.
  BrowserControl* opener_ = nullptr;  // the window whose page opened this one
  std::vector<ComPtr<BrowserControl>> popups_;
};

BrowserDocument::BrowserDocument(BrowserControl* control) : control_(control) {}

// Only the standard group, passed as null, is known. The commands asked about are reported as
// supported and enabled without consulting the engine; whether one works shows in Exec.
HRESULT BrowserDocument::QueryStatus(const com::GUID* group, ULONG count, com::OLECMD* commands,
                                     void*) {
  if (group) return com::OLECMDERR_E_UNKNOWNGROUP;
  if (count && !commands) return com::E_POINTER;
  for (ULONG i = 0; i < count; ++i) {
    commands[i].cmdf = com::OLECMDF_SUPPORTED | com::OLECMDF_ENABLED;
  }
  return com::S_OK;
}

HRESULT BrowserDocument::Exec(const com::GUID* group, DWORD command, DWORD option, VARIANT* in,
                              VARIANT*) {
  if (group) return com::OLECMDERR_E_UNKNOWNGROUP;
  Engine* engine = control_->engine();
  if (!engine) return com::E_UNEXPECTED;
  return engine->Exec(command, option, Given(in));
}

HRESULT CreateBrowser(com::IUnknown* outer, com::REFIID iid, void** object) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  if (outer) return com::CLASS_E_NOAGGREGATION;
  // With no browser to be had, the control cannot be made at all.
  if (BrowserKindFor(false) == BrowserKind::kNone) return com::E_FAIL;
  ComPtr<BrowserControl> control = com::MakeComObject<BrowserControl>();
  // QueryInterface gives the caller its own reference. If the interface is not supported, the
  // local reference is the last one and the control is destroyed on return.
  return control->QueryInterface(iid, object);
}

}  // namespace

// The cast to unsigned makes a failure code, negative as an HRESULT, print as eight digits: E_FAIL
// gives "0x80004005". That takes 11 bytes with the NUL, which fits the buffer.
std::string HresultText(com::HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

// Must run before the control is first created by class id.
void RegisterBrowserControl() { com::RegisterClassObject(kClsidWebBrowser, &CreateBrowser); }

// The environment variable wins over the display: "none" and "sim" are obeyed, and other values
// are ignored. CreateBrowser passes false and so gets kNone only when "none" is set.
BrowserKind BrowserKindFor(bool parent_on_display) {
  const char* chosen = std::getenv("KVX_BROWSER");
  if (chosen && std::strcmp(chosen, "none") == 0) return BrowserKind::kNone;
  if (chosen && std::strcmp(chosen, "sim") == 0) return BrowserKind::kSimulated;
  return parent_on_display ? BrowserKind::kWebKit : BrowserKind::kSimulated;
}

std::string ConfiguredPage(const char* value_name) {
  settings::RegistryValue value;
  if (settings::DefaultRegistry().GetValue(settings::Root::kCurrentUser, kSettingsKey,
                                           value_name, &value) == settings::kErrorSuccess &&
      value.type == settings::ValueType::kSz) {
    std::string text(value.data.begin(), value.data.end());
    // Stored strings usually carry a terminating NUL, so the text is cut at the first one; without
    // a NUL, find returns npos and the whole text stays. A value holding just a NUL becomes empty
    // and falls back to the blank page.
    text = text.substr(0, text.find('\0'));
    if (!text.empty()) return text;
  }
  return "about:blank";
}

std::string NavigableUrl(const std::string& text) {
  if (text.empty() || !net::UrlScheme(text).empty()) return text;
  struct stat info {};
  if (text[0] == '/' && ::stat(text.c_str(), &info) == 0) return net::FileUrlFromPath(text);
  return "http://" + text;
}

}  // namespace platform::web
