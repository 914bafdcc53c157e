#include "platform/plenar_host/host.h"

#include <glib.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/base/file_bytes.h"
#include "platform/base/library.h"
#include "platform/base/output_file.h"
#include "platform/com/bstr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"
#include "platform/com/memory.h"
#include "platform/com/ole.h"
#include "platform/com/ole_bases.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/net/transfer.h"
#include "platform/net/url.h"
#include "platform/net/url_moniker.h"
#include "platform/plenar_host/korvex_control.h"
#include "platform/plenar_host/options.h"
#include "platform/plenar_host/output.h"
#include "platform/plenar_host/page_reader.h"
#include "platform/plenar_host/png_writer.h"
#include "platform/plenar_host/script.h"
#include "platform/plenar_host/urls.h"
#include "platform/web/page_view.h"
#include "platform/window/backend.h"
#include "platform/window/virtual_parent.h"
#include "platform/window/window_system.h"

namespace platform::plenar_host {
namespace {

using namespace platform::com;

constexpr char kSnapshotUrl[] = "http://plenar-host.invalid/snapshot";
constexpr int64_t kDragStepMs = 17;
// Waits for what is sure to come once asked (a page loading and laying its controls out, a
// `js` answer, a promised snapshot) end only at the run's own limit (--timeout): a slow
// machine is not a failure.
constexpr int64_t kUntilTimeoutMs = INT64_MAX / 1000;
constexpr uint32_t kVkShift = 0x10, kVkControl = 0x11;
constexpr uint32_t kWmKeyDown = 0x0100, kWmKeyUp = 0x0101;
// Controls a page may have made in all, closed ones included (kMaxControls open at once).
constexpr size_t kMaxPageControls = 1024;

// Files read whole (pages, --embed) larger than this are refused as unreadable.
constexpr size_t kMaxFileBytes = size_t{256} << 20;

std::optional<std::vector<uint8_t>> ReadFile(const std::string& path) {
  return platform::base::ReadFileBytes(path, kMaxFileBytes);
}

std::string ValueText(const VARIANT& value) {
  VARIANT v;
  VariantCopyInd(&v, &value);
  std::string out;
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      out = "null";
      break;
    case VT_BOOL:
      out = v.boolVal ? "true" : "false";
      break;
    case VT_R4:
      out = ShortestFloat(v.fltVal);
      break;
    case VT_R8:
      out = ShortestFloat(v.dblVal);
      break;
    case VT_BSTR:
      out = v.bstrVal ? JsonString(BstrToUtf8(v.bstrVal)) : "null";
      break;
    default: {
      VARIANT text;
      if (Succeeded(VariantChangeType(&text, &v, 0, VT_BSTR)) && text.vt == VT_BSTR) {
        const bool number = v.vt == VT_I1 || v.vt == VT_I2 || v.vt == VT_I4 || v.vt == VT_I8 ||
                            v.vt == VT_UI1 || v.vt == VT_UI2 || v.vt == VT_UI4 || v.vt == VT_UI8 ||
                            v.vt == VT_INT || v.vt == VT_UINT;
        const std::string s = BstrToUtf8(text.bstrVal);
        out = number ? s : JsonString(s);
      } else {
        out = "null";
      }
      VariantClear(&text);
    }
  }
  VariantClear(&v);
  return out;
}

bool EqualRects(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A URL that would run script in the page rather than open a document.
bool IsScriptUrl(const std::string& url) {
  std::string scheme;
  for (char ch : url) {
    if (ch == ':') break;
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return scheme == "javascript" || scheme == "vbscript" || scheme == "data";
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top);
}

std::string RectText(const web::ViewRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

class Host;
struct Control;

// An IDispatch (or an interface derived from it) without type information, answering by
// DISPID only: the host's objects that controls call, never script.
template <class Interface>
class ByDispid : public Interface {
 public:
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t count, LCID, DISPID* ids) override {
    for (uint32_t i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
};

// The control's view of its page: what a browser's site, frame and services answer.
class Site final
    : public ComObject<Site, IOleClientSiteBase, IOleInPlaceSiteBase, IOleInPlaceFrameBase,
                       IOleControlSiteBase, IServiceProviderBase, ByDispid<IDispatch>> {
 public:
  Site(Host* host, Control* control) : host_(host), control_(control) {}
  void Detach() { control_ = nullptr; }

  // IOleWindow (site and frame).
  HRESULT GetWindow(HWND* window) override;
  // IOleClientSite.
  HRESULT ShowObject() override { return S_OK; }
  HRESULT OnShowWindow(BOOL) override { return S_OK; }
  HRESULT GetContainer(IOleContainer** container) override {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
  }
  // IOleInPlaceSite.
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override { return S_OK; }
  HRESULT OnUIActivate() override { return S_OK; }
  HRESULT OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT OnInPlaceDeactivate() override { return S_OK; }
  HRESULT OnPosRectChange(const RECT*) override { return S_OK; }
  HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                           RECT* clip, OLEINPLACEFRAMEINFO* info) override;
  // IOleInPlaceFrame.
  HRESULT SetStatusText(const OLECHAR* text) override;
  HRESULT SetActiveObject(IOleInPlaceActiveObject*, const OLECHAR*) override { return S_OK; }
  HRESULT EnableModeless(BOOL) override { return S_OK; }
  // IOleControlSite.
  HRESULT OnControlInfoChanged() override { return S_OK; }
  HRESULT LockInPlaceActive(BOOL) override { return S_OK; }
  HRESULT OnFocus(BOOL) override { return S_OK; }
  HRESULT TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
  HRESULT TranslateAccelerator(MSG*, WORD) override { return S_FALSE; }
  // IServiceProvider.
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override;
  // IDispatch: the ambient properties.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                 uint32_t*) override;

  bool user_mode = true;

 private:
  Host* host_;
  Control* control_;  // null once the control closed
};

// SID_SWebBrowserApp: navigation and the status bar.
class Browser final : public ComObject<Browser, ByDispid<IWebBrowserAppBase>> {
 public:
  Browser(Host* host, Control* control) : host_(host), control_(control) {}
  void Detach() { control_ = nullptr; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT Navigate(BSTR url, VARIANT* flags, VARIANT* target, VARIANT* post_data,
                   VARIANT* headers) override;
  HRESULT put_StatusText(BSTR text) override;
  HRESULT get_StatusText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = BstrFromUtf8(status_);
    return S_OK;
  }

  std::string status_;

 private:
  Host* host_;
  Control* control_;
};

// The control's events, by DISPID.
class EventSink final : public ComObject<EventSink, ByDispid<IDispatch>> {
 public:
  EventSink(Host* host, Control* control, IID events)
      : host_(host), control_(control), events_(events) {}
  void Detach() { control_ = nullptr; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 uint32_t*) override;

 protected:
  void* QueryExtra(REFIID iid) override {
    return iid == events_ ? static_cast<IDispatch*>(this) : nullptr;
  }

 private:
  Host* host_;
  Control* control_;
  IID events_;
};

struct Control {
  ControlEntry entry;
  std::string name;  // the id as output lines write it: the page chose it
  uint64_t parent = 0;
  RECT position;
  RECT clip;
  web::ViewRect box;    // window mode: the OBJECT's box in the view
  web::ViewRect shown;  // and the part of it the page shows (empty: none)
  ComPtr<IUnknown> object;
  ComPtr<Site> site;
  ComPtr<Browser> browser;
  ComPtr<EventSink> sink;
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  const InterfaceDesc* events = nullptr;
  const InterfaceDesc* members = nullptr;  // the default interface, what page script sees
  std::map<std::string, int64_t> fired;    // event name -> firings not yet waited for
  struct DialogAnswer {
    int64_t choice = 0;  // 0: default
    std::vector<std::pair<int32_t, std::string>> states;
  };
  std::deque<DialogAnswer> dialog_answers;
  std::deque<std::optional<std::string>> file_answers;  // none: cancel
  std::deque<int64_t> menu_answers;                     // 0: none
  std::optional<std::vector<uint8_t>> snapshot;
  // The load begun last (at open, by LoadKorvex, by user mode coming back): under way
  // until the control fires OnLoadFinished or OnLoadAborted. An end nobody saw begin (the
  // control reopened by itself) ends the current one.
  enum class LoadEnd { kNone, kFinished, kAborted };
  bool loading = false;
  LoadEnd load_end = LoadEnd::kNone;
  bool open = false;
  bool bound = false;         // window mode: the page reported its OBJECT
  bool element_gone = false;  // and has since removed it: the control goes
};

class Host final : public ScriptRunner {
 public:
  Host(std::function<void(const std::string&)> out, std::function<void(const std::string&)> err)
      : out_(std::move(out)), err_(std::move(err)) {}

  int Run(const std::vector<std::string>& args);

  void Line(const std::string& text) { out_(text); }
  IBindHost* bind_host() const { return bind_host_.Get(); }
  const KvxVirtualParent* table() const { return table_; }

  void OnEvent(Control* c, DISPID id, DISPPARAMS* params) {
    const MemberDesc* member = c->events ? c->events->FindById(id) : nullptr;
    const std::string name = member ? member->name : "dispid" + std::to_string(id);
    std::string line = "event " + c->name + " " + name;
    if (name == "OnSendMessage" && params && params->cArgs > 0) {
      VARIANT text;
      if (Succeeded(VariantChangeType(&text, &params->rgvarg[params->cArgs - 1], 0, VT_BSTR)))
        line += " " + JsonString(BstrToUtf8(text.bstrVal));
      VariantClear(&text);
    }
    Line(line);
    if (view_) {
      // The page's handlers run once the call that caused the event returned to it.
      std::string args;
      for (uint32_t i = params ? params->cArgs : 0; i > 0; --i)
        args += (args.empty() ? "" : ",") + ValueText(params->rgvarg[i - 1]);
      const std::string fire = "typeof __kvxFire === 'function' && __kvxFire(" +
                               std::to_string(IndexOf(c)) + "," + JsonString(name) + ",[" + args +
                               "])";
      // Events of a control that loads faster than its page wait for the page's handlers.
      if (page_ready_) {
        view_->Evaluate(fire, nullptr);
      } else {
        early_fires_.push_back(fire);
      }
    }
    ++c->fired[name];
    if (name == "OnLoadFinished" || name == "OnLoadAborted") {
      c->loading = false;
      c->load_end =
          name == "OnLoadFinished" ? Control::LoadEnd::kFinished : Control::LoadEnd::kAborted;
    }
  }

  void OnNavigate(Control* c, const std::string& url, const std::string& target,
                  const std::optional<std::vector<uint8_t>>& post) {
    if (url == kSnapshotUrl && post) {
      c->snapshot = *post;
      return;
    }
    std::string line = "navigate " + c->name + " " + JsonString(url) + " " + JsonString(target);
    if (post) line += " post " + std::to_string(post->size());
    Line(line);
    if (post) {
      Post(net::ResolveUrl(base_url_, url), *post);
      return;
    }
    if (view_ && !post && !IsScriptUrl(url))
      view_->Evaluate("window.open(" + JsonString(url) + "," + JsonString(target) + ")", nullptr);
  }

  void OnStatus(Control* c, const std::string& text) {
    Line("status " + c->name + " " + JsonString(text));
  }

  size_t IndexOf(const Control* c) const {
    for (size_t i = 0; i < controls_.size(); ++i) {
      if (controls_[i].get() == c) return i;
    }
    return controls_.size();
  }

  // A request of the page's script for a control's members, checked against the control's
  // type information before it reaches the control.
  web::MemberAnswer AnswerMember(const web::MemberRequest& request);

  Control* ByParent(uint64_t parent) {
    for (auto& c : controls_) {
      if (c->parent == parent && parent != 0) return c.get();
    }
    return current_;
  }

 private:
  bool ReadControls(const Options& options);
  // A control for the entry, with the run's PARAMs and sizes; not yet open.
  Control* AddControl(ControlEntry entry, const Options& options);
  // Window mode over a page: makes and opens a control for each OBJECT the page's script
  // reported from the document the browser shows, as it was parsed and as OBJECTs enter it.
  void AddPageControls(const std::string& report);
  // The page's bytes from a file or over http(s); nothing when it cannot be read.
  std::optional<std::vector<uint8_t>> ReadPageBytes(const std::string& url);
  bool Open(Control* c, const Options& options);
  // Window mode: the page, with a socket for each control; false without a display.
  bool OpenPage(const Options& options);
  // Window mode: moves each control's socket over its visible part and tells the control.
  void OnLayout(const std::vector<web::ObjectLayout>& layouts);
  void Close(Control* c);
  // A load of the control begins: waits for a load wait for this one.
  static void BeginLoad(Control* c) {
    c->loading = true;
    c->load_end = Control::LoadEnd::kNone;
  }
  // Closes the controls whose OBJECT left the page, unless a member call is under way.
  void CloseRemoved();
  // The controls close together: the library asks all their players to end before it waits
  // for any (when it offers the bracket).
  void CloseAll() {
    using Bracket = void();
    Bracket* begin = library_ ? library_->GetFunction<Bracket>("KvxBeginClosingTogether") : nullptr;
    Bracket* end = library_ ? library_->GetFunction<Bracket>("KvxEndClosingTogether") : nullptr;
    if (begin && end) begin();
    for (auto& c : controls_) Close(c.get());
    if (begin && end) end();
  }
  // Sends data to an http(s) URL as a POST, as a browser sends a form.
  void Post(const std::string& url, const std::vector<uint8_t>& data);
  // Runs the loop until done() or the time is up; false when it ran out.
  // Runs until done() or ms have passed, or the run's time is up; false when it ran out.
  // Headless on the library's manual clock, the ms are the clock's: it moves a frame at a
  // time, the players settling before and after each step.
  bool RunUntil(const std::function<bool()>& done, int64_t ms);
  // The same on real time, for what the network does.
  bool RunUntilReal(const std::function<bool()>& done, int64_t ms);
  // Manual clock: runs the loop until the players can do nothing more before the clock moves
  // (nothing to dispatch, no local file read on, their loads idle, every frame drawn); false
  // when the run's time is up first.
  bool Settle();
  // Whether anything was dispatched.
  bool DispatchPending();
  // "SCRIPT:LINE: " of a command of the script; nothing for the run's own commands.
  std::string Where(const Command& command) const {
    return options_->script && command.line > 0
               ? *options_->script + ":" + std::to_string(command.line) + ": "
               : std::string();
  }
  // One command: kExitOk, or the status that ends the script (a wait ran out, the control
  // it needs has closed).
  int Execute(const Command& command);
  // Prints the command's time-out line: the status that ends the script.
  int TimedOut(const Command& command);
  int Select(const Command& command) override;
  int Version(const Command& command) override;
  int End(const Command& command) override;
  int Js(const Command& command) override;
  int Pause(const Command& command) override;
  int WaitLoaded(const Command& command) override;
  int WaitEvent(const Command& command) override;
  int Mouse(const Command& command) override;
  int KeyUpDown(const Command& command) override;
  int Property(const Command& command) override;
  int Snapshot(const Command& command) override;
  int WindowPng(const Command& command) override;
  int WindowSize(const Command& command) override;
  int ScreenPng(const Command& command) override;
  int ScreenPixel(const Command& command) override;
  int ScreenKey(const Command& command) override;
  int ScreenPointer(const Command& command) override;
  int Resize(const Command& command) override;
  int Rects(const Command& command) override;
  int UserMode(const Command& command) override;
  int SaveStream(const Command& command) override;
  int Page(const Command& command) override;
  int CloseControl(const Command& command) override;
  int QueueDialogAnswer(const Command& command) override;
  int QueueFileAnswer(const Command& command) override;
  int QueueMenuAnswer(const Command& command) override;
  // The library's KorvexVersion's Version as a JSON string, or "failed".
  std::string LibraryVersion();
  // Runs the control's first property page in a modal frame: "applied", "cancelled" or
  // "failed".
  std::string RunPage(Control* c);
  HRESULT Invoke(Control* c, const std::string& name, WORD flags, std::vector<Variant> args,
                 VARIANT* result);
  void Report(const Command& command, Control* c, HRESULT hr, const VARIANT& result);
  void Input(Control* c, const Command& command);
  void Key(Control* c, uint32_t vk, bool down);

  std::function<void(const std::string&)> out_, err_;
  std::string base_url_;
  ComPtr<IBindHost> bind_host_;
  std::vector<std::unique_ptr<Control>> controls_;
  Control* current_ = nullptr;
  std::unique_ptr<base::Library> library_;
  DllGetClassObjectFn get_class_object_ = nullptr;
  const KvxVirtualParent* table_ = nullptr;  // headless only
  std::unique_ptr<web::PageView> view_;      // window mode only
  std::vector<web::ObjectLayout> layouts_;   // the page's last layout report
  bool laid_out_ = false;
  bool ended_ = false;  // the script's `end` ran
  bool page_ready_ = false;               // the page has loaded: events reach it at once
  std::vector<std::string> early_fires_;  // events fired before, in order
  bool page_gone_ = false;                // the page navigated away: its controls close
  const Options* options_ = nullptr;
  bool page_objects_ = false;  // window mode over a page: its controls come from its document
  bool objects_read_ = false;  // and the page has reported them
  bool open_failed_ = false;
  int member_calls_ = 0;                  // the page's member calls under way
  int64_t deadline_us_ = 0;
  // Headless, the library's manual clock, when it offers one (each null otherwise).
  int32_t (*use_manual_clock_)(int32_t) = nullptr;
  int32_t (*players_settled_)(int32_t) = nullptr;
  uint32_t (*advance_clock_)(uint32_t) = nullptr;
  int32_t (*pulse_due_frame_)() = nullptr;
  bool output_failed_ = false;  // an image or saved stream asked for was not written
  bool load_failed_ = false;    // a load waited for aborted
  // Posts whose answer has not ended yet.
  std::shared_ptr<size_t> pending_posts_ = std::make_shared<size_t>(0);
};

HRESULT Site::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = control_ ? control_->parent : 0;
  return control_ ? S_OK : E_FAIL;
}

HRESULT Site::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                               RECT* position, RECT* clip, OLEINPLACEFRAMEINFO* info) {
  if (!frame || !document || !position || !clip) return E_POINTER;
  *frame = static_cast<IOleInPlaceFrame*>(this);
  AddRef();
  *document = nullptr;
  if (control_) {
    *position = control_->position;
    *clip = control_->clip;
  }
  if (info) {
    info->fMDIApp = 0;
    info->hwndFrame = control_ ? control_->parent : 0;
    info->haccel = 0;
    info->cAccelEntries = 0;
  }
  return S_OK;
}

HRESULT Site::SetStatusText(const OLECHAR* text) {
  if (control_) host_->OnStatus(control_, text ? Utf16ToUtf8(text) : std::string());
  return S_OK;
}

HRESULT Site::QueryService(REFGUID service, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (service == SID_SWebBrowserApp && control_)
    return control_->browser->QueryInterface(iid, object);
  // Downloads bind through the page: names resolve against it (or the current directory).
  if (service == SID_IBindHost) return host_->bind_host()->QueryInterface(iid, object);
  return E_NOINTERFACE;
}

HRESULT Site::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                     uint32_t*) {
  if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
  if (id == DISPID_AMBIENT_USERMODE) {
    if (result) {
      VariantClear(result);
      result->vt = VT_BOOL;
      result->boolVal = user_mode ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT Browser::Navigate(BSTR url, VARIANT*, VARIANT* target, VARIANT* post_data, VARIANT*) {
  if (!control_) return E_FAIL;
  std::string frame;
  if (target) {
    VARIANT t;
    if (Succeeded(VariantCopyInd(&t, target)) && t.vt == VT_BSTR) frame = BstrToUtf8(t.bstrVal);
    VariantClear(&t);
  }
  std::optional<std::vector<uint8_t>> post;
  if (post_data) {
    VARIANT p;
    if (Succeeded(VariantCopyInd(&p, post_data)) && p.vt == (VT_ARRAY | VT_UI1) && p.parray) {
      void* data = nullptr;
      LONG low = 0, high = -1;
      SafeArrayGetLBound(p.parray, 1, &low);
      SafeArrayGetUBound(p.parray, 1, &high);
      if (high >= low && Succeeded(SafeArrayAccessData(p.parray, &data))) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        post.emplace(bytes, bytes + (static_cast<int64_t>(high) - low + 1));
        SafeArrayUnaccessData(p.parray);
      } else {
        post.emplace();
      }
    }
    VariantClear(&p);
  }
  host_->OnNavigate(control_, BstrToUtf8(url), frame, post);
  return S_OK;
}

HRESULT Browser::put_StatusText(BSTR text) {
  status_ = BstrToUtf8(text);
  if (control_) host_->OnStatus(control_, status_);
  return S_OK;
}

HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                          uint32_t*) {
  if (control_) host_->OnEvent(control_, id, params);
  return S_OK;
}

// Whether the control's table has the members that set dialog states and answer files
// (older libraries' tables end before them).
bool HasStateMembers(const KvxVirtualParent* table) {
  return table->size >= offsetof(KvxVirtualParent, set_file_handler) + sizeof(table->set_file_handler);
}

// The virtual parent's dialogs and menus, answered from the current control's queue.
void AnswerDialog(void* context, uint64_t parent, const KvxDialog* dialog,
                  KvxDialogAnswer* answer) {
  auto* host = static_cast<Host*>(context);
  Control* c = host->ByParent(parent);
  std::string message, options, state;
  int32_t first = 0;
  for (uint32_t i = 0; i < dialog->control_count; ++i) {
    const KvxDialogControl& k = dialog->controls[i];
    if (k.kind == KVX_DIALOG_STATIC && message.empty() && k.text) message = k.text;
    if (k.kind == KVX_DIALOG_RADIO) {
      if (first == 0) first = k.id;
      options += (options.empty() ? "" : ",") + std::to_string(k.id);
    }
    // Check boxes and edits as the dialog opened.
    if (k.kind == KVX_DIALOG_CHECK_BOX || k.kind == KVX_DIALOG_EDIT) {
      state += (state.empty() ? "" : ",") + std::to_string(k.id) + ":" +
               (k.kind == KVX_DIALOG_CHECK_BOX ? std::string(k.checked ? "1" : "0")
                                               : JsonString(k.text ? k.text : ""));
    }
  }
  Control::DialogAnswer scripted;
  if (c && !c->dialog_answers.empty()) {
    scripted = std::move(c->dialog_answers.front());
    c->dialog_answers.pop_front();
  }
  int64_t choice = scripted.choice;
  if (choice == 0) choice = first;
  // A dialog with options answers with one of them; one without, with its button.
  if (first != 0) answer->checked = static_cast<int32_t>(choice);
  if (first == 0 && choice != 0) answer->button = static_cast<int32_t>(choice);
  // Then the settings, in order: check boxes and radios on or off, edits a text, buttons
  // a click.
  const KvxVirtualParent* table = host->table();
  if (!HasStateMembers(table)) scripted.states.clear();
  for (const auto& [id, value] : scripted.states) {
    int32_t kind = -1;
    for (uint32_t i = 0; i < dialog->control_count; ++i) {
      if (dialog->controls[i].id == id) kind = dialog->controls[i].kind;
    }
    if (kind == KVX_DIALOG_BUTTON && value == "click") {
      answer->button = id;
    } else if (kind == KVX_DIALOG_RADIO && (value == "on" || value == "off")) {
      if (value == "on") answer->checked = id;
      if (value == "off" && answer->checked == id) answer->checked = 0;
      table->set_dialog_check(id, value == "on");
    } else if (kind == KVX_DIALOG_CHECK_BOX && (value == "on" || value == "off")) {
      table->set_dialog_check(id, value == "on");
    } else if (kind == KVX_DIALOG_EDIT) {
      table->set_dialog_text(id, value.c_str());
    } else {
      host->Line("dialog " + (c ? c->name : std::string("-")) + " ignored " + std::to_string(id) +
                 "=" + value);
    }
  }
  host->Line("dialog " + (c ? c->name : std::string("-")) + " " +
             std::to_string(dialog->template_id) + " message=" + JsonString(message) +
             " options=" + options + (state.empty() ? "" : " state=" + state) + " -> " +
             std::to_string(first != 0 ? answer->checked : answer->button));
}

// The virtual parent's open-file dialogs, answered from the current control's queue
// (cancelled when it is empty).
int32_t AnswerFile(void* context, uint64_t parent, const char* title, const char* filter,
                   const char* /*initial*/, char* path, size_t capacity) {
  auto* host = static_cast<Host*>(context);
  Control* c = host->ByParent(parent);
  std::optional<std::string> chosen;
  if (c && !c->file_answers.empty()) {
    chosen = c->file_answers.front();
    c->file_answers.pop_front();
  }
  if (chosen && chosen->size() >= capacity) chosen.reset();
  host->Line("file " + (c ? c->name : std::string("-")) + " " + JsonString(title) + " " +
             JsonString(filter) + " -> " + (chosen ? *chosen : std::string("cancel")));
  if (!chosen) return 0;
  std::copy(chosen->begin(), chosen->end(), path);
  path[chosen->size()] = '\0';
  return 1;
}

uint32_t AnswerMenu(void* context, uint64_t parent, const KvxMenuItem* items, uint32_t count,
                    int32_t, int32_t) {
  auto* host = static_cast<Host*>(context);
  Control* c = host->ByParent(parent);
  std::string listed;
  for (uint32_t i = 0; i < count; ++i) {
    if (items[i].flags & KVX_MENU_SEPARATOR) continue;
    listed += (listed.empty() ? "" : ",") + std::to_string(items[i].id);
    if (items[i].flags & KVX_MENU_CHECKED) listed += "+";
    if (items[i].flags & KVX_MENU_GRAYED) listed += "-";
  }
  int64_t choice = 0;
  if (c && !c->menu_answers.empty()) {
    choice = c->menu_answers.front();
    c->menu_answers.pop_front();
  }
  host->Line("menu " + (c ? c->name : std::string("-")) + " " + listed + " -> " +
             (choice == 0 ? std::string("none") : std::to_string(choice)));
  return static_cast<uint32_t>(choice);
}

// Takes the answer to a post and drops it: it would show in the post's target, which a
// headless run has not and a window run leaves to its page.
class PostAnswer final : public net::TransferClient {
 public:
  explicit PostAnswer(std::shared_ptr<size_t> pending) : pending_(std::move(pending)) {
    ++*pending_;
  }
  ~PostAnswer() override { --*pending_; }
  void OnTransferData(net::Transfer& transfer, uint64_t, bool, bool) override {
    uint8_t buffer[16384];
    size_t got = 0;
    while (transfer.Read(buffer, sizeof buffer, &got) == net::ReadResult::kData) {
    }
  }
  void OnTransferStop(net::Transfer&, const net::TransferResult&) override {}

 private:
  // Shared: a post still running when the host ends must not count into freed memory.
  std::shared_ptr<size_t> pending_;
};

void Host::Post(const std::string& url, const std::vector<uint8_t>& data) {
  net::TransferOptions options;
  options.post_data.emplace(data.begin(), data.end());
  net::TransferResult failure;
  if (!net::Transfer::Start(url, std::make_shared<PostAnswer>(pending_posts_), options, &failure))
    err_("plenar-host: cannot post to " + url + ": " + failure.message);
}

// Collects a page as it arrives.
class PageReader final : public net::TransferClient {
 public:
  void OnTransferData(net::Transfer& transfer, uint64_t, bool, bool) override {
    uint8_t buffer[16384];
    size_t got = 0;
    while (transfer.Read(buffer, sizeof buffer, &got) == net::ReadResult::kData) {
      if (bytes.size() + got > kMaxPageBytes) {
        transfer.Abort();
        return;
      }
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
  }
  void OnTransferStop(net::Transfer&, const net::TransferResult& result) override {
    ok = result.ok();
    done = true;
  }

  static constexpr size_t kMaxPageBytes = size_t{16} << 20;
  std::vector<uint8_t> bytes;
  bool done = false;
  bool ok = false;
};

std::optional<std::vector<uint8_t>> Host::ReadPageBytes(const std::string& url) {
  if (const auto path = net::PathFromFileUrl(url)) return ReadFile(*path);
  auto reader = std::make_shared<PageReader>();
  if (!net::Transfer::Start(url, reader)) return std::nullopt;
  if (!RunUntilReal([&] { return reader->done; }, INT32_MAX) || !reader->ok) return std::nullopt;
  return std::move(reader->bytes);
}

bool Host::ReadControls(const Options& options) {
  std::vector<char> cwd_buffer(PATH_MAX);
  const std::string cwd = getcwd(cwd_buffer.data(), cwd_buffer.size()) ? cwd_buffer.data() : "/";
  base_url_ = CurrentDirectoryUrl();
  std::vector<ControlEntry> entries;
  if (options.target && IsPageName(*options.target)) {
    base_url_ = UrlFromArgument(*options.target, cwd);
    // A window reads the controls from the document the browser shows, when it shows it:
    // one parse, one fetch.
    if (!options.headless) {
      const auto path = net::PathFromFileUrl(base_url_);
      if (path && access(path->c_str(), R_OK) != 0) {
        err_("plenar-host: cannot read " + *options.target);
        return false;
      }
      page_objects_ = true;
      bind_host_ = net::CreatePageBindHost(base_url_);
      return true;
    }
    const auto page = ReadPageBytes(base_url_);
    if (!page) {
      err_("plenar-host: cannot read " + *options.target);
      return false;
    }
    entries = ReadPage(*page, /*scripting=*/false);
  } else {
    ControlEntry entry;
    entry.id = "plenar";
    if (options.target) entry.params.emplace_back("SRC", *options.target);
    entries.push_back(std::move(entry));
  }
  bind_host_ = net::CreatePageBindHost(base_url_);
  for (ControlEntry& entry : entries) AddControl(std::move(entry), options);
  return true;
}

Control* Host::AddControl(ControlEntry entry, const Options& options) {
  for (const auto& [name, value] : options.params) SetParam(&entry, name, value);
  if (entry.width == 0) entry.width = options.width;
  if (entry.height == 0) entry.height = options.height;
  auto c = std::make_unique<Control>();
  c->name = WordText(entry.id);
  c->entry = std::move(entry);
  controls_.push_back(std::move(c));
  return controls_.back().get();
}

bool Host::Open(Control* c, const Options& options) {
  // In a page, within what a window may be: the layout places it over what the page shows.
  const int32_t most = view_ ? window::kMaxWindowSide : INT32_MAX;
  const int32_t w = std::min(c->entry.width, most), h = std::min(c->entry.height, most);
  // The native parent: a virtual one headless, else the control's socket in the page.
  c->parent = table_ ? table_->create(w, h) : view_->AddSocket();
  if (c->parent == 0) return false;
  c->position = {0, 0, w, h};
  c->clip = c->position;
  // A control opens its object as it is placed in the page.
  BeginLoad(c);
  ComPtr<IClassFactory> factory;
  if (Failed(get_class_object_(kClsidKorvexP, IClassFactory::kIid, factory.PutVoid())) || !factory)
    return false;
  if (Failed(factory->CreateInstance(nullptr, IUnknown::kIid, c->object.PutVoid())) || !c->object)
    return false;
  auto ole = c->object.As<IOleObject>();
  if (!ole) return false;
  c->site = MakeComObject<Site>(this, c);
  c->browser = MakeComObject<Browser>(this, c);
  ole->SetClientSite(static_cast<IOleClientSite*>(c->site.Get()));
  // The persisted data: a stream, or a new control and the PARAMs.
  if (options.stream) {
    ComPtr<IStream> stream;
    auto persist = c->object.As<IPersistStreamInit>();
    if (!persist || Failed(CreateFileStream(*options.stream, STGM_READ, stream.Put())) ||
        Failed(persist->Load(stream.Get())))
      err_("plenar-host: " + c->name + " did not load the stream " + *options.stream);
  } else if (auto bag_persist = c->object.As<IPersistPropertyBag>()) {
    auto bag = MakeComObject<MemoryPropertyBag>();
    for (const auto& [name, value] : c->entry.params) bag->SetText(name, value);
    bag_persist->InitNew();
    bag_persist->Load(bag.Get(), nullptr);
  } else if (auto persist = c->object.As<IPersistStreamInit>()) {
    persist->InitNew();
  }
  if (options.embed) {
    auto embedded = c->object.As<IEmbeddedObject>();
    const auto bytes = ReadFile(*options.embed);
    if (embedded && bytes && !bytes->empty()) {
      void* block = CoTaskMemAlloc(bytes->size());
      if (block) {
        std::copy(bytes->begin(), bytes->end(), static_cast<uint8_t*>(block));
        if (Failed(embedded->SetData(static_cast<LONG>(bytes->size()), block)))
          CoTaskMemFree(block);
      }
    }
  }
  // The events: the default source of the control's class information.
  if (auto info2 = c->object.As<IProvideClassInfo2>()) {
    IID events{};
    ComPtr<ITypeInfo> type;
    CLSID clsid{};
    const InterfaceDesc* def = nullptr;
    if (Succeeded(info2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events)) &&
        Succeeded(info2->GetClassInfo(type.Put())) && type)
      type->GetCoclassDesc(&clsid, &def, &c->events);
    c->members = def;
    auto container = c->object.As<IConnectionPointContainer>();
    if (container && Succeeded(container->FindConnectionPoint(events, c->point.Put())) &&
        c->point) {
      c->sink = MakeComObject<EventSink>(this, c, events);
      if (Failed(c->point->Advise(static_cast<IDispatch*>(c->sink.Get()), &c->cookie)))
        c->cookie = 0;
    }
  }
  // In place, in its parent.
  ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(c->site.Get()), 0,
              c->parent, &c->position);
  if (auto in_place = c->object.As<IOleInPlaceObject>())
    in_place->SetObjectRects(&c->position, &c->clip);
  c->open = true;
  if (view_ && laid_out_) OnLayout(layouts_);
  return true;
}

bool Host::OpenPage(const Options& options) {
  // A page gets a window of a page's size (--size's, when given); a lone control gets a
  // page of its own holding its OBJECT, and a window of its size.
  int32_t width = options.sized ? options.width : kDefaultPageWidth;
  int32_t height = options.sized ? options.height : kDefaultPageHeight;
  std::string html;
  if (!(options.target && IsPageName(*options.target))) {
    width = height = 0;
    for (const auto& c : controls_) {
      html += "<object id=\"" + c->entry.id + "\" type=\"application/x-korvex-object\" width=\"" +
              std::to_string(c->entry.width) + "\" height=\"" + std::to_string(c->entry.height) +
              "\" style=\"display:block\"></object>";
      width = std::max(width, c->entry.width);
      height += c->entry.height;
    }
    html = "<!DOCTYPE html><html><body style=\"margin:0;overflow:hidden\">" + html +
           "</body></html>";
  }
  view_ = web::PageView::Open("plenar-host", base_url_, html, width, height);
  if (!view_) return false;
  view_->SetLayoutHandler([this](const std::vector<web::ObjectLayout>& layouts) {
    layouts_ = layouts;
    OnLayout(layouts);
  });
  view_->SetMemberHandler(
      [this](const web::MemberRequest& request) { return AnswerMember(request); });
  view_->SetConsoleHandler(
      [this](const std::string& text) { Line("console " + JsonString(text)); });
  // A browser ends a page's objects with the page: what the page navigates to never
  // drives them. A member call under way finishes first.
  view_->SetDocumentGoneHandler([this] {
    page_gone_ = true;
    if (member_calls_ == 0) CloseAll();
  });
  return true;
}

void Host::AddPageControls(const std::string& report) {
  objects_read_ = true;
  // At most kMaxControls open at once, and a bounded count made in all: a page that keeps
  // adding OBJECTs cannot make players without end.
  size_t open = 0;
  for (const auto& c : controls_) open += c->open ? 1 : 0;
  for (ControlEntry& entry : ReadObjectReport(report, controls_.size() + 1)) {
    if (open >= kMaxControls || controls_.size() >= kMaxPageControls) break;
    ++open;
    Control* c = AddControl(std::move(entry), *options_);
    if (!Open(c, *options_)) {
      err_("plenar-host: cannot make the control " + c->name);
      open_failed_ = true;
    }
  }
}

web::MemberAnswer Host::AnswerMember(const web::MemberRequest& request) {
  if (request.op == web::MemberOp::kList) {
    // Each list names the control OBJECTs that entered the page's document since the last
    // (the first: those it was parsed with); their controls open before it binds their
    // members, and come last in the answer.
    if (page_objects_ && request.args.size() == 1 && request.args[0] &&
        (!objects_read_ || !request.args[0]->empty()))
      AddPageControls(*request.args[0]);
    std::string all;
    for (const auto& c : controls_) {
      std::string list;
      for (uint32_t i = 0; c->open && c->members && i < c->members->member_count; ++i) {
        const MemberDesc& m = c->members->members[i];
        list += std::string(list.empty() ? "" : ",") + "{\"name\":" + JsonString(m.name) +
                ",\"method\":" + (m.kind == MemberKind::kMethod ? "true" : "false") +
                ",\"put\":" + (m.kind == MemberKind::kProperty ? "true" : "false") + "}";
      }
      all += (all.empty() ? "[" : ",[") + list + "]";
    }
    return {true, all.empty() ? "[]" : "[" + all + "]"};
  }
  const auto error = [](HRESULT hr) { return web::MemberAnswer{false, FormatHresult(hr)}; };
  if (request.control >= controls_.size()) return error(E_INVALIDARG);
  Control* c = controls_[request.control].get();
  if (!c->open || !c->members) return error(E_UNEXPECTED);
  const MemberDesc* member = c->members->FindByName(request.name);
  if (!member) return error(DISP_E_UNKNOWNNAME);
  const size_t count = request.args.size();
  WORD flags = DISPATCH_METHOD;
  switch (request.op) {
    case web::MemberOp::kGet:
      if (member->kind == MemberKind::kMethod) return error(DISP_E_MEMBERNOTFOUND);
      if (count != 0) return error(DISP_E_BADPARAMCOUNT);
      flags = DISPATCH_PROPERTYGET;
      break;
    case web::MemberOp::kPut:
      if (member->kind != MemberKind::kProperty) return error(DISP_E_MEMBERNOTFOUND);
      if (count != 1) return error(DISP_E_BADPARAMCOUNT);
      flags = DISPATCH_PROPERTYPUT;
      break;
    default:
      if (member->kind != MemberKind::kMethod) return error(DISP_E_MEMBERNOTFOUND);
      if (count != member->param_count) return error(DISP_E_BADPARAMCOUNT);
      break;
  }
  std::vector<Variant> args;
  for (const auto& arg : request.args)
    args.push_back(arg ? Variant::Text(*arg) : Variant::NullText());
  Variant result;
  ++member_calls_;
  const HRESULT hr = Invoke(c, member->name, flags, std::move(args), &result);
  if (--member_calls_ == 0) page_gone_ ? CloseAll() : CloseRemoved();
  if (Failed(hr)) return error(hr);
  return {true, result.vt == VT_EMPTY ? "null" : ValueText(result)};
}

void Host::OnLayout(const std::vector<web::ObjectLayout>& layouts) {
  // Each report names the controls by the number their OBJECT was bound to.
  std::vector<const web::ObjectLayout*> of(controls_.size(), nullptr);
  for (const web::ObjectLayout& l : layouts) {
    if (l.control < of.size()) of[l.control] = &l;
  }
  for (size_t i = 0; i < controls_.size(); ++i) {
    Control* c = controls_[i].get();
    if (!of[i]) {
      c->element_gone = c->bound;
      continue;
    }
    const web::ObjectLayout& l = *of[i];
    c->bound = true;
    if (c->parent) view_->PlaceSocket(c->parent, l);
    c->box = l.box;
    c->shown = l.visible.width > 0 && l.visible.height > 0 ? l.visible : web::ViewRect{};
    // The socket, the control's parent, covers the OBJECT's box: the control's window fills
    // it, clipped to the part the page shows (in the socket's coordinates).
    RECT position{0, 0, l.box.width, l.box.height};
    const int32_t vx = l.visible.x - l.box.x, vy = l.visible.y - l.box.y;
    const RECT clip = l.visible.width > 0 && l.visible.height > 0
                          ? RECT{vx, vy, vx + l.visible.width, vy + l.visible.height}
                          : RECT{0, 0, 0, 0};
    // A box larger than a window may be: the window covers what the page shows of it.
    if (position.right > window::kMaxWindowSide || position.bottom > window::kMaxWindowSide) {
      position = {clip.left, clip.top,
                  clip.left + std::min<int32_t>(clip.right - clip.left, window::kMaxWindowSide),
                  clip.top + std::min<int32_t>(clip.bottom - clip.top, window::kMaxWindowSide)};
    }
    if (EqualRects(position, c->position) && EqualRects(clip, c->clip)) continue;
    c->position = position;
    c->clip = clip;
    if (!c->open || !c->object) continue;
    if (auto in_place = c->object.As<IOleInPlaceObject>())
      in_place->SetObjectRects(&c->position, &c->clip);
  }
  laid_out_ = true;
  if (member_calls_ == 0) CloseRemoved();
}

void Host::CloseRemoved() {
  for (auto& c : controls_) {
    if (c->element_gone && c->open) Close(c.get());
  }
}

void Host::Close(Control* c) {
  if (c->point && c->cookie) c->point->Unadvise(c->cookie);
  c->point.Reset();
  const bool had_object = c->object.Get() != nullptr;
  if (c->object) {
    if (auto in_place = c->object.As<IOleInPlaceObject>()) in_place->InPlaceDeactivate();
    if (auto ole = c->object.As<IOleObject>()) {
      ole->Close(OLECLOSE_NOSAVE);
      ole->SetClientSite(nullptr);
    }
    c->object.Reset();
  }
  // The socket goes before the loop runs again: a page that draws in that turn (the next
  // page, after a navigation) is never left under a patch of the closed control.
  if (c->parent && view_) view_->RemoveSocket(c->parent);
  if (had_object) DispatchPending();
  if (c->parent && table_) table_->destroy(c->parent);
  c->parent = 0;
  if (c->site) c->site->Detach();
  if (c->browser) c->browser->Detach();
  if (c->sink) c->sink->Detach();
  if (c->open) Line("closed " + c->name);
  c->open = false;
}

bool Host::RunUntil(const std::function<bool()>& done, int64_t ms) {
  if (!advance_clock_) return RunUntilReal(done, ms);
  int64_t left = ms;
  for (;;) {
    if (!Settle()) return false;
    if (done()) return true;
    if (left <= 0) return false;
    const uint32_t moved =
        advance_clock_(static_cast<uint32_t>(std::min<int64_t>(left, UINT32_MAX)));
    if (moved == 0) return false;
    left -= moved;
    if (!Settle()) return false;
    if (pulse_due_frame_() != 0 && !Settle()) return false;
  }
}

bool Host::Settle() {
  if (!players_settled_) return true;
  // The library's answers: frames being drawn, loads taking in bytes, settled.
  constexpr int32_t kFramesDrawing = 0, kSettled = 2;
  for (;;) {
    // Nothing is dispatched while a frame is drawn: a load fed meanwhile would race it.
    // The library hears whether this side's downloads still read a local file: only once
    // they do not may it send on what the players posted, in its fixed order.
    const int32_t players = players_settled_(net::BusyFileTransfers() == 0 ? 1 : 0);
    bool dispatched = false;
    if (players != kFramesDrawing) {
      // Quiet first, then nothing to dispatch: what the quiet players and readers posted
      // before is handled, and nothing can post after.
      dispatched = DispatchPending();
      if (players == kSettled && !dispatched) return true;
    }
    if (g_get_monotonic_time() >= deadline_us_) return false;
    if (!dispatched) g_usleep(50);
  }
}

bool Host::RunUntilReal(const std::function<bool()>& done, int64_t ms) {
  const int64_t now = g_get_monotonic_time();
  const int64_t until = ms >= (deadline_us_ - now) / 1000 ? deadline_us_ : now + ms * 1000;
  while (!done()) {
    const int64_t left = until - g_get_monotonic_time();
    if (left <= 0) return false;
    bool woke = false;
    const guint timer = g_timeout_add(
        static_cast<guint>((left + 999) / 1000),
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &woke);
    g_main_context_iteration(nullptr, TRUE);
    if (!woke) g_source_remove(timer);
  }
  return true;
}

bool Host::DispatchPending() {
  // Bounded: a control that keeps posting must not stall the script.
  int i = 0;
  while (i < 10000 && g_main_context_iteration(nullptr, FALSE)) ++i;
  return i > 0;
}

HRESULT Host::Invoke(Control* c, const std::string& name, WORD flags, std::vector<Variant> args,
                     VARIANT* result) {
  auto dispatch = c->object.As<IDispatch>();
  if (!dispatch) return E_NOINTERFACE;
  std::u16string wide = Utf8ToUtf16(name);
  OLECHAR* names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (Failed(hr)) return hr;
  // Arguments go last first.
  std::vector<VARIANT> reversed(args.size());
  for (size_t i = 0; i < args.size(); ++i) reversed[args.size() - 1 - i] = args[i];
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  params.rgvarg = reversed.data();
  params.cArgs = static_cast<uint32_t>(reversed.size());
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  EXCEPINFO excep;
  uint32_t arg_error = 0;
  // LoadKorvex begins another load, and the waits after it are for that one. Marked first:
  // the control may end a load it cannot start before the call returns.
  const bool loads = flags == DISPATCH_METHOD && EqualsIgnoringCase(name, "LoadKorvex");
  const bool was_loading = c->loading;
  const Control::LoadEnd ended = c->load_end;
  if (loads) BeginLoad(c);
  hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &excep,
                        &arg_error);
  if (hr == DISP_E_EXCEPTION && excep.scode != 0) hr = excep.scode;
  ClearExcepInfo(&excep);
  if (loads && Failed(hr)) {
    c->loading = was_loading;
    c->load_end = ended;
  }
  return hr;
}

void Host::Report(const Command& command, Control* c, HRESULT hr, const VARIANT& result) {
  std::string line = command.name + " " + c->name + " " + command.args[0];
  if (Failed(hr)) {
    line += " error " + FormatHresult(hr);
  } else if (result.vt == VT_EMPTY) {
    line += " ok";
  } else {
    line += " = " + ValueText(result);
  }
  Line(line);
}

void Host::Key(Control* c, uint32_t vk, bool down) {
  // The control's pre-translation sees the key first, as a browser's message loop lets it.
  if (auto active = c->object.As<IOleInPlaceActiveObject>()) {
    MSG msg;
    active->GetWindow(&msg.hwnd);
    msg.message = down ? kWmKeyDown : kWmKeyUp;
    msg.wParam = vk;
    msg.lParam = down ? 1 : static_cast<LPARAM>(0xC0000001u);
    if (active->TranslateAccelerator(&msg) == S_OK) return;
  }
  table_->key(c->parent, vk, down ? 1 : 0);
}

void Host::Input(Control* c, const Command& command) {
  const auto mods = [&](bool down) {
    if (command.mods & kModShift) table_->key(c->parent, kVkShift, down);
    if (command.mods & kModCtrl) table_->key(c->parent, kVkControl, down);
  };
  const auto& p = command.points;
  mods(true);
  if (command.name == "mouse-move") {
    table_->mouse_move(c->parent, p[0], p[1]);
  } else if (command.name == "mouse-down" || command.name == "mouse-up") {
    table_->mouse_button(c->parent, command.button, command.name == "mouse-down", p[0], p[1]);
  } else if (command.name == "drag") {
    table_->mouse_move(c->parent, p[0], p[1]);
    table_->mouse_button(c->parent, command.button, 1, p[0], p[1]);
    for (int64_t i = 1; i <= command.steps; ++i) {
      DispatchPending();
      RunUntil([] { return false; }, kDragStepMs);
      const int32_t x = static_cast<int32_t>(p[0] + (p[2] - p[0]) * i / command.steps);
      const int32_t y = static_cast<int32_t>(p[1] + (p[3] - p[1]) * i / command.steps);
      table_->mouse_move(c->parent, x, y);
    }
    table_->mouse_button(c->parent, command.button, 0, p[2], p[3]);
  }
  mods(false);
}

std::string Host::LibraryVersion() {
  ComPtr<IClassFactory> factory;
  ComPtr<IDispatch> version;
  if (Failed(get_class_object_(kClsidKorvexVersion, IClassFactory::kIid, factory.PutVoid())) ||
      !factory || Failed(factory->CreateInstance(nullptr, IDispatch::kIid, version.PutVoid())) ||
      !version) {
    return "failed";
  }
  Variant text;
  if (Failed(DispatchGet(version.Get(), 1, &text)) || text.vt != VT_BSTR) return "failed";
  return JsonString(BstrToUtf8(text.bstrVal));
}

std::string Host::RunPage(Control* c) {
  if (!table_ || table_->size < offsetof(KvxVirtualParent, run_property_frame) +
                                    sizeof(table_->run_property_frame))
    return "failed";
  ComPtr<ISpecifyPropertyPages> pages = c->object.As<ISpecifyPropertyPages>();
  CAUUID ids;
  if (!pages || Failed(pages->GetPages(&ids))) return "failed";
  const bool any = ids.cElems > 0 && ids.pElems;
  const CLSID first = any ? ids.pElems[0] : CLSID{};
  CoTaskMemFree(ids.pElems);
  ComPtr<IClassFactory> factory;
  ComPtr<IPropertyPage> page;
  if (!any || Failed(get_class_object_(first, IClassFactory::kIid, factory.PutVoid())) ||
      !factory || Failed(factory->CreateInstance(nullptr, IPropertyPage::kIid, page.PutVoid())) ||
      !page) {
    return "failed";
  }
  const int32_t result = table_->run_property_frame(c->parent, c->object.Get(), page.Get());
  return result == 1 ? "applied" : result == 0 ? "cancelled" : "failed";
}

int Host::Execute(const Command& command) {
  const CommandRule* rule = FindCommand(command.name);
  if (!rule) return kExitOk;
  // The display's commands act where a closed control's box was: the page shows there now.
  // Every other command that uses the control needs it open: once it closed (by the script,
  // or as the page removed its OBJECT or went), the script cannot go on as if the command
  // had run.
  if (rule->needs == CommandRule::kOpen && !current_->open) {
    err_("plenar-host: " + Where(command) + command.name + ": the control " + current_->name +
         " has closed");
    return kExitNoControl;
  }
  return (this->*rule->run)(command);
}

int Host::TimedOut(const Command& command) {
  Line("timeout " + std::to_string(command.line));
  return kExitTimeout;
}

int Host::Select(const Command& command) {
  // An OBJECT the page put back has a new control under the same id: the open one.
  Control* chosen = nullptr;
  for (auto& c : controls_) {
    if (c->entry.id == command.args[0] && (!chosen || (!chosen->open && c->open))) chosen = c.get();
  }
  if (chosen) current_ = chosen;
  return kExitOk;
}

int Host::Version(const Command&) {
  Line("version = " + LibraryVersion());
  return kExitOk;
}

int Host::End(const Command&) {
  ended_ = true;
  return kExitOk;
}

// The page outlives its controls (they close when it navigates): its script still runs.
int Host::Js(const Command& command) {
  std::optional<web::PageView::Evaluation> answer;
  view_->Evaluate(command.args[0],
                  [&answer](web::PageView::Evaluation result) { answer = std::move(result); });
  if (!RunUntil([&] { return answer.has_value(); }, kUntilTimeoutMs)) return TimedOut(command);
  // The next command runs in the page navigated to, once that has loaded.
  if (answer->navigated && !RunUntil([&] { return !view_->Navigating(); }, kUntilTimeoutMs))
    return TimedOut(command);
  if (answer->navigated)
    Line("js navigated");
  else
    Line(answer->ok ? "js = " + answer->text : "js = error " + JsonString(answer->text));
  return kExitOk;
}

int Host::Pause(const Command& command) {
  RunUntil([] { return false; }, command.ms);
  return g_get_monotonic_time() < deadline_us_ ? kExitOk : TimedOut(command);
}

int Host::WaitLoaded(const Command& command) {
  Control* c = current_;
  // The load begun last, however long ago it ended: one that aborted fails the run (the
  // script goes on, as a page may answer the abort).
  if (!RunUntil([&] { return !c->loading; }, command.ms)) return TimedOut(command);
  if (c->load_end == Control::LoadEnd::kAborted) {
    err_("plenar-host: " + Where(command) + "wait-loaded: " + c->name +
         ": the object did not load (OnLoadAborted)");
    load_failed_ = true;
  }
  return kExitOk;
}

int Host::WaitEvent(const Command& command) {
  Control* c = current_;
  // Each firing, an earlier one too, satisfies one wait.
  if (!RunUntil([&] { return c->fired[command.args[0]] > 0; }, command.ms))
    return TimedOut(command);
  --c->fired[command.args[0]];
  return kExitOk;
}

int Host::Mouse(const Command& command) {
  Input(current_, command);
  return kExitOk;
}

int Host::KeyUpDown(const Command& command) {
  Key(current_, command.key, command.name == "key-down");
  return kExitOk;
}

int Host::Property(const Command& command) {
  const std::string& n = command.name;
  std::vector<Variant> args;
  for (size_t i = 1; i < command.args.size(); ++i)
    args.push_back(command.args[i] == "null" ? Variant::NullText()
                                             : Variant::Text(command.args[i]));
  const WORD flags = n == "get"   ? DISPATCH_PROPERTYGET
                     : n == "set" ? DISPATCH_PROPERTYPUT
                                  : DISPATCH_METHOD;
  Variant result;
  const HRESULT hr = Invoke(current_, command.args[0], flags, std::move(args), &result);
  Report(command, current_, hr, result);
  return kExitOk;
}

int Host::Snapshot(const Command& command) {
  Control* c = current_;
  const std::string& file = command.args[0];
  c->snapshot.reset();
  Variant result;
  HRESULT hr = Invoke(c, "PostSnapshotPNG", DISPATCH_METHOD,
                      {Variant::Text(kSnapshotUrl), Variant::Text("_self")}, &result);
  Variant answered;
  bool posted = Succeeded(hr) && Succeeded(VariantChangeType(&answered, &result, 0, VT_BOOL)) &&
                answered.boolVal != VARIANT_FALSE;
  // Once the control has taken the request, the picture comes as soon as it is drawn.
  if (posted) posted = RunUntil([&] { return c->snapshot.has_value(); }, kUntilTimeoutMs);
  bool written = false;
  if (posted) {
    std::string error;
    written =
        platform::base::WriteOutputFile(file, platform::base::kPngOutput, *c->snapshot, &error);
    if (!written) err_("plenar-host: " + error);
  }
  if (written) {
    Line("snapshot " + c->name + " " + file + " " + std::to_string(c->snapshot->size()));
  } else {
    Line("snapshot " + c->name + " " + file + " failed");
    output_failed_ = true;
  }
  return kExitOk;
}

int Host::WindowPng(const Command& command) {
  Control* c = current_;
  int32_t w = 0, h = 0;
  std::vector<uint32_t> pixels;
  bool ok = table_->get_size(c->parent, &w, &h) != 0;
  if (ok) {
    pixels.resize(static_cast<size_t>(w) * h);
    ok = table_->read_pixels(c->parent, pixels.data(), pixels.size()) != 0 &&
         WriteRgbPng(command.args[0], w, h, pixels);
  }
  if (ok) {
    Line("window-png " + c->name + " " + command.args[0] + " " + std::to_string(w) + "x" +
         std::to_string(h));
  } else {
    Line("window-png " + c->name + " " + command.args[0] + " failed");
    output_failed_ = true;
  }
  return kExitOk;
}

int Host::WindowSize(const Command& command) {
  view_->ResizeWindow(command.points[0], command.points[1]);
  // Done once the page has laid out at the new size and its frames followed.
  std::optional<web::PageView::Evaluation> answer;
  const std::string expr = "new Promise((done) => { const check = () => { if (innerWidth === " +
                           std::to_string(command.points[0]) +
                           ") done(1); else setTimeout(check, 20); }; check(); })";
  view_->Evaluate(expr, [&answer](web::PageView::Evaluation e) { answer = std::move(e); });
  if (!RunUntil([&] { return answer.has_value(); }, kUntilTimeoutMs)) return TimedOut(command);
  Line("window-size " + std::to_string(command.points[0]) + "x" +
       std::to_string(command.points[1]));
  return kExitOk;
}

int Host::ScreenPng(const Command& command) {
  Control* c = current_;
  // The control's box as the display shows it: whatever covers it, clips it or failed
  // to paint it shows too.
  const web::ViewRect box = c->box;
  std::vector<uint32_t> pixels;
  DispatchPending();
  if (view_->ReadScreen(box, &pixels) &&
      WriteRgbPng(command.args[0], box.width, box.height, pixels)) {
    Line("screen-png " + c->name + " " + command.args[0] + " " + std::to_string(box.width) + "x" +
         std::to_string(box.height));
  } else {
    Line("screen-png " + c->name + " " + command.args[0] + " failed");
    output_failed_ = true;
  }
  return kExitOk;
}

int Host::ScreenPixel(const Command& command) {
  // One pixel of the view as the display shows it: the page's, or a control's over it.
  // With a colour, it waits for the display to show it there (the page paints in frames
  // of its own), and tells what it shows when the time is up.
  const auto& p = command.points;
  std::vector<uint32_t> pixels;
  DispatchPending();
  const std::string where = std::to_string(p[0]) + " " + std::to_string(p[1]);
  const auto shows = [&] {
    return view_->ReadScreen({p[0], p[1], 1, 1}, &pixels) &&
           (command.args.size() < 3 || (pixels[0] & 0xFFFFFF) == command.choice);
  };
  if (!shows() && command.args.size() == 3) {
    RunUntil(
        [&] {
          RunUntil([] { return false; }, kDragStepMs);
          return shows();
        },
        command.ms);
  }
  if (view_->ReadScreen({p[0], p[1], 1, 1}, &pixels)) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06x", pixels[0] & 0xFFFFFF);
    Line("screen-pixel " + where + " " + colour);
  } else {
    Line("screen-pixel " + where + " failed");
  }
  return kExitOk;
}

int Host::ScreenKey(const Command& command) {
  const std::string& n = command.name;
  Control* c = current_;
  const bool ok = view_->SendKey(command.key);
  RunUntil([] { return false; }, kDragStepMs);
  DispatchPending();
  Line(n + " " + c->name + (ok ? " ok" : " failed"));
  return kExitOk;
}

int Host::ScreenPointer(const Command& command) {
  const std::string& n = command.name;
  Control* c = current_;
  // Real input through the display at points of the control's box: the window system
  // decides who gets it.
  const int32_t x0 = c->box.x, y0 = c->box.y;
  const auto& p = command.points;
  bool ok = view_->SendPointer(x0 + p[0], y0 + p[1], 0, false);
  RunUntil([] { return false; }, kDragStepMs);
  ok = ok && view_->SendPointer(x0 + p[0], y0 + p[1], command.button, true);
  if (n == "screen-drag") {
    for (int64_t i = 1; ok && i <= kDefaultDragSteps; ++i) {
      RunUntil([] { return false; }, kDragStepMs);
      ok = view_->SendPointer(
          x0 + p[0] + static_cast<int32_t>((p[2] - p[0]) * i / kDefaultDragSteps),
          y0 + p[1] + static_cast<int32_t>((p[3] - p[1]) * i / kDefaultDragSteps), 0, false);
    }
  }
  RunUntil([] { return false; }, kDragStepMs);
  const size_t last = n == "screen-drag" ? 2 : 0;
  ok = ok && view_->SendPointer(x0 + p[last], y0 + p[last + 1], command.button, false);
  RunUntil([] { return false; }, kDragStepMs);
  DispatchPending();
  Line(n + " " + c->name + (ok ? " ok" : " failed"));
  return kExitOk;
}

int Host::Resize(const Command& command) {
  Control* c = current_;
  // As a page's layout does: the OBJECT takes the size, all of it visible.
  c->position = {c->position.left, c->position.top, c->position.left + command.points[0],
                 c->position.top + command.points[1]};
  c->clip = c->position;
  // The page's area for the OBJECT takes the size too, within what a parent may be.
  if (table_)
    table_->resize(c->parent, std::clamp<int32_t>(command.points[0], 1, kMaxSide),
                   std::clamp<int32_t>(command.points[1], 1, kMaxSide));
  if (c->open && c->object) {
    if (auto in_place = c->object.As<IOleInPlaceObject>())
      in_place->SetObjectRects(&c->position, &c->clip);
  }
  Line("rects " + c->name + " " + RectText(c->position) + " " + RectText(c->clip));
  return kExitOk;
}

int Host::Rects(const Command& command) {
  Control* c = current_;
  // In a page: where the page lays the OBJECT out and shows it, in its view. Headless, the
  // control's own parent is its page.
  if (view_) {
    Line("rects " + c->name + " " + RectText(c->box) + " " + RectText(c->shown));
  } else {
    Line("rects " + c->name + " " + RectText(c->position) + " " + RectText(c->clip));
  }
  return kExitOk;
}

int Host::UserMode(const Command& command) {
  Control* c = current_;
  // Back in browsing, the control opens its object again.
  if (command.on && !c->site->user_mode) BeginLoad(c);
  c->site->user_mode = command.on;
  if (auto control = c->object.As<IOleControl>())
    control->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE);
  return kExitOk;
}

int Host::SaveStream(const Command& command) {
  Control* c = current_;
  const std::string& file = command.args[0];
  auto persist = c->object.As<IPersistStreamInit>();
  // Saved whole first: the file is written only where it may be, and never left half.
  ComPtr<IStream> stream = ComPtr<IStream>::Adopt(CreateMemoryStream());
  bool saved = persist && stream && Succeeded(persist->Save(stream.Get(), TRUE));
  const std::vector<uint8_t> bytes =
      saved ? MemoryStreamBytes(stream.Get()) : std::vector<uint8_t>();
  if (saved) {
    std::string error;
    saved =
        platform::base::WriteOutputFile(file, platform::base::kControlStreamOutput, bytes, &error);
    if (!saved) err_("plenar-host: " + error);
  }
  Line("save-stream " + c->name + " " + file + " " +
       (saved ? std::to_string(bytes.size()) : std::string("failed")));
  if (!saved) output_failed_ = true;
  return kExitOk;
}

int Host::Page(const Command& command) {
  Control* c = current_;
  Line("page " + c->name + " " + RunPage(c));
  return kExitOk;
}

int Host::CloseControl(const Command& command) {
  Control* c = current_;
  Close(c);
  return kExitOk;
}

int Host::QueueDialogAnswer(const Command& command) {
  Control* c = current_;
  c->dialog_answers.push_back({command.choice, command.states});
  return kExitOk;
}

int Host::QueueFileAnswer(const Command& command) {
  Control* c = current_;
  const std::string& answer = command.args[0];
  c->file_answers.push_back(answer == "cancel" ? std::nullopt : std::optional<std::string>(answer));
  return kExitOk;
}

int Host::QueueMenuAnswer(const Command& command) {
  Control* c = current_;
  c->menu_answers.push_back(command.choice);
  return kExitOk;
}
int Host::Run(const std::vector<std::string>& args) {
  static const std::string kUsage =
      "usage: plenar-host [--headless] [--script FILE|-] [--snapshot OUT.png] "
      "[--param NAME=VALUE]...\n"
      "                   [--stream FILE] [--embed FILE] [--size WxH] [--timeout S]\n"
      "                   [--library PATH] [PAGE|OBJECT]\n" +
      FileCommandsUsage();
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    out_(kUsage);
    return kExitOk;
  }
  Options options;
  std::string message;
  if (!ParseOptions(args, &options, &message)) {
    err_("plenar-host: " + message);
    err_(kUsage);
    return kExitBadInput;
  }
  // A snapshot goes only where it may: refused before anything runs.
  if (options.snapshot) {
    if (std::string refusal =
            platform::base::OutputRefusal(*options.snapshot, platform::base::kPngOutput);
        !refusal.empty()) {
      err_("plenar-host: " + refusal);
      return kExitBadInput;
    }
  }
  // The host's own window queue carries its downloads' notices; one GLib loop serves it
  // and the controls'.
  window::AttachMainContext();
  deadline_us_ = g_get_monotonic_time() + options.timeout_s * 1000000;
  if (!ReadControls(options)) return kExitBadInput;
  options_ = &options;
  // The script is read and checked whole before anything of it runs: at once, or, when a
  // window reads the controls from the page, once the page has shown which it holds.
  std::string script_text;
  if (options.script) {
    if (std::string why; !platform::base::ReadInputText(*options.script, &script_text, &why,
                                                        platform::base::kMaxScriptBytes)) {
      err_("plenar-host: " + why);
      return kExitBadInput;
    }
  }
  const auto script_error = [&](const ScriptError& error) {
    err_("plenar-host: " + *options.script + ":" + std::to_string(error.line) + ": " +
         error.message);
  };
  std::vector<Command> commands;
  const auto read_commands = [&] {
    std::vector<std::string> ids;
    for (const auto& c : controls_) ids.push_back(c->entry.id);
    if (options.script) {
      const std::string& text = script_text;
      ScriptError error;
      const RunMode mode = options.headless ? RunMode::kHeadless : RunMode::kWindow;
      if (!ParseScript(text, mode, ids, &commands, &error)) {
        script_error(error);
        return false;
      }
      // The asked snapshot is the script's last act: after its last line, or just before
      // its `end` (nothing after that runs), so that a run cannot end without it.
      if (options.snapshot) {
        const auto end = std::find_if(commands.begin(), commands.end(),
                                      [](const Command& c) { return c.name == "end"; });
        Command snapshot;
        snapshot.line = end != commands.end()
                            ? end->line
                            : static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        snapshot.name = "snapshot";
        snapshot.args = {*options.snapshot};
        commands.insert(end, snapshot);
      }
    } else {
      for (const std::string& id : ids) {
        commands.push_back({.line = 0, .name = "select", .args = {id}});
        commands.push_back({.line = 0, .name = "wait-loaded", .args = {}, .ms = kDefaultWaitMs});
      }
      if (options.snapshot && !ids.empty()) {
        commands.push_back({.line = 0, .name = "select", .args = {ids.front()}});
        commands.push_back({.line = 0, .name = "snapshot", .args = {*options.snapshot}});
      }
    }
    return true;
  };
  if (!page_objects_ && !read_commands()) return kExitBadInput;
  if (page_objects_ && options.script) {
    ScriptError error;
    if (!CheckScript(script_text, RunMode::kWindow, &error)) {
      script_error(error);
      return kExitBadInput;
    }
  }
  if (controls_.empty() && !page_objects_) {
    err_("plenar-host: the page holds no control");
    return kExitNoControl;
  }
  // The library: named, or beside this program, or found by the loader.
  std::string error;
  if (options.library) {
    library_ = base::Library::Open(*options.library, &error);
  } else {
    std::vector<char> self(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length > 0) {
      std::string dir(self.data(), static_cast<size_t>(length));
      dir = dir.substr(0, dir.rfind('/') + 1);
      library_ = base::Library::Open(dir + "libplenar.so", &error);
    }
    if (!library_) library_ = base::Library::Open("libplenar.so", &error);
  }
  if (!library_) {
    err_("plenar-host: cannot load the control's library: " + error);
    return kExitNoControl;
  }
  using GetTable = const KvxVirtualParent*(uint32_t);
  get_class_object_ = reinterpret_cast<DllGetClassObjectFn>(library_->Symbol(kDllGetClassObject));
  if (options.headless) {
    auto* get_table = library_->GetFunction<GetTable>(KVX_VIRTUAL_PARENT_ENTRY);
    table_ = get_table ? get_table(KVX_VIRTUAL_PARENT_VERSION) : nullptr;
    if (table_ && table_->size < sizeof(KvxVirtualParent)) table_ = nullptr;
  }
  if (!get_class_object_ || (options.headless && !table_)) {
    err_("plenar-host: the library does not export the control's entry points");
    return kExitNoControl;
  }
  if (table_) {
    // Headless, the players run on a clock only the script moves, when the library offers
    // one: a run gives the same lines and pictures each time.
    auto* use = library_->GetFunction<int32_t(int32_t)>("KvxUseManualClock");
    auto* settled = library_->GetFunction<int32_t(int32_t)>("KvxPlayersSettled");
    auto* advance = library_->GetFunction<uint32_t(uint32_t)>("KvxAdvanceClock");
    auto* pulse = library_->GetFunction<int32_t()>("KvxPulseDueFrame");
    if (use && settled && advance && pulse && use(1) != 0) {
      use_manual_clock_ = use;
      players_settled_ = settled;
      advance_clock_ = advance;
      pulse_due_frame_ = pulse;
    }
    table_->set_dialog_handler(&AnswerDialog, this);
    table_->set_menu_handler(&AnswerMenu, this);
    if (HasStateMembers(table_)) table_->set_file_handler(&AnswerFile, this);
  } else {
    if (!OpenPage(options)) {
      err_("plenar-host: no display for a window (use --headless)");
      return kExitNoControl;
    }
  }
  int status = kExitOk;
  for (size_t i = 0; i < controls_.size(); ++i) {
    Control* c = controls_[i].get();
    if (!Open(c, options)) {
      err_("plenar-host: cannot make the control " + c->name);
      status = kExitNoControl;
      break;
    }
  }
  // The script starts once the page has loaded and placed its controls (a page's script
  // reports its OBJECTs before the page has loaded).
  if (status == kExitOk && view_ &&
      !RunUntil([&] { return view_->Loaded() && (laid_out_ || controls_.empty()); },
                kUntilTimeoutMs)) {
    err_("plenar-host: the page did not load or lay out its controls");
    status = kExitTimeout;
  }
  if (status == kExitOk && open_failed_) status = kExitNoControl;
  if (status == kExitOk && controls_.empty()) {
    err_("plenar-host: the page holds no control");
    status = kExitNoControl;
  }
  if (status == kExitOk && page_objects_ && !read_commands()) status = kExitBadInput;
  if (!controls_.empty()) current_ = controls_.front().get();
  if (view_) {
    page_ready_ = true;
    for (const std::string& fire : early_fires_) view_->Evaluate(fire, nullptr);
    early_fires_.clear();
  }
  if (status == kExitOk) {
    for (const Command& command : commands) {
      // Each command meets the players at rest: between frames, loads taken in.
      if (!players_settled_) DispatchPending();
      if (!Settle()) {
        Line("timeout " + std::to_string(command.line));
        status = kExitTimeout;
        break;
      }
      status = Execute(command);
      if (status != kExitOk) break;
      if (ended_) break;
    }
  }
  // Without a script the run is the host's own "load and show": an object that did not
  // load fails it. A script decides for itself (a page may mean to handle the abort).
  if (status == kExitOk && !options.script && !load_failed_) {
    for (const auto& c : controls_) {
      if (c->fired.count("OnLoadAborted") == 0) continue;
      err_("plenar-host: " + c->entry.id + ": the object did not load");
      load_failed_ = true;
    }
  }
  if (status == kExitOk && load_failed_) status = kExitBadInput;
  // A window stays until the user closes it (or the time is up), after its script too:
  // a script that means to end the run says `end`.
  if (status == kExitOk && view_ && !ended_ &&
      !RunUntil([&] { return view_->Closed(); }, kUntilTimeoutMs))
    status = kExitTimeout;
  DispatchPending();
  CloseAll();
  // Posts under way are sent through before the end (as long as the time allows).
  RunUntilReal([&] { return *pending_posts_ == 0; }, kUntilTimeoutMs);
  if (table_) {
    table_->set_dialog_handler(nullptr, nullptr);
    table_->set_menu_handler(nullptr, nullptr);
    if (HasStateMembers(table_)) table_->set_file_handler(nullptr, nullptr);
  }
  controls_.clear();
  view_.reset();
  DispatchPending();
  // Another run in this process may show its players in a window: back on real time.
  if (use_manual_clock_) use_manual_clock_(0);
  if (status == kExitOk && output_failed_) status = kExitImageFailed;
  return status;
}

}  // namespace

int RunPlenarHost(const std::vector<std::string>& args, std::function<void(const std::string&)> out,
                  std::function<void(const std::string&)> err) {
  Host host(std::move(out), std::move(err));
  return host.Run(args);
}

}  // namespace platform::plenar_host
