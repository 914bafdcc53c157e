#include "player/host/object_download.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/log.h"
#include "platform/com/bstr.h"
#include "platform/com/ole.h"
#include "platform/net/url.h"
#include "platform/net/url_moniker.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "player/host/korvex_control.h"
#include "player/host/url_record.h"
#include "player/host/window_viewer.h"

namespace plenar {

namespace com = platform::com;
namespace net = platform::net;
using com::ComPtr;
using com::HRESULT;
using com::S_OK;

CObjectDownloadCallback::CObjectDownloadCallback(std::shared_ptr<ObjectDownloadOwner> owner,
                                                 bool world)
    : owner_(std::move(owner)), world_(world) {}

HRESULT CObjectDownloadCallback::Start(const com::OLECHAR* url, com::IUnknown* context,
                                       bool relative) {
  delivered_ = 0;
  if (!url) return com::E_INVALIDARG;
  const HRESULT hr = Bind(url, context, relative);
  if (com::Failed(hr)) {
    // The bind context holds this callback: let both go when nothing was started.
    context_.Reset();
    moniker_.Reset();
  }
  return hr;
}

HRESULT CObjectDownloadCallback::Bind(const com::OLECHAR* url, com::IUnknown* context,
                                      bool relative) {
  ComPtr<com::IBindHost> host;
  if (ComPtr<com::IServiceProvider> services = com::QueryAs<com::IServiceProvider>(context)) {
    services->QueryService(com::SID_IBindHost, com::IBindHost::kIid, host.PutVoid());
  }
  ComPtr<com::IUnknown> unused;
  HRESULT hr = S_OK;
  if (host) {
    hr = net::CreateBindCtx(0, context_.Put());
    if (com::Failed(hr)) return hr;
    hr = KeepToUrl();
    if (com::Failed(hr)) return hr;
    hr = net::RegisterBindStatusCallback(context_.Get(), this, nullptr, 0);
    if (com::Failed(hr)) return hr;
    hr = relative ? host->CreateMoniker(const_cast<com::OLECHAR*>(url), context_.Get(),
                                        moniker_.Put(), 0)
                  : net::CreateURLMoniker(nullptr, url, moniker_.Put());
    if (com::Failed(hr)) return hr;
    return host->MonikerBindToStorage(moniker_.Get(), context_.Get(), this, com::IStream::kIid,
                                      unused.PutVoid());
  }
  if (relative) return com::E_NOINTERFACE;
  hr = net::CreateURLMoniker(nullptr, url, moniker_.Put());
  if (com::Failed(hr)) return hr;
  hr = net::CreateBindCtx(0, context_.Put());
  if (com::Failed(hr)) return hr;
  hr = KeepToUrl();
  if (com::Failed(hr)) return hr;
  hr = net::RegisterBindStatusCallback(context_.Get(), this, nullptr, 0);
  if (com::Failed(hr)) return hr;
  return moniker_->BindToStorage(context_.Get(), nullptr, com::IStream::kIid, unused.PutVoid());
}

// A world's bytes go to a player that may run a page's code: a redirect must not take the
// binding outside the origin its URL was checked against.
HRESULT CObjectDownloadCallback::KeepToUrl() {
  if (!world_) return S_OK;
  return context_->RegisterObjectParam(const_cast<com::OLECHAR*>(net::kBindNoRedirectsKey), this);
}

HRESULT CObjectDownloadCallback::OnStartBinding(DWORD, com::IBinding* binding) {
  binding_ = ComPtr<com::IBinding>(binding);
  return S_OK;
}

HRESULT CObjectDownloadCallback::GetPriority(com::LONG* priority) {
  if (priority) *priority = 0;
  return S_OK;
}

HRESULT CObjectDownloadCallback::OnLowResource(DWORD) { return S_OK; }

HRESULT CObjectDownloadCallback::OnProgress(com::ULONG, com::ULONG, com::ULONG,
                                            const com::OLECHAR*) {
  return S_OK;
}

HRESULT CObjectDownloadCallback::OnObjectAvailable(com::REFIID, com::IUnknown*) { return S_OK; }

HRESULT CObjectDownloadCallback::GetBindInfo(DWORD* flags, com::BINDINFO* info) {
  if (!info || info->cbSize == 0 || !flags) return com::E_INVALIDARG;
  *flags = kBindFlags | (*flags & com::BINDF_IGNORESECURITYPROBLEM);
  const com::ULONG size = info->cbSize;
  *info = com::BINDINFO{};
  info->cbSize = size;
  return S_OK;
}

HRESULT CObjectDownloadCallback::OnDataAvailable(DWORD flags, DWORD, com::FORMATETC*,
                                                 com::STGMEDIUM* medium) {
  if ((flags & com::BSCF_FIRSTDATANOTIFICATION) && !stream_ && medium &&
      medium->tymed == com::TYMED_ISTREAM) {
    stream_ = ComPtr<com::IStream>(medium->pstm);
  }
  // The binding ends right after its last notification: what is left is read now.
  const bool last = (flags & com::BSCF_LASTDATANOTIFICATION) != 0;
  if (last) last_seen_ = true;
  const HRESULT hr = Pump(last);
  if (last) stream_.Reset();
  return hr;
}

HRESULT CObjectDownloadCallback::Pump(bool last) {
  if (owner_->StopDownloadRequested()) return com::E_ABORT;
  EnsureNoticeWindow();
  // Told from the loader's thread: the notice comes back to this thread as a message.
  const uint32_t window = notice_window_;
  const std::function<void()> on_room = [window] {
    if (window != 0) platform::window::PostMessage(window, platform::window::kWmUser, 0, 0);
  };
  for (int blocks = 0; stream_; ++blocks) {
    // Without a window to come back through, reading goes on as long as bytes are there.
    if (!last && window != 0) {
      if (blocks >= kBlocksPerNotice) {
        PostContinuation();
        break;
      }
      if (!owner_->HasDataRoom(this, on_room)) break;
    }
    uint8_t block[kBlockBytes];
    com::ULONG n = 0;
    const HRESULT hr = stream_->Read(block, kBlockBytes, &n);
    if (com::Failed(hr) || n == 0) break;
    owner_->OnObjectData(this, block, n);
    if (owner_->StopDownloadRequested()) return com::E_ABORT;
    delivered_ += n;
  }
  return S_OK;
}

void CObjectDownloadCallback::EnsureNoticeWindow() {
  namespace window = platform::window;
  if (notice_window_ != 0) return;
  notice_window_ = window::CreateWindow(0, 0, 0, 0);
  if (notice_window_ == 0) return;
  // The procedure holds this callback until OnStopBinding destroys the window.
  ComPtr<CObjectDownloadCallback> self(this);
  window::SetWindowProc(
      notice_window_,
      window::MakeWndProc([self](window::WindowId, uint32_t message, uint64_t, int64_t) -> int64_t {
        if (message != window::kWmUser) return 0;
        self->continuation_posted_ = false;
        if (self->stream_ && !self->last_seen_ && self->Pump(false) == com::E_ABORT)
          self->AbortBinding();
        return 0;
      }));
}

void CObjectDownloadCallback::PostContinuation() {
  if (notice_window_ == 0 || continuation_posted_) return;
  continuation_posted_ = true;
  platform::window::PostMessage(notice_window_, platform::window::kWmUser, 0, 0);
}

HRESULT CObjectDownloadCallback::OnStopBinding(HRESULT result, const com::OLECHAR*) {
  // Keeps this object alive while the owner hears the end and the references go.
  const ComPtr<CObjectDownloadCallback> self(this);
  if (result == S_OK) {
    owner_->OnObjectData(this, nullptr, 0);
  } else if (!(result == com::E_ABORT && owner_->StopDownloadRequested())) {
    // Not the owner's own stop: the player must not take what arrived for a whole file.
    owner_->OnObjectDownloadFailed(this, result);
  }
  stream_.Reset();
  binding_.Reset();
  context_.Reset();
  moniker_.Reset();
  if (notice_window_ != 0) {
    platform::window::DestroyWindow(notice_window_);
    notice_window_ = 0;
  }
  owner_->OnBindingEnded(this);
  return S_OK;
}

void CObjectDownloadCallback::AbortBinding() {
  if (binding_) binding_->Abort();
}

namespace {

class ControlDownloadOwner;

// A binding under way and the control's side of it.
struct RunningDownload {
  CObjectDownloadCallback* callback;
  ControlDownloadOwner* owner;
};

// The bindings under way, per control; the control's thread only, but kept under a lock so
// that controls on other threads do not race on the table.
std::mutex downloads_mutex;
std::multimap<const CKorvexP*, RunningDownload>& Downloads() {
  static std::multimap<const CKorvexP*, RunningDownload> downloads;
  return downloads;
}

void ForgetDownload(const CKorvexP* control, CObjectDownloadCallback* callback) {
  std::lock_guard lock(downloads_mutex);
  auto [first, last] = Downloads().equal_range(control);
  for (auto it = first; it != last; ++it) {
    if (it->second.callback == callback) {
      Downloads().erase(it);
      return;
    }
  }
}

// The control as the owner of one download. The reference keeps the control alive while a
// binding may still call it; ClosePlayer's stop flag ends the binding early. A download
// feeds the loader of its generation only: once the control started another download or
// closed the player, its data, failure and end are heard no more, and its binding stops.
class ControlDownloadOwner final : public ObjectDownloadOwner {
 public:
  ControlDownloadOwner(CKorvexP* control, uint64_t generation)
      : control_(control), generation_(generation) {}

  bool StopDownloadRequested() const override {
    return control_->IsStopDownload() || !Current();
  }

  int32_t OnObjectData(CObjectDownloadCallback*, const uint8_t* data, uint32_t size) override {
    CP3DBrowserProxy* player = Player();
    if (!player) return 0;  // closed: the bytes are dropped
    if (!data || size == 0) {
      player->EndObjectData();
      ended_well_ = true;
      return 0;
    }
    if (control_->AppendObjectData(data, size)) return 1;
    // The feed may have closed the player (the choice dialog runs a nested loop).
    control_->SetStopDownload(true);
    if (CP3DBrowserProxy* still = Player()) still->AbortObjectData();
    return 0;
  }

  void OnObjectDownloadFailed(CObjectDownloadCallback* callback, HRESULT) override {
    CP3DBrowserProxy* player = Player();
    if (!player) return;
    player->AbortObjectData();
    if (!callback->world()) PostLoadAborted(control_.Get());
  }

  void OnBindingEnded(CObjectDownloadCallback* callback) override {
    ForgetDownload(control_.Get(), callback);
    // The world the object asked for while its bytes came, now that they are all in. An
    // object that did not arrive whole has no world to add to: the page hears its abort.
    const std::string world = std::move(world_after_);
    if (!world.empty() && ended_well_ && Player() != nullptr && !control_->IsStopDownload())
      StartObjectDownload(control_.Get(), true, world.c_str());
  }

  // The object's own download, still feeding its loader: a world asked for now would
  // replace that loader and lose the object. The world waits for the object's end instead
  // (a later world replaces one that waits, as it replaces one under way).
  bool DefersWorld(CObjectDownloadCallback* callback, const char* url) {
    if (callback->world() || Player() == nullptr || control_->IsStopDownload()) return false;
    world_after_ = url;
    return true;
  }

  bool HasDataRoom(CObjectDownloadCallback* callback, std::function<void()> on_room) override {
    if (callback->world()) return true;
    return control_->HasObjectDataRoom(std::move(on_room));
  }

  static void PostLoadAborted(CKorvexP* control) {
    if (control->GetWindow() != 0) {
      platform::window::PostMessage(control->GetWindow(), kMsgLoadAborted, 1, 0);
    }
  }

 private:
  bool Current() const { return control_->DownloadGeneration() == generation_; }
  // The player this download feeds: none once it closed or another download began.
  CP3DBrowserProxy* Player() const {
    return Current() && control_->GetState() == ControlState::kRunning ? control_->GetProxy()
                                                                        : nullptr;
  }

  ComPtr<CKorvexP> control_;
  const uint64_t generation_;
  bool ended_well_ = false;  // the player was given the end of the data
  std::string world_after_;  // a world asked for while this object's bytes came
};

}  // namespace

bool StartObjectDownload(CKorvexP* control, bool world, const char* url) {
  if (!control || !url) return false;
  if (world) {
    std::lock_guard lock(downloads_mutex);
    auto [first, last] = Downloads().equal_range(control);
    for (auto it = first; it != last; ++it) {
      if (it->second.owner->DefersWorld(it->second.callback, url)) return true;
    }
  }
  // Bindings still feeding the player's loader (none after a close, which stops them).
  const bool feeding = !control->IsStopDownload();
  control->SetStopDownload(false);
  // The fresh loader replaces the one earlier bindings fed: they end, unheard.
  const uint64_t generation = control->NewDownloadGeneration();
  const size_t earlier = AbortObjectDownloads(control);
  if (CP3DBrowserProxy* player = control->GetProxy()) {
    // Their loader waits for data that will not come now: it must not be waited for.
    if (feeding && earlier > 0) player->AbortObjectData();
    player->CreateLoader(world);
  }
  // Inside a web browser the client site is the binding's context: its bind host resolves
  // and binds as the page's own downloads do.
  ComPtr<com::IUnknown> context;
  ComPtr<com::IOleClientSite> site;
  control->GetClientSite(site.Put());
  if (auto services = com::QueryAs<com::IServiceProvider>(site.Get())) {
    ComPtr<com::IWebBrowserApp> browser;
    services->QueryService(com::SID_SWebBrowserApp, com::IWebBrowserApp::kIid, browser.PutVoid());
    if (browser) context = ComPtr<com::IUnknown>(site.Get());
  }
  const std::u16string wide = com::Utf8ToUtf16(url);
  const auto owner = std::make_shared<ControlDownloadOwner>(control, generation);
  ComPtr<CObjectDownloadCallback> callback =
      com::MakeComObject<CObjectDownloadCallback>(owner, world);
  {
    std::lock_guard lock(downloads_mutex);
    Downloads().emplace(control, RunningDownload{callback.Get(), owner.get()});
  }
  const bool started = com::Succeeded(callback->Start(wide.c_str(), context.Get(), false));
  if (!started) {
    ForgetDownload(control, callback.Get());
    ControlDownloadOwner::PostLoadAborted(control);
  }
  return started;
}

size_t AbortObjectDownloads(CKorvexP* control) {
  // References first: an abort may end a binding, and its end edits the table.
  std::vector<ComPtr<CObjectDownloadCallback>> running;
  {
    std::lock_guard lock(downloads_mutex);
    auto [first, last] = Downloads().equal_range(control);
    for (auto it = first; it != last; ++it) running.emplace_back(it->second.callback);
  }
  for (const ComPtr<CObjectDownloadCallback>& callback : running) callback->AbortBinding();
  return running.size();
}

bool StartWorldDownload(CKorvexP* control, const char* url) {
  if (!control || !url) return false;
  CP3DBrowserProxy* player = control->GetProxy();
  const char* object_url = player ? player->GetObjectUrl() : nullptr;
  const std::optional<std::string> resolved = ResolveUrlText(object_url, url);
  if (!resolved || !WithinObjectOrigin(object_url, *resolved)) {
    platform::base::Log(platform::base::LogLevel::kWarning,
                        std::string("world file refused, not of the object's origin: ") +
                            (resolved ? *resolved : url));
    control->SetStatusText(kWorldRefusedStatus);
    return false;
  }
  return StartObjectDownload(control, true, resolved->c_str());
}

namespace {

// Where a URL leads, as far as origins go: a local path, or a scheme, host and port.
struct Location {
  bool local = false;
  std::string path;  // local: decoded, without dot segments
  std::string scheme, host, port;
};

// The path without "." and ".." segments; nothing when a ".." would climb above the root.
std::optional<std::string> WithoutDotSegments(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    const std::string part = path.substr(at, next - at);
    at = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::optional<Location> LocationOf(const std::string& url) {
  Location where;
  const std::string scheme = net::UrlScheme(url);
  if (scheme.empty() || scheme == "file") {
    std::optional<std::string> path;
    if (scheme == "file") {
      path = net::PathFromFileUrl(url);
    } else if (!url.empty() && url[0] == '/' && url.find('\0') == std::string::npos) {
      // A bare path is its own file (the binding makes it a file URL as it stands).
      path = url;
    }
    if (!path || path->empty() || (*path)[0] != '/') return std::nullopt;
    path = WithoutDotSegments(*path);
    if (!path) return std::nullopt;
    where.local = true;
    where.path = *path;
    return where;
  }
  if (scheme != "http" && scheme != "https") return std::nullopt;
  CUrlRecord record;
  record.Parse(url.c_str());
  // Who the URL claims to be ("user@") is not where it leads.
  std::string authority =
      record.authority.substr(0, 2) == "//" ? record.authority.substr(2) : record.authority;
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority, port;
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (port.empty()) port = scheme == "http" ? "80" : "443";
  if (port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  port.erase(0, std::min(port.find_first_not_of('0'), port.size() - 1));
  where.scheme = scheme;
  where.host = host;
  where.port = port;
  return where;
}

}  // namespace

bool WithinObjectOrigin(const char* object_url, const std::string& target) {
  if (!object_url || !*object_url) return false;
  const std::optional<Location> object = LocationOf(object_url);
  const std::optional<Location> wanted = LocationOf(target);
  if (!object || !wanted || object->local != wanted->local) return false;
  if (!object->local) {
    return object->scheme == wanted->scheme && object->host == wanted->host &&
           object->port == wanted->port;
  }
  const size_t slash = object->path.rfind('/');
  const std::string folder = object->path.substr(0, slash + 1);
  return wanted->path.size() > folder.size() && wanted->path.compare(0, folder.size(), folder) == 0;
}

}  // namespace plenar
