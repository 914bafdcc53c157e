// The control's window and the player's opening and closing: the window is where every
// request of the player's threads comes back to the control's thread (posted private
// messages), where input is translated for the engine and where the navigation menu lives.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/log.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/window/backend.h"
#include "platform/window/cursors.h"
#include "platform/window/input.h"
#include "player/engine/viewer_engine.h"
#include "player/format/header.h"
#include "player/host/browser_proxy_factory.h"
#include "player/host/browser_proxy_out_of_proc.h"
#include "player/host/closing_together.h"
#include "player/host/cursor_set.h"
#include "player/host/engine_wire.h"

#include "player/host/host_dialogs.h"
#include "player/host/java_vm.h"
#include "player/host/korvex_control.h"
#include "player/host/object_download.h"
#include "player/host/process_rendering.h"
#include "player/host/settings.h"
#include "player/host/shown_pixels.h"
#include "player/host/url_record.h"
#include "player/host/window_viewer.h"
#include "player/render/image_set.h"
#include "player/render/render_system_win.h"

namespace plenar {

namespace pw = platform::window;
using platform::base::Log;
using platform::base::LogLevel;

namespace {

constexpr uint32_t kMsgUserModeOn = 2127;
constexpr uint32_t kMsgUserModeOff = 2128;
constexpr uint32_t kMsgObjectInformation = 2144;
constexpr int64_t kObjectInformationRequest = 2001;
constexpr uint32_t kWmCopyData = 0x004A;
constexpr uint32_t kWmQueryNewPalette = 0x030F;
constexpr uint32_t kWmPaletteChanged = 0x0311;
constexpr uint32_t kWmSizing = 0x0214;
constexpr uint32_t kWmMoving = 0x0216;
constexpr uint32_t kMmMciNotify = 0x03B9;

constexpr uint8_t kPauseMoving = 4;
constexpr uint8_t kPauseSizing = 2;

// The navigation menu's items.
enum : uint32_t {
  kCmdRotateXy = 40014,
  kCmdRotateZ = 40005,
  kCmdZoom = 40006,
  kCmdMove = 40007,
  kCmdResetPosition = 40010,
  kCmdBilinear = 40019,
  kCmdStereo = 40008,
  kCmdViewObject = 40020,
  kCmdNewVersion = 40022,
};

pw::PopupMenu NavigationMenu() {
  pw::PopupMenu menu;
  const auto item = [&](uint32_t id, const char* text) {
    menu.items.push_back({id, text, false, false, false});
  };
  const auto separator = [&] { menu.items.push_back({0, "", false, false, true}); };
  item(kCmdRotateXy, "Rotate XY");
  item(kCmdRotateZ, "Rotate Z");
  item(kCmdZoom, "Zoom");
  item(kCmdMove, "Move");
  separator();
  item(kCmdResetPosition, "Reset Position");
  item(kCmdBilinear, "Bilinear");
  separator();
  item(kCmdStereo, "3DMax Stereo 3D");
  separator();
  item(kCmdViewObject, "View Object");
  item(kCmdNewVersion, "Get New Version");
  return menu;
}

pw::MenuItem* FindItem(pw::PopupMenu& menu, uint32_t id) {
  for (pw::MenuItem& item : menu.items)
    if (item.id == id) return &item;
  return nullptr;
}

// The maker's upgrade page.
constexpr char16_t kUpgradePage[] = u"http://www.korvex.invalid/upgrade/index.html?ver=5.3.0.228";
constexpr char16_t kMakerHomePage[] = u"http://www.korvex.invalid/";
constexpr char16_t kJavaDownloadPage[] = u"https://www.java.com/en/download/";

const char16_t* LoadResultText(int32_t result) {
  switch (result) {
    case -14: return u"Korvex ERROR: Unknown or defect object! Try to upgrade your player!";
    case -13: return u"Korvex ERROR: Object is made for a newer version!";
    case -12: return u"Korvex ERROR: Error loading Korvex Object!";
    case -11: return u"Korvex ERROR: Out of memory!";
    case -1:
      return u"Korvex Warning: Object is made for a newer version. The object may not be "
             u"entirely correct!";
    default: return nullptr;
  }
}

int32_t LowWord(int64_t lparam) { return static_cast<int16_t>(lparam & 0xFFFF); }
int32_t HighWord(int64_t lparam) { return static_cast<int16_t>((lparam >> 16) & 0xFFFF); }

// 0 none, 2 Ctrl, 4 Shift, 3 both.
int32_t Modifier(uint64_t wparam) {
  const bool shift = wparam & pw::kMkShift, ctrl = wparam & pw::kMkControl;
  return shift && ctrl ? 3 : shift ? 4 : ctrl ? 2 : 0;
}

// What an engine server may send the control's window, as forwarded records: the player's
// own notifications, each in the record kinds it comes in (a text or a block that is
// absent makes a plain record). Nothing else a server forwards is acted on: not the
// window system's messages (a close, a destroy, a record inside a record), nor the
// control's own (user mode, the object dialog, a post made in this process).
constexpr uint8_t kPlainRecord = 1 << CForwardedMessage::kPlain;
constexpr uint8_t kTextRecord = kPlainRecord | 1 << CForwardedMessage::kText;
constexpr uint8_t kTextsRecord = kTextRecord | 1 << CForwardedMessage::kTexts;
constexpr uint8_t kBlockRecord = kPlainRecord | 1 << CForwardedMessage::kBlock;

struct ServerNotice {
  uint32_t message;
  uint8_t kinds;
  // Taken once a player: each shows the user a page or a dialog, which a player asks for
  // once (its load's choice, its Java's failure).
  bool once;
};

constexpr ServerNotice kServerNotices[] = {
    {kMsgLoadFinished, kPlainRecord, false},
    {kMsgLoadAborted, kPlainRecord, false},
    {kMsgSceneLoaded, kPlainRecord, false},
    {kMsgSendMessage, kTextRecord, false},
    {kMsgStandardCursor, kPlainRecord, false},
    {kMsgImageCursor, kPlainRecord, false},
    {kMsgOpenObject, kTextRecord, false},
    {kMsgShowDocument, kTextsRecord, false},
    {kMsgStatusText, kTextRecord, false},
    {kMsgUpgradePage, kPlainRecord, true},
    {kMsgJavaFailure, kPlainRecord, true},
    {kMsgReload, kPlainRecord, false},
    {kMsgDownload, kTextRecord, false},
    {kMsgBuiltInNavigation, kPlainRecord, false},
    {kMsgImageCursorData, kBlockRecord, false},
    {kMsgNavigationPacket, kBlockRecord, false},
    {kMsgSnapshotFilePacket, kBlockRecord, false},
    {kMsgCaptureBegins, kPlainRecord, false},
    {kMsgCaptureEnds, kPlainRecord, false},
    {kMsgObjectDataRoom, kPlainRecord, false},
};
static_assert(std::size(kServerNotices) <= 32, "one bit each in ServerNotices::once_taken");

// Log lines about dropped records, a player.
constexpr int kServerDropsLogged = 8;
// Image cursors an engine server may add for its player; an object's own are few.
constexpr int kServerImageCursors = 256;

// The players of the process and the work only the first and the last one do.
std::mutex g_players_lock;
int g_player_count = 0;
CRenderSystemWin* g_render_system = nullptr;

void FirstPlayerStarts() { g_render_system = &SetUpProcessRendering(); }

}  // namespace

int CKorvexP::OpenPlayerCount() {
  std::lock_guard lock(g_players_lock);
  return g_player_count;
}

// --- In-place activation -----------------------------------------------------------------

com::HRESULT CKorvexP::DoVerb(com::LONG verb, com::MSG*, com::IOleClientSite* site, com::LONG,
                              com::HWND parent, const com::RECT* position) {
  if (verb != com::OLEIVERB_INPLACEACTIVATE && verb != com::OLEIVERB_SHOW &&
      verb != com::OLEIVERB_UIACTIVATE)
    return com::E_NOTIMPL;
  if (window_ != 0) return com::S_OK;
  if (!position) return com::E_POINTER;
  if (site && !site_) SetClientSite(site);
  position_ = *position;
  const pw::WindowId window = pw::CreateWindowInParent(
      parent, position->left, position->top, position->right - position->left,
      position->bottom - position->top);
  if (window == 0) return com::E_FAIL;
  window_ = window;
  pw::SetWindowProc(window, pw::MakeWndProc([this](pw::WindowId w, uint32_t m, uint64_t wp,
                                                   int64_t lp) { return WindowProc(w, m, wp, lp); }));
  // Before the player opens: it must never draw more of the window than its share.
  seen_ = {0, 0, position->right - position->left, position->bottom - position->top};
  ShowSeenPart(SeenPartChange::kShare);
  OnCreate();
  Paint();
  return com::S_OK;
}

com::HRESULT CKorvexP::Close(com::DWORD) {
  DestroyWindow();
  return com::S_OK;
}

com::HRESULT CKorvexP::GetWindow(com::HWND* window) {
  if (!window) return com::E_POINTER;
  *window = window_;
  return window_ != 0 ? com::S_OK : com::E_FAIL;
}

com::HRESULT CKorvexP::InPlaceDeactivate() {
  DestroyWindow();
  return com::S_OK;
}

void CKorvexP::DestroyWindow() {
  const pw::WindowId window = window_.exchange(0);
  if (window == 0) return;
  // The window's last messages must not reach a control that may be in its destructor.
  pw::SetWindowProc(window, nullptr);
  LeaveShownPixels(this);
  ClosePlayer();
  pw::DestroyWindow(window);
}

com::HRESULT CKorvexP::SetObjectRects(const com::RECT* position, const com::RECT* clip) {
  if (!position || !clip) return com::E_POINTER;
  position_ = *position;
  const pw::WindowId window = window_;
  if (window == 0) return com::S_OK;
  seen_ = {std::max(position->left, clip->left) - position->left,
           std::max(position->top, clip->top) - position->top,
           std::min(position->right, clip->right) - position->left,
           std::min(position->bottom, clip->bottom) - position->top};
  ShowSeenPart(SeenPartChange::kLayout);
  pw::PlaceInParent(window, position->left, position->top, position->right - position->left,
                    position->bottom - position->top);
  // After the region is set: a player in an engine server learns of it with this sync.
  if (IsRunning()) proxy_->InvalidateView(true);
  return com::S_OK;
}

com::HRESULT CKorvexP::TranslateAccelerator(com::MSG* msg) {
  if (!msg || (msg->message != pw::kWmKeyDown && msg->message != pw::kWmKeyUp))
    return com::S_FALSE;
  // Tab and the navigation keys belong to the player, not to the page around it.
  const uint64_t key = msg->wParam;
  if (key != 9 && (key < 0x21 || key > 0x28)) return com::S_FALSE;
  const pw::WindowId window = window_;
  if (window == 0) return com::S_FALSE;
  pw::SendMessage(window, msg->message, key, 0);
  return com::S_OK;
}

bool CKorvexP::UserMode() {
  auto ambient = com::QueryAs<com::IDispatch>(site_.Get());
  com::Variant value;
  return ambient &&
         com::Succeeded(com::DispatchGet(ambient.Get(), com::DISPID_AMBIENT_USERMODE, &value)) &&
         value.vt == com::VT_BOOL && value.boolVal != com::VARIANT_FALSE;
}

com::HRESULT CKorvexP::OnAmbientPropertyChange(com::DISPID dispid) {
  const pw::WindowId window = window_;
  if (window == 0) return com::S_OK;
  if (dispid == com::DISPID_AMBIENT_USERMODE || dispid == com::DISPID_UNKNOWN) {
    auto ambient = com::QueryAs<com::IDispatch>(site_.Get());
    com::Variant value;
    if (ambient &&
        com::Succeeded(com::DispatchGet(ambient.Get(), com::DISPID_AMBIENT_USERMODE, &value)) &&
        value.vt == com::VT_BOOL) {
      const bool user = value.boolVal != com::VARIANT_FALSE;
      if (state_ == ControlState::kRunning && !user) pw::PostMessage(window, kMsgUserModeOff, 0, 0);
      if (state_ == ControlState::kClosed && user) pw::PostMessage(window, kMsgUserModeOn, 0, 0);
    }
  }
  if ((dispid == com::DISPID_UNKNOWN || dispid == com::DISPID_AMBIENT_PALETTE) && IsRunning())
    proxy_->RefreshPalette();
  return com::S_OK;
}

// --- Opening and closing -------------------------------------------------------------------

void CKorvexP::OpenObject(const char16_t* url) {
  if (state_ != ControlState::kClosed) return;
  const bool has_src = properties_.src && !properties_.src->empty();
  if (embedded_.empty() && !has_src && !url) {
    SetStatusText(u"Failed to open Korvex object");
    return;
  }
  // What an earlier player posted of its load and did not see dispatched is not of this
  // one: a page waiting for this object must not hear the one it replaced.
  if (const pw::WindowId window = window_) {
    pw::Message stale;
    while (pw::PeekMessage(&stale, window, kMsgLoadFinished, kMsgSceneLoaded, pw::kPmRemove)) {
    }
  }
  SetStatusText(u"Starting Korvex player");
  state_ = ControlState::kStarting;
  {
    std::lock_guard lock(g_players_lock);
    if (g_player_count++ == 0) FirstPlayerStarts();
  }
  if (!restarting_server_) server_restarts_ = 0;
  if (!moving_java_) load_finished_told_ = skip_load_finished_ = false;
  if (player_factory_) {
    proxy_ = player_factory_();
  } else if (restarting_server_) {
    proxy_ = CreateOutOfProcessBrowserProxy();
  } else if (moving_java_) {
    proxy_ = CreateOutOfProcessBrowserProxy();
    if (!proxy_) proxy_ = CreateInProcessBrowserProxy(JavaPlace::kNowhere, SnapshotRequests());
  } else {
    proxy_ = CreateBrowserProxy(ReadSetting(kSettingForceOoPEngine, 0) != 0, SnapshotRequests());
  }
  server_notices_ = {};
  if (!proxy_) {
    // Nothing could be made: back to closed as if the player had been closed.
    state_ = ControlState::kRunning;
    ClosePlayer();
    SetStatusText(u"Failed to open Korvex object");
    return;
  }
  proxy_->AttachWindow(window_, properties_.disable_hw != 0, properties_.frame_skip != 0);
  proxy_->SetTimeEnabled(properties_.view_finished == 0);
  proxy_->SetAntiAliasingAndDelay(properties_.anti_aliasing,
                                  static_cast<float>(properties_.anti_aliasing_delay_ms));
  state_ = ControlState::kRunning;
  proxy_->RefreshPalette();
  proxy_->SetProgressBarColour(properties_.progress_bar_colour);
  proxy_->SetProgressBarEnabled(properties_.disable_pb == 0);
  proxy_->StartEngine();
  if (url) {
    properties_.src = std::u16string(url);
  } else if (!embedded_.empty()) {
    stop_download_ = false;
    NewDownloadGeneration();
    AbortObjectDownloads(this);
    proxy_->CreateLoader(false);
    // A copy: the feed may run a nested loop in which the page replaces the bytes.
    const std::vector<uint8_t> bytes = embedded_;
    if (AppendObjectData(bytes.data(), static_cast<uint32_t>(bytes.size())) && IsRunning())
      proxy_->EndObjectData();
    return;
  }
  const std::u16string src = properties_.src.value_or(u"");
  com::Bstr resolved = ResolveUrlThroughSite(src.c_str());
  const std::string text =
      com::Utf16ToUtf8(resolved.Get() && *resolved.Get() ? std::u16string(resolved.Get()) : src);
  if (StartObjectDownload(this, false, text.c_str())) {
    if (IsRunning()) proxy_->SetObjectUrl(text.c_str());
    return;
  }
  ClosePlayer();
  SetStatusText(u"Failed to open Korvex object");
}

bool CKorvexP::AppendObjectData(const uint8_t* data, uint32_t size) {
  if (!IsRunning()) return false;
  CP3DBrowserProxy* player = proxy_.get();
  ++feeding_;
  const bool taken = player->AppendObjectData(data, static_cast<int32_t>(size));
  --feeding_;
  if (feeding_ == 0) retired_proxy_.reset();
  return taken && IsRunning() && proxy_.get() == player;
}

bool CKorvexP::PlayerServerFailed() const {
  const auto* remote = dynamic_cast<const CP3DBrowserProxyWinIEOutOfProc*>(proxy_.get());
  return remote && remote->IsDead();
}

bool CKorvexP::HasObjectDataRoom(std::function<void()> on_room) {
  // A player that is not running refuses the bytes themselves.
  if (!IsRunning() || !proxy_) return true;
  return proxy_->HasObjectDataRoom(std::move(on_room));
}

void CKorvexP::ClosePlayer() {
  stop_download_ = true;
  NewDownloadGeneration();
  AbortObjectDownloads(this);
  if (state_ != ControlState::kRunning) return;
  state_ = ControlState::kClosing;
  SetStatusText(u"Closing Korvex player");
  if (auto* remote = dynamic_cast<CP3DBrowserProxyWinIEOutOfProc*>(proxy_.get());
      remote && feeding_ == 0) {
    // Asked now; waited for here, or with the other controls closing together.
    remote->AskToEnd();
    std::unique_ptr<CP3DBrowserProxyWinIEOutOfProc> server(remote);
    proxy_.release();
    server = KeepUntilClosedTogether(std::move(server));
    if (server) server->ReleasePlayer();
  } else if (proxy_) {
    proxy_->ReleasePlayer();
  }
  // A feed call further up the stack still uses the proxy: it goes when that call returns.
  if (feeding_ > 0) {
    retired_proxy_ = std::move(proxy_);
  } else {
    proxy_.reset();
  }
  {
    std::lock_guard lock(g_players_lock);
    if (g_player_count > 0 && --g_player_count == 0 && g_render_system)
      g_render_system->Shutdown();
  }
  menu_.reset();
  // A player that ends inside its mouse capture never says the capture ended.
  ShowCaptureCursor(true);
  state_ = ControlState::kClosed;
  if (const pw::WindowId window = window_) pw::InvalidateRect(window, nullptr, true);
}

// --- The window ----------------------------------------------------------------------------

void CKorvexP::OnCreate() {
  if (UserMode()) OpenObject(nullptr);
}

void CKorvexP::Paint() {
  const pw::WindowId window = window_;
  if (window == 0) return;
  pw::Rect bounds;
  pw::GetClientRect(window, &bounds);
  if (IsRunning()) {
    const uint32_t rgb = properties_.background_colour;
    const uint32_t colorref = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    const pw::DcHandle dc = pw::GetDC(window);
    proxy_->FillBackground(dc, &bounds, colorref);
    pw::ReleaseDC(window, dc);
    // The fill covers the player's last frame, and the player draws only what changes
    // from frame to frame: its next frame is whole, or the fill stays where nothing moves.
    proxy_->InvalidateView(true);
  } else {
    pw::FillClosedLook(window, bounds);
  }
  pw::ValidateRect(window, nullptr);
}

void CKorvexP::RestoreCapture() {
  if (!proxy_->IsMouseCaptured()) return;
  proxy_->ClearMouseCaptured();
  const ProxyPoint anchor = proxy_->GetCaptureAnchor();
  // The anchor is where the capture began, in the window; an engine server's answer is
  // kept there too.
  pw::Rect area;
  if (const pw::WindowId window = window_;
      pw::GetWindowRect(window, &area) && area.right > area.left && area.bottom > area.top) {
    pw::SetCursorPos(std::clamp(anchor.x, area.left, area.right - 1),
                     std::clamp(anchor.y, area.top, area.bottom - 1));
  }
  ShowCaptureCursor(true);
  proxy_->StopNavigationMotions();
}

// Sets the window's region to the part the page leaves seen, cut to the control's share
// of the pixels all controls show (its first rows). The page's layout always sets it; a
// window the page has not clipped keeps none while all of it fits; a new share changes it
// only where it differs. True when the region was set.
bool CKorvexP::ShowSeenPart(SeenPartChange change) {
  const pw::WindowId window = window_;
  if (window == 0) return false;
  const auto same = [](const pw::Rect& a, const pw::Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  const int64_t wanted =
      int64_t{std::max(0, seen_.right - seen_.left)} * std::max(0, seen_.bottom - seen_.top);
  const pw::Rect shown = FitPixels(seen_, AskShownPixels(this, window, wanted));
  pw::Rect region;
  const bool kept = change == SeenPartChange::kLayout   ? false
                    : pw::GetWindowRgn(window, &region) ? same(region, shown)
                                                        : same(shown, seen_);
  if (kept) return false;
  pw::SetWindowRgn(window, &shown, true);
  return true;
}

// The capture hides the cursor once and shows it once, however often the player (or a
// server) asks: the cursor's show count is the whole process's.
void CKorvexP::ShowCaptureCursor(bool show) {
  if (show != cursor_hidden_) return;
  cursor_hidden_ = !show;
  pw::ShowCursor(show);
}

// An engine server's notification (WM_COPYDATA), handled at once as the message it stands
// for: the lender keeps the record charged until this returns, so the copies made here are
// paid for by it, and no record is handed on to be handled later, uncounted.
int64_t CKorvexP::OnServerRecord(pw::WindowId window, const pw::Payload* record) {
  std::optional<CForwardedMessage> forwarded;
  if (record) forwarded = CForwardedMessage::Decode(record->bytes.data(), record->bytes.size());
  const ServerNotice* notice = nullptr;
  for (size_t i = 0; forwarded && i < std::size(kServerNotices); ++i) {
    const ServerNotice& n = kServerNotices[i];
    if (n.message != forwarded->message || !((n.kinds >> forwarded->kind) & 1)) continue;
    const uint32_t bit = uint32_t{1} << i;
    if (!n.once || !(server_notices_.once_taken & bit)) notice = &n;
    server_notices_.once_taken |= n.once ? bit : 0;
  }
  if (!notice) {
    if (server_notices_.drops_logged < kServerDropsLogged) {
      ++server_notices_.drops_logged;
      Log(LogLevel::kWarning,
          forwarded
              ? "control: dropped message " + std::to_string(forwarded->message) +
                    " (record kind " + std::to_string(forwarded->kind) + ") from the engine server"
              : std::string("control: dropped a record from the engine server that does "
                            "not decode"));
    }
    return 1;
  }
  pw::Message m;
  m.window = window;
  m.message = forwarded->message;
  m.wparam = forwarded->wparam;
  m.lparam = forwarded->lparam;
  m.time = pw::GetMessageTime();
  if (forwarded->OwnsCopies())
    m.payload = std::make_shared<const pw::Payload>(forwarded->TakePayload());
  pw::DispatchMessage(m);
  return 1;
}

void CKorvexP::OnMouseButton(uint32_t message, uint64_t wparam, int64_t lparam) {
  const int32_t x = LowWord(lparam), y = HighWord(lparam);
  const bool running = IsRunning();
  const pw::WindowId window = window_;
  uint8_t mask = 0;
  switch (message) {
    case pw::kWmLButtonDown:
      if (!running) return;
      pw::SetFocus(window);
      mask = 2 | ((wparam & pw::kMkRButton) ? 1 : 0) | ((wparam & pw::kMkMButton) ? 4 : 0);
      if (mask == 3) mask = 4;
      if (mask == 2) pw::SetCapture(window);
      proxy_->OnMouseDown(x, y, mask, Modifier(wparam));
      return;
    case pw::kWmMButtonDown:
      if (!running || menu_) return;
      pw::SetFocus(window);
      mask = 4 | ((wparam & pw::kMkLButton) ? 2 : 0) | ((wparam & pw::kMkRButton) ? 1 : 0);
      if (mask == 4) pw::SetCapture(window);
      proxy_->OnMouseDown(x, y, mask, Modifier(wparam));
      return;
    case pw::kWmRButtonDown:
      if (running) {
        pw::SetFocus(window);
        mask = 1 | ((wparam & pw::kMkLButton) ? 2 : 0);
        if (menu_ && mask == 1) {
          ShowContextMenu(lparam);
          return;
        }
        if (mask == 3) mask = 4;
        if (mask == 1) pw::SetCapture(window);
        proxy_->OnMouseDown(x, y, mask, Modifier(wparam));
      }
      right_button_ = true;
      return;
    case pw::kWmLButtonUp:
      if (!running) return;
      mask = ((wparam & pw::kMkMButton) ? 4 : 0) | ((wparam & pw::kMkRButton) ? 1 : 0);
      break;
    case pw::kWmMButtonUp:
      if (!running || menu_) return;
      if ((wparam & pw::kMkLButton) && (wparam & pw::kMkRButton)) {
        mask = 4;
      } else {
        mask = ((wparam & pw::kMkLButton) ? 2 : 0) | ((wparam & pw::kMkRButton) ? 1 : 0);
      }
      break;
    case pw::kWmRButtonUp:
      right_button_ = false;
      if (!running || menu_) return;
      mask = ((wparam & pw::kMkMButton) ? 4 : 0) | ((wparam & pw::kMkLButton) ? 2 : 0);
      break;
    default: return;
  }
  if (mask == 0) pw::ReleaseCapture();
  // Releasing the capture may have closed the player (WM_CAPTURECHANGED).
  if (IsRunning()) proxy_->OnMouseUp(x, y, mask);
}

void CKorvexP::OnMouseMove(uint64_t wparam, int64_t lparam) {
  if (!IsRunning()) return;
  const int32_t x = LowWord(lparam), y = HighWord(lparam);
  if (x == warp_x_ && y == warp_y_) return;
  if (!proxy_->HasMouseMoved()) {
    const int32_t result = proxy_->GetLoadResult();
    if (result < 0) {
      if (const char16_t* text = LoadResultText(result)) SetStatusText(text);
    } else if (menu_) {
      if (auto link = proxy_->GetViewStateString(kViewLinkUrl); link && !link->empty())
        SetStatusText(com::Utf8ToUtf16(*link).c_str());
    } else if (const std::optional<CHeaderFields> header = proxy_->GetHeaderObject()) {
      char text[512];
      std::snprintf(text, sizeof text, "Korvex Object:%s Polygons:%d Vertices:%d",
                    header->GetString(0).c_str(), header->GetInt(1), header->GetInt(0));
      SetStatusText(com::Utf8ToUtf16(text).c_str());
    }
  }
  uint8_t mask = ((wparam & pw::kMkLButton) ? 2 : 0) | ((wparam & pw::kMkRButton) ? 1 : 0) |
                 ((wparam & pw::kMkMButton) ? 4 : 0);
  if (mask == 3) mask = 4;
  proxy_->OnMouseMove(x, y, mask, Modifier(wparam));
}

void CKorvexP::ShowContextMenu(int64_t lparam) {
  if (!IsRunning() || !menu_) return;
  pw::PopupMenu menu = *menu_;
  const int32_t navigation = proxy_->GetDefaultNavigation();
  const auto check = [&](uint32_t id, bool on) {
    if (pw::MenuItem* item = FindItem(menu, id)) item->checked = on;
  };
  const auto gray = [&](std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids)
      if (pw::MenuItem* item = FindItem(menu, id)) item->grayed = true;
  };
  check(kCmdRotateXy, navigation == 1);
  check(kCmdRotateZ, navigation == 2);
  check(kCmdZoom, navigation == 4);
  check(kCmdMove, navigation == 3);
  check(kCmdStereo, GetStereoGlasses());
  check(kCmdBilinear, ReadSetting(kSettingBilinear, 0) != 0);
  if (proxy_->GetLoadResult() < -10)
    gray({kCmdRotateXy, kCmdRotateZ, kCmdZoom, kCmdMove, kCmdStereo, kCmdBilinear,
          kCmdViewObject, kCmdResetPosition});
  uint32_t link = 0;
  proxy_->ReadViewState(kViewLinkUrl, sizeof link, &link);
  if (link != 0) gray({kCmdRotateXy, kCmdRotateZ, kCmdZoom, kCmdMove});
  if ((!properties_.src || properties_.src->empty()) && embedded_.empty()) gray({kCmdViewObject});
  proxy_->SelectCursor(1, true);
  const pw::WindowId window = window_;
  int32_t x = LowWord(lparam), y = HighWord(lparam);
  pw::ClientToScreen(window, &x, &y);
  pw::TrackPopupMenu(menu, pw::kTpmCenterAlign, x, y - 10, window);
}

void CKorvexP::OnMenuCommand(uint32_t id) {
  if (!IsRunning() || !menu_) return;
  switch (id) {
    case kCmdRotateXy: proxy_->SetDefaultNavigation(1); break;
    case kCmdRotateZ: proxy_->SetDefaultNavigation(2); break;
    case kCmdMove: proxy_->SetDefaultNavigation(3); break;
    case kCmdZoom: proxy_->SetDefaultNavigation(4); break;
    case kCmdStereo:
      SetStereoGlasses(!GetStereoGlasses());
      proxy_->MarkStereoChanged();
      break;
    case kCmdResetPosition:
      proxy_->ResetView();
      proxy_->ApplyZoom();
      break;
    case kCmdBilinear: {
      const uint32_t old = ReadSetting(kSettingBilinear, 0);
      WriteSetting(kSettingBilinear, 1 - old);
      const uint8_t on = old != 1;
      proxy_->WriteViewState(kViewBilinear, 1, &on);
      break;
    }
    case kCmdViewObject:
      if (properties_.src) NavigateBrowser(properties_.src->c_str(), u"_top");
      break;
    case kCmdNewVersion: NavigateBrowser(kUpgradePage, u"_top"); break;
    default: break;
  }
  // The browser's navigation may have closed the player.
  if (!IsRunning()) return;
  proxy_->SetNavigation(0);
  proxy_->ApplyNavigationCursor();
}

int64_t CKorvexP::WindowProc(pw::WindowId window, uint32_t message, uint64_t wparam,
                             int64_t lparam) {
  // The control stays alive while one of its messages runs, whatever the handler releases.
  com::ComPtr<CKorvexP> keep(this);
  const pw::Payload* payload = pw::CurrentPayload();
  const auto text = [&](bool first) -> std::u16string {
    const std::optional<std::string>* t = payload ? (first ? &payload->first : &payload->second)
                                                  : nullptr;
    return t && *t ? com::Utf8ToUtf16(**t) : std::u16string();
  };
  const bool running = IsRunning();
  switch (message) {
    case kMsgSendMessage: {
      const std::u16string t = text(false);
      last_message_ = t;
      Fire_OnSendMessage(com::SysAllocStringLen(t.data(), static_cast<uint32_t>(t.size())));
      return 1;
    }
    case kMsgStandardCursor:
      if (running) proxy_->SelectCursor(static_cast<int32_t>(lparam), wparam != 0);
      return 1;
    case kMsgImageCursor:
      if (running) proxy_->SelectImageCursor(static_cast<int32_t>(lparam), wparam != 0);
      return 1;
    case kMsgImageCursorData:
      // Only the engine server sends cursor images; an in-process player keeps its own.
      if (running && payload && server_notices_.image_cursors < kServerImageCursors) {
        ++server_notices_.image_cursors;
        int32_t id = 0;
        if (std::unique_ptr<CImageSet> set = ReadImageCursorData(payload->bytes, &id))
          proxy_->AddImageCursor(set.get(), id);
      }
      return 1;
    case pw::kWmKeyDown: {
      const bool repeat = lparam & (1 << 30);
      if (running && !menu_ && !repeat && wparam != 16 && wparam != 17 && wparam != 20)
        proxy_->OnKeyDown(static_cast<int32_t>(wparam), static_cast<int32_t>(lparam));
      if (right_button_ && wparam == 123)
        pw::SendMessage(window, kMsgObjectInformation, 0, kObjectInformationRequest);
      return 0;
    }
    case pw::kWmKeyUp:
      if (running && !menu_ && wparam != 16 && wparam != 17 && wparam != 20)
        proxy_->OnKeyUp(static_cast<int32_t>(wparam), static_cast<int32_t>(lparam));
      return 0;
    case pw::kWmLButtonDown:
    case pw::kWmRButtonDown:
    case pw::kWmMButtonDown:
    case pw::kWmLButtonUp:
    case pw::kWmRButtonUp:
    case pw::kWmMButtonUp:
      OnMouseButton(message, wparam, lparam);
      return 0;
    case pw::kWmSetCursor:
      if (!running) return 0;
      proxy_->ApplyCursor();
      return 1;
    case pw::kWmCancelMode:
      if (!running) return 1;
      pw::ReleaseCapture();
      if (IsRunning()) RestoreCapture();
      return 0;
    case pw::kWmCaptureChanged:
      if (running && proxy_->GetMouseButtons() != 0) {
        proxy_->OnMouseUp(proxy_->GetMouseX(), proxy_->GetMouseY(), 0);
        RestoreCapture();
      }
      return 0;
    case pw::kWmMouseMove: OnMouseMove(wparam, lparam); return 0;
    case pw::kWmMouseLeave:
      if (running) proxy_->ClearMouseMoved();
      return 0;
    case kMmMciNotify:
      if (running)
        proxy_->OnWindowMessage(window, message, wparam, lparam);
      return 1;
    case kMsgSceneLoaded: Fire_OnSceneLoaded(); return 0;
    case kMsgLoadAborted:
      if (wparam != kLoadAbortedPlayerStays) {
        ClosePlayer();
      } else if (running) {
        // Say why at once, not only when the mouse first passes over the player.
        if (const char16_t* why = LoadResultText(proxy_->GetLoadResult())) SetStatusText(why);
      }
      Fire_OnLoadAborted();
      return 0;
    case kMsgLoadFinished:
      if (skip_load_finished_) {
        skip_load_finished_ = false;
        return 0;
      }
      load_finished_told_ = true;
      Fire_OnLoadFinished();
      return 0;
    case kMsgJavaElsewhere:
      // Only the running player in process asks (by its handle); a late ask of one already
      // gone is ignored.
      if (const auto* local = dynamic_cast<CP3DBrowserProxyWinIEInProc*>(proxy_.get());
          running && local && local->GetPlayer() &&
          static_cast<uint32_t>(local->GetPlayer()->GetPlayerHandle()) == wparam) {
        ClosePlayer();
        moving_java_ = true;
        skip_load_finished_ = load_finished_told_;
        OpenObject(nullptr);
        moving_java_ = false;
      }
      return 0;
    case kMsgUserModeOn:
      if (state_ == ControlState::kClosed) OpenObject(nullptr);
      return 0;
    case kMsgUserModeOff:
      if (running) ClosePlayer();
      return 0;
    case kMsgReload:
      if (running) {
        const bool server_failed = PlayerServerFailed();
        // A server that stopped answering is not started again: the same page would stop
        // the next one the same way, and each try would cost the page another time-out.
        const auto* remote = dynamic_cast<const CP3DBrowserProxyWinIEOutOfProc*>(proxy_.get());
        const bool server_stuck = server_failed && remote && remote->IsStuck();
        ClosePlayer();
        if (!server_failed) {
          OpenObject(nullptr);
        } else if (server_restarts_ == 0 && !server_stuck) {
          ++server_restarts_;
          restarting_server_ = true;
          OpenObject(nullptr);
          restarting_server_ = false;
        } else {
          SetStatusText(kEngineServerFailedStatus);
        }
      }
      return 0;
    case kMsgOpenObject: {
      const std::u16string url = text(false);
      ClosePlayer();
      OpenObject(url.c_str());
      return 0;
    }
    case kMsgShowDocument: {
      const std::u16string url = text(true), target = text(false);
      NavigateBrowser(url.c_str(), target.c_str());
      return 0;
    }
    case kMsgStatusText: SetStatusText(text(false).c_str()); return 0;
    case kMsgUpgradePage: NavigateBrowser(kUpgradePage, u"_top"); return 0;
    case kMsgJavaFailure:
      if (ReadSetting(kSettingJavaFailed, 0) == 0) {
        switch (JavaFailureDialogProc(window, static_cast<int>(wparam),
                                      CMicrosoftVM::Get().GetVersion())) {
          case kJavaDontRemind: WriteSetting(kSettingJavaFailed, 1); break;
          case kJavaVisitVendor: NavigateBrowser(kJavaDownloadPage, u"_blank"); break;
          case kJavaVisitMaker: NavigateBrowser(kMakerHomePage, u"_blank"); break;
          default: break;
        }
      }
      return 1;
    case kMsgObjectInformation:
      if (lparam == kObjectInformationRequest) {
        // Out of process there is no header object: the fields stay "-".
        const std::optional<CHeaderFields> header =
            running ? proxy_->GetHeaderObject() : std::nullopt;
        SettingsDialogProc(window, header ? &*header : nullptr);
      }
      return 1;
    case kMsgDownload: {
      if (!running) return 0;
      const std::string relative = com::Utf16ToUtf8(text(false));
      StartWorldDownload(this, relative.c_str());
      return 0;
    }
    case pw::kWmContextMenu: ShowContextMenu(lparam); return 0;
    case pw::kWmCommand: OnMenuCommand(static_cast<uint32_t>(wparam & 0xFFFF)); return 0;
    case pw::kWmCreate: OnCreate(); return 0;
    case pw::kWmDestroy: ClosePlayer(); return 0;
    case kWmQueryNewPalette:
      if (!running) return 0;
      proxy_->RefreshPalette();
      return 1;
    case kWmPaletteChanged:
      if (!running) return 0;
      proxy_->RefreshPaletteAgain();
      return 1;
    case pw::kWmEraseBkgnd:
      if (!running) return 0;
      proxy_->InvalidateView(false);
      if (proxy_->IsTimeEnabled()) pw::ValidateRect(window, nullptr);
      return 1;
    case kWmSizing:
      if (running) proxy_->Pause(kPauseSizing);
      return running ? 1 : 0;
    case pw::kWmSize:
      if (running) {
        proxy_->ResizeView(LowWord(lparam) & 0xFFFF, HighWord(lparam) & 0xFFFF);
        proxy_->Resume(kPauseSizing);
      }
      return 0;
    case kWmMoving:
      if (running) proxy_->Pause(kPauseMoving);
      return running ? 1 : 0;
    case pw::kWmMove:
      if (running) proxy_->Resume(kPauseMoving);
      return 0;
    case kMsgCaptureBegins:
      warp_x_ = static_cast<int32_t>(wparam);
      warp_y_ = static_cast<int32_t>(lparam);
      ShowCaptureCursor(false);
      return 0;
    case kMsgCaptureEnds:
      warp_x_ = warp_y_ = INT_MIN;
      ShowCaptureCursor(true);
      return 0;
    case kWmCopyData: return OnServerRecord(window, payload);
    case kMsgObjectDataRoom:
      if (proxy_) proxy_->OnObjectDataRoomNotice();
      return 0;
    case kMsgShownPixels:
      // Another control came, changed or went: this one's share is not what it was.
      if (ShowSeenPart(SeenPartChange::kShare) && IsRunning()) proxy_->InvalidateView(true);
      return 0;
    case kMsgBuiltInNavigation:
      if (!menu_) menu_ = NavigationMenu();
      ApplyParameters();
      return 0;
    case kMsgNavigateWithPostData: return OnNavigateWithPostData(payload);
    case kMsgNavigationPacket:
      return OnNavigationPacket(payload ? std::span<const uint8_t>(payload->bytes)
                                        : std::span<const uint8_t>());
    case kMsgSnapshotFilePacket:
      return OnSnapshotFilePacket(payload ? std::span<const uint8_t>(payload->bytes)
                                          : std::span<const uint8_t>());
    case pw::kWmPaint: Paint(); return 0;
    default: return pw::DefWindowProc(window, message, wparam, lparam);
  }
}

}  // namespace plenar
