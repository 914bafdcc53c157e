// A stand-in for the control's library, for plenar-host's tests: one class whose object
// keeps a window in its native parent, loads when its SRC names a file, reports what
// reaches its window as OnSendMessage texts, answers a few members and fires its events.
// It links its own copies of the COM and window layers, as the real library does.
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"
#include "platform/com/memory.h"
#include "platform/com/ole.h"
#include "platform/com/ole_bases.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/net/url.h"
#include "platform/plenar_host/korvex_control.h"
#include "platform/window/backend.h"
#include "platform/window/dialogs.h"
#include "platform/window/input.h"
#include "platform/window/menus.h"
#include "platform/window/messages.h"
#include "platform/window/virtual_parent.h"
#include "platform/window/window_system.h"

namespace {

using namespace platform::com;
namespace pw = platform::window;
namespace ph = platform::plenar_host;

// Posted by DoVerb to the object's own window, so loading starts when the message is dispatched
// and not inside the activation call.
constexpr uint32_t kLoadMessage = pw::kWmUser + 1100;
// Members and events are numbered apart: 1 is SRC when the host calls in and OnLoadFinished when
// the object calls out.
constexpr DISPID kSrc = 1, kTriggerEvent = 2, kPostSnapshot = 3, kSpeed = 4, kCount = 5, kFail = 6,
                 kNavigate = 7, kAsk = 8, kPlaced = 9;
constexpr DISPID kOnLoadFinished = 1, kOnLoadAborted = 2, kOnSceneLoaded = 3, kOnSendMessage = 4;

const ParamDesc kNameParam[] = {{"name", VT_BSTR}};
const ParamDesc kUrlTargetParams[] = {{"url", VT_BSTR}, {"target", VT_BSTR}};
// CallMember reads its arguments by the types declared here without testing vt, so a changed type
// or parameter count needs the matching case changed too.
const MemberDesc kMembers[] = {
    {kSrc, "SRC", MemberKind::kProperty, VT_BSTR, nullptr, 0, nullptr},
    {kTriggerEvent, "TriggerEvent", MemberKind::kMethod, VT_BOOL, kNameParam, 1, nullptr},
    {kPostSnapshot, "PostSnapshotPNG", MemberKind::kMethod, VT_BOOL, kUrlTargetParams, 2, nullptr},
    {kSpeed, "SPEED", MemberKind::kProperty, VT_R4, nullptr, 0, nullptr},
    {kCount, "Count", MemberKind::kReadOnlyProperty, VT_I4, nullptr, 0, nullptr},
    {kFail, "Fail", MemberKind::kMethod, VT_EMPTY, nullptr, 0, nullptr},
    {kNavigate, "Navigate", MemberKind::kMethod, VT_EMPTY, kUrlTargetParams, 2, nullptr},
    {kAsk, "Ask", MemberKind::kMethod, VT_I4, nullptr, 0, nullptr},
    // How many times the host placed it (SetObjectRects): the tests count the host's work.
    {kPlaced, "Placed", MemberKind::kReadOnlyProperty, VT_I4, nullptr, 0, nullptr},
};
const InterfaceDesc kInterface{{0x1D6A0F00, 0x1111, 0x4A4A, {1, 2, 3, 4, 5, 6, 7, 8}},
                               "IFake",
                               kMembers,
                               sizeof kMembers / sizeof kMembers[0],
                               nullptr};
const ParamDesc kTextParam[] = {{"text", VT_BSTR}};
const MemberDesc kEventMembers[] = {
    {kOnLoadFinished, "OnLoadFinished", MemberKind::kMethod, VT_EMPTY, nullptr, 0, nullptr},
    {kOnLoadAborted, "OnLoadAborted", MemberKind::kMethod, VT_EMPTY, nullptr, 0, nullptr},
    {kOnSceneLoaded, "OnSceneLoaded", MemberKind::kMethod, VT_EMPTY, nullptr, 0, nullptr},
    {kOnSendMessage, "OnSendMessage", MemberKind::kMethod, VT_EMPTY, kTextParam, 1, nullptr},
};
// This id must stay different from kInterface's: the connection point, GetGUID and the class info
// use it to tell the events from the members.
const InterfaceDesc kEvents{{0x1D6A0F01, 0x1111, 0x4A4A, {1, 2, 3, 4, 5, 6, 7, 8}},
                            "_IFakeEvents",
                            kEventMembers,
                            sizeof kEventMembers / sizeof kEventMembers[0],
                            nullptr};

// The host gives it a site, sets SRC through a property bag, a stream or the SRC member, then
// activates it with DoVerb, which creates the window. The window's messages drive the rest: the
// load message leads to LoadObject, input becomes events through Fire. Deactivating or closing
// destroys the window but leaves SRC and the other state in place.
class Fake final
    : public ComObject<Fake, IOleObjectBase, IOleInPlaceObjectBase, IOleInPlaceActiveObjectBase,
                       IOleControlBase, IPersistPropertyBagBase, IPersistStreamInitBase,
                       IConnectionPointContainer, IProvideClassInfo2Base, ph::IEmbeddedObject,
                       DispatchImpl<Fake>> {
 public:
  Fake() : point_(this, kEvents.iid) {}
  static const InterfaceDesc& DispatchDesc() { return kInterface; }

  // IOleObject.
  HRESULT SetClientSite(IOleClientSite* site) override {
    // What the object asks of its host goes through this site: the user mode, the moniker for SRC
    // and the browser.
    site_ = ComPtr<IOleClientSite>(site);
    return S_OK;
  }
  HRESULT Close(DWORD) override {
    // In a page's socket: tells, from the host's next turn of its loop, whether the socket
    // was still there then (a page drawn in that turn would be left under it).
    if (parent_ != 0 && pw::IsPlainNativeParent(parent_)) {
      if (auto site = site_.As<IOleInPlaceSite>()) {
        struct Probe {
          ComPtr<IOleInPlaceSite> site;
          uint64_t parent;
        };
        // The probe holds its own reference to the site and a copy of the parent's id. The
        // callback therefore never touches this object, which may be gone when the loop runs it.
        g_idle_add(
            +[](gpointer data) -> gboolean {
              // Takes the probe back from the raw pointer, so it is freed on every way out of the
              // callback.
              const std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
              ComPtr<IOleInPlaceFrame> frame;
              ComPtr<IOleInPlaceUIWindow> document;
              RECT position, clip;
              OLEINPLACEFRAMEINFO info;
              if (Succeeded(probe->site->GetWindowContext(frame.Put(), document.Put(), &position,
                                                          &clip, &info)) &&
                  frame) {
                frame->SetStatusText(pw::IsPlainNativeParent(probe->parent)
                                         ? u"closed, its socket still there"
                                         : u"closed, its socket gone");
              }
              return G_SOURCE_REMOVE;
            },
            new Probe{site, parent_});
      }
    }
    // The window goes at once, before the idle callback above gets its turn.
    DestroyWindow();
    return S_OK;
  }
  HRESULT DoVerb(LONG verb, MSG*, IOleClientSite*, LONG, HWND parent,
                 const RECT* position) override {
    // Other verbs, and a second activation while the window exists, succeed without doing
    // anything. This comes before the check of position, so such calls may pass null.
    if (verb != OLEIVERB_INPLACEACTIVATE || window_ != 0) return S_OK;
    if (!position) return E_POINTER;
    parent_ = parent;
    // The rectangle's edges become a place and a size: 10, 20, 110, 70 gives a window at 10,20
    // that is 100 wide and 50 high.
    window_ = pw::CreateWindowInParent(parent, position->left, position->top,
                                       position->right - position->left,
                                       position->bottom - position->top);
    if (window_ == 0) return E_FAIL;
    // The procedure captures this, so the window must not outlive the object; the destructor
    // destroys it for that reason.
    pw::SetWindowProc(window_,
                      pw::MakeWndProc([this](pw::WindowId w, uint32_t m, uint64_t wp, int64_t lp) {
                        return OnMessage(w, m, wp, lp);
                      }));
    Paint();
    // Outside user mode the object is painted but nothing is loaded and no load event fires.
    // UserMode is also false when the site does not answer.
    if (UserMode()) pw::PostMessage(window_, kLoadMessage, 0, 0);
    return S_OK;
  }
  // IOleInPlaceObject and IOleInPlaceActiveObject.
  HRESULT GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = window_;
    return window_ ? S_OK : E_FAIL;
  }
  HRESULT InPlaceDeactivate() override {
    // Sets window_ back to 0, which lets a later DoVerb create a new window.
    DestroyWindow();
    return S_OK;
  }
  HRESULT SetObjectRects(const RECT* position, const RECT* clip) override {
    if (!position || !clip) return E_POINTER;
    // Counts calls that passed the null check; the Placed member reports the number.
    ++placed_;
    pw::PlaceInParent(window_, position->left, position->top, position->right - position->left,
                      position->bottom - position->top);
    // The part of the position inside the clip, measured from the window's own corner. Position
    // 10, 20, 110, 120 with clip 30, 0, 90, 100 gives 20, 0, 80, 80.
    const pw::Rect region{std::max(position->left, clip->left) - position->left,
                          std::max(position->top, clip->top) - position->top,
                          std::min(position->right, clip->right) - position->left,
                          std::min(position->bottom, clip->bottom) - position->top};
    pw::SetWindowRgn(window_, &region, true);
    Paint();  // at its new size, as a control redraws when placed
    return S_OK;
  }
  HRESULT TranslateAccelerator(MSG* msg) override {
    // Only key-down messages with wParam 0x25 to 0x28 are taken; 0x25 is reported as "accel 37".
    // S_FALSE tells the caller that the message was not used.
    if (!msg || msg->message != pw::kWmKeyDown || msg->wParam < 0x25 || msg->wParam > 0x28)
      return S_FALSE;
    Fire(kOnSendMessage, "accel " + std::to_string(msg->wParam));
    return S_OK;
  }
  // IOleControl.
  HRESULT OnAmbientPropertyChange(DISPID id) override {
    // Only reports the new mode. A switch to user mode here does not start a load, since DoVerb
    // alone posts the load message.
    if (id == DISPID_AMBIENT_USERMODE) Fire(kOnSendMessage, UserMode() ? "user on" : "user off");
    return S_OK;
  }
  // Persistence.
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = ph::kClsidKorvexP;
    return S_OK;
  }
  HRESULT InitNew() override { return S_OK; }
  HRESULT Load(IPropertyBag* bag, IErrorLog* log) override {
    Variant value;
    // A property that is missing or cannot be turned into text leaves the current value as it was;
    // the same holds for BGCOLOR below.
    if (Succeeded(bag->Read(u"SRC", &value, log)) &&
        Succeeded(VariantChangeType(&value, &value, 0, VT_BSTR)))
      src_ = BstrToUtf8(value.bstrVal);
    Variant colour;
    // The text is read as hexadecimal digits, so "FF8000" becomes 0xFF8000.
    if (Succeeded(bag->Read(u"BGCOLOR", &colour, log)) &&
        Succeeded(VariantChangeType(&colour, &colour, 0, VT_BSTR)))
      background_ = static_cast<uint32_t>(std::stoul(BstrToUtf8(colour.bstrVal), nullptr, 16));
    return S_OK;
  }
  HRESULT Load(IStream* stream) override {
    char magic[4];
    uint32_t size = 0;
    // The layout Save writes: the four letters, a 32-bit size in the machine's byte order, then
    // SRC without a terminator. A SRC of 10 bytes takes 18. The size is bounded before the string
    // is resized to it.
    if (Failed(ReadExact(stream, magic, 4)) || std::string(magic, 4) != "FAKE" ||
        Failed(ReadExact(stream, &size, 4)) || size > 4096)
      return E_FAIL;
    src_.resize(size);
    return ReadExact(stream, src_.data(), size);
  }
  // The property bag's Save stays callable beside the stream's.
  using IPersistPropertyBagBase::Save;
  HRESULT Save(IStream* stream, BOOL) override {
    const uint32_t size = static_cast<uint32_t>(src_.size());
    if (Failed(WriteExact(stream, "FAKE", 4)) || Failed(WriteExact(stream, &size, 4)))
      return STG_E_WRITEFAULT;
    return WriteExact(stream, src_.data(), size);
  }
  // Events.
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != kEvents.iid) return CONNECT_E_NOCONNECTION;
    *out = &point_;
    // The pointer handed out is a counted reference, which the caller must release.
    point_.AddRef();
    return S_OK;
  }
  HRESULT GetClassInfo(ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = MakeClassInfo(ph::kClsidKorvexP, &kInterface, &kEvents);
    return S_OK;
  }
  HRESULT GetGUID(DWORD kind, GUID* guid) override {
    // Only the id of the default event interface is offered. It is the same id FindConnectionPoint
    // accepts, so a host can pass it straight on.
    if (!guid || kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = kEvents.iid;
    return S_OK;
  }
  // IEmbeddedObject.
  HRESULT SetData(LONG size, void* data) override {
    // The object takes over the block and frees it here or in the destructor, so data must come
    // from the COM task allocator. A null pointer or a zero size leaves the object with no data
    // and a size of 0.
    CoTaskMemFree(embedded_);
    embedded_ = (size && data) ? data : nullptr;
    embedded_size_ = embedded_ ? size : 0;
    return S_OK;
  }
  HRESULT GetSize(LONG* size) override {
    if (!size) return E_POINTER;
    *size = embedded_size_;
    return S_OK;
  }

  // Arguments arrive in declared order: for the two-parameter members args[0] is the url and
  // args[1] the target. For a property, any access other than kPut is answered as a read.
  HRESULT CallMember(const MemberDesc& member, DispatchTable::Access access, VARIANT* args,
                     uint32_t, VARIANT* result) {
    const auto put_result = [&](Variant value) {
      // Detach hands the value's contents over to the caller's VARIANT. With no result wanted, the
      // value stays with the local Variant.
      if (result) *result = value.Detach();
      return S_OK;
    };
    switch (member.id) {
      case kSrc:
        if (access == DispatchTable::Access::kPut) {
          // A null string is stored as "(null)", so reading SRC back tells it from an empty one.
          // Setting SRC does not load anything; the value is used when the load message comes.
          src_ = args[0].bstrVal ? BstrToUtf8(args[0].bstrVal) : "(null)";
          return S_OK;
        }
        return put_result(Variant::Text(src_));
      case kSpeed:
        if (access == DispatchTable::Access::kPut) {
          speed_ = args[0].fltVal;
          return S_OK;
        }
        return put_result(Variant::Float(speed_));
      case kCount:
        // Reports the size last given to SetData, not a number of calls or items.
        return put_result(Variant::Int(embedded_size_));
      case kPlaced:
        return put_result(Variant::Int(placed_));
      case kTriggerEvent:
        // The sinks run inside this call, so the event arrives before TriggerEvent returns.
        Fire(kOnSendMessage, "trigger " + BstrToUtf8(args[0].bstrVal));
        return put_result(Variant::Bool(true));
      case kFail:
        return Hr(0x80070057);
      case kNavigate:
        return Browse(BstrToUtf8(args[0].bstrVal), BstrToUtf8(args[1].bstrVal), nullptr);
      case kAsk: {
        pw::DialogTemplate dialog;
        dialog.template_id = 223;
        dialog.controls = {{pw::DialogControl::Kind::kStatic, 1, "Pick one", false},
                           {pw::DialogControl::Kind::kRadio, 101, "First", true},
                           {pw::DialogControl::Kind::kRadio, 102, "Second", false},
                           {pw::DialogControl::Kind::kButton, 2, "Continue", false}};
        // Modal: the call returns to the script only once the dialog has been answered. The result
        // is the first entry in checked, or 0 when there is none.
        const pw::DialogResult answer = pw::RunModalDialog(window_, dialog);
        return put_result(Variant::Int(answer.checked.empty() ? 0 : answer.checked[0]));
      }
      case kPostSnapshot: {
        // The picture's first row, behind a PNG signature: enough for the host to pass on.
        std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // The signature takes 8 of the 64 bytes, so at most 56 pixels add one byte each, whatever
        // the row's width. The byte is bits 16 to 23: 0x336699 gives 0x33.
        for (uint32_t pixel : pw::GetPicture(window_)) {
          if (bytes.size() >= 64) break;
          bytes.push_back(static_cast<uint8_t>(pixel >> 16));
        }
        const bool sent =
            Succeeded(Browse(BstrToUtf8(args[0].bstrVal), BstrToUtf8(args[1].bstrVal), &bytes));
        // A failed navigation is reported as a false result, while the call itself still succeeds.
        return put_result(Variant::Bool(sent));
      }
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 protected:
  ~Fake() override {
    // The window goes first, because its procedure still points at this object.
    DestroyWindow();
    CoTaskMemFree(embedded_);
  }

 private:
  int64_t OnMessage(pw::WindowId w, uint32_t m, uint64_t wp, int64_t lp) {
    // The position is packed as two signed 16-bit halves, so the casts keep negative values: an lp
    // of 0xFFFB000A is x 10, y -5. With a wp of 1 the text below becomes " 10,-5 mk=1".
    const int x = static_cast<int16_t>(lp & 0xFFFF), y = static_cast<int16_t>((lp >> 16) & 0xFFFF);
    const std::string at =
        " " + std::to_string(x) + "," + std::to_string(y) + " mk=" + std::to_string(wp & 0xFF);
    switch (m) {
      case kLoadMessage:
        LoadObject();
        return 0;
      case pw::kWmLButtonDown:
        Fire(kOnSendMessage, "ldown" + at);
        return 0;
      case pw::kWmLButtonUp:
        Fire(kOnSendMessage, "lup" + at);
        return 0;
      case pw::kWmRButtonDown:
        Fire(kOnSendMessage, "rdown" + at);
        return 0;
      case pw::kWmMouseMove:
        // Moves are only counted, not reported one by one. Releasing the right button sends the
        // total, which is never reset.
        ++moves_;
        return 0;
      case pw::kWmRButtonUp: {
        Fire(kOnSendMessage, "moves " + std::to_string(moves_));
        pw::PopupMenu menu;
        menu.items = {{40014, "Rotate XY", true, false, false},
                      {0, "", false, false, true},
                      {40005, "Rotate Z", false, false, false},
                      {40020, "View Object", false, true, false}};
        int32_t sx = x, sy = y;
        // Converts sx and sy in place: the message gives client coordinates, the menu is placed in
        // screen coordinates.
        pw::ClientToScreen(w, &sx, &sy);
        pw::TrackPopupMenu(menu, pw::kTpmCenterAlign, sx, sy, w);
        return 0;
      }
      case pw::kWmCommand:
        // The command's id is in the low 16 bits, so picking "Rotate Z" is reported as "command
        // 40005".
        Fire(kOnSendMessage, "command " + std::to_string(wp & 0xFFFF));
        return 0;
      case pw::kWmKeyDown:
        Fire(kOnSendMessage, "key " + std::to_string(wp));
        return 0;
      default:
        return pw::DefWindowProc(w, m, wp, lp);
    }
  }

  // Loads when SRC, resolved against the page, names a readable file.
  void LoadObject() {
    // The plain SRC stays in use unless every step below succeeds, from finding the bind host to
    // reading the moniker's name.
    std::string url = src_;
    if (auto provider = site_.As<IServiceProvider>()) {
      ComPtr<IBindHost> bind_host;
      ComPtr<IMoniker> moniker;
      OLECHAR* name = nullptr;
      std::u16string wide = Utf8ToUtf16(src_);
      if (Succeeded(provider->QueryService(SID_IBindHost, IBindHost::kIid, bind_host.PutVoid())) &&
          bind_host &&
          Succeeded(bind_host->CreateMoniker(wide.data(), nullptr, moniker.Put(), 0)) &&
          Succeeded(moniker->GetDisplayName(nullptr, nullptr, &name))) {
        url = Utf16ToUtf8(name);
        // The display name was allocated for the caller, who must free it with the task allocator.
        CoTaskMemFree(name);
      }
    }
    Status("loading " + url);
    const auto path = platform::net::PathFromFileUrl(url);
    // Opened only to see whether it can be read; the contents are not used. A url that gives no
    // path ends as an aborted load, just like a file that will not open.
    FILE* file = path ? std::fopen(path->c_str(), "rb") : nullptr;
    if (!file) {
      Fire(kOnLoadAborted, "");
      return;
    }
    std::fclose(file);
    // A successful load fires both events in this order; a failed one fires OnLoadAborted alone.
    Fire(kOnSceneLoaded, "");
    Fire(kOnLoadFinished, "");
  }

  void Paint() {
    // Without a SRC the window gets the closed look, over a fixed area of 4096 by 4096 instead of
    // its measured size.
    if (src_.empty()) {
      pw::FillClosedLook(window_, pw::Rect{0, 0, 4096, 4096});
      return;
    }
    pw::Rect client;
    pw::GetClientRect(window_, &client);
    // An empty client area has no pixels to send, so it leaves before a device context is taken.
    if (client.right <= 0 || client.bottom <= 0) return;
    std::vector<uint32_t> bits(static_cast<size_t>(client.right) * client.bottom, background_);
    const pw::DcHandle dc = pw::GetDC(window_);
    // A negative height in a bitmap header means that rows run from top to bottom. The 32 bits a
    // pixel match the uint32_t elements of bits.
    pw::BitmapHeader header{client.right, -client.bottom, 32};
    pw::SetDIBitsToDevice(dc, 0, 0, client.right, client.bottom, 0, 0, 0,
                          static_cast<uint32_t>(client.bottom), bits.data(), header);
    pw::ReleaseDC(window_, dc);
  }

  bool UserMode() {
    // Asked afresh on each call, so a change by the host is seen at once. No dispatch interface, a
    // failed read or a value that is not VT_BOOL all count as false.
    auto ambient = site_.As<IDispatch>();
    Variant value;
    return ambient && Succeeded(DispatchGet(ambient.Get(), DISPID_AMBIENT_USERMODE, &value)) &&
           value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE;
  }

  ComPtr<IWebBrowserApp> BrowserApp() {
    ComPtr<IWebBrowserApp> browser;
    // The service's result code is not looked at; callers test the returned pointer, which is null
    // when the site offers no services.
    if (auto provider = site_.As<IServiceProvider>())
      provider->QueryService(SID_SWebBrowserApp, IWebBrowserApp::kIid, browser.PutVoid());
    return browser;
  }

  void Status(const std::string& text) {
    if (auto browser = BrowserApp()) {
      BSTR bstr = BstrFromUtf8(text);
      browser->put_StatusText(bstr);
      // The browser only borrows the string for the call, so it is freed here.
      SysFreeString(bstr);
    }
  }

  HRESULT Browse(const std::string& url, const std::string& target,
                 const std::vector<uint8_t>* post) {
    auto browser = BrowserApp();
    // Without a browser or a url nothing is sent, and PostSnapshotPNG then answers false.
    if (!browser || url.empty()) return E_FAIL;
    Variant frame = Variant::Text(target);
    Variant data;
    if (post) {
      // The type and the array belong together: a one-dimensional array of bytes, indexed from 0,
      // with one element for each byte of post.
      data.vt = VT_ARRAY | VT_UI1;
      data.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(post->size()));
      void* raw = nullptr;
      // Locks the array and yields its memory. The matching unaccess must come before the array is
      // passed to Navigate.
      SafeArrayAccessData(data.parray, &raw);
      std::copy(post->begin(), post->end(), static_cast<uint8_t*>(raw));
      SafeArrayUnaccessData(data.parray);
    }
    BSTR bstr = BstrFromUtf8(url);
    // The target goes in as the frame name. The post data is passed only when there is some, so
    // Navigate and PostSnapshotPNG share this call.
    const HRESULT hr = browser->Navigate(bstr, nullptr, &frame, post ? &data : nullptr, nullptr);
    SysFreeString(bstr);
    return hr;
  }

  void Fire(DISPID id, const std::string& text) {
    for (const ComPtr<IDispatch>& sink : point_.DispatchSinks()) {
      Variant arg = Variant::Text(text);
      DISPPARAMS params;
      params.rgvarg = &arg;
      // Only OnSendMessage carries its text; the load events are declared without parameters, so
      // the sink is told of none.
      params.cArgs = id == kOnSendMessage ? 1 : 0;
      // The result is ignored, so a sink that returns an error does not keep the next one from
      // being called.
      sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
  }

  void DestroyWindow() {
    // Close, deactivation and the destructor all come here, often one after another; the zero set
    // below makes a repeated call do nothing.
    if (window_ != 0) pw::DestroyWindow(window_);
    window_ = 0;
  }

  ComPtr<IOleClientSite> site_;
  ConnectionPoint point_;
  // Set by DoVerb and kept after the window is gone, so Close can still ask about the parent when
  // deactivation came first.
  uint64_t parent_ = 0;
  pw::WindowId window_ = 0;
  std::string src_;
  // The fill colour when BGCOLOR is not given; its red, green and blue bytes are 0x33, 0x66 and
  // 0x99.
  uint32_t background_ = 0x336699;
  float speed_ = 0.1f;
  int moves_ = 0;
  // Owned by this object; embedded_size_ is 0 whenever this is null.
  void* embedded_ = nullptr;
  LONG embedded_size_ = 0;
  int32_t placed_ = 0;
};

class Factory final : public ComObject<Factory, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The class cannot be made part of another object, so an outer one is refused before anything
    // is created.
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<Fake> fake = MakeComObject<Fake>();
    // The local reference ends with this function. The one QueryInterface adds keeps the object
    // alive, and if the interface is not supported the object is destroyed here.
    return static_cast<IOleObject*>(fake.Get())->QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID iid,
                                                                            void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(clsid == ph::kClsidKorvexP)) return CLASS_E_CLASSNOTAVAILABLE;
  // The factory also lives on only through the reference QueryInterface hands to the caller.
  return MakeComObject<Factory>()->QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  // The library links its own COM layer, so the count is of its own objects. Any that is still
  // alive keeps the library loaded.
  return ModuleObjectCount() == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) const KvxVirtualParent* KvxGetVirtualParent(
    uint32_t version) {
  // Gives the host a way into this library's own copy of the window layer, which is separate from
  // the host's. The version asked for is passed on unchanged.
  return pw::GetVirtualParentTable(version);
}
