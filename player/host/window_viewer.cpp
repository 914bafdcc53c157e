/*
 * Ties a player's engine, its loader and its engine thread to one window. AttachWindow builds the
 * view and settles the viewing configuration with the registry; after that, input and window
 * messages go in to the engine, and posts go out to the window's owner. Calls into the engine
 * mostly hold a CViewerLockScope, while mouse input, triggers, pause bits and the cached view are
 * kept under player_lock_. The engine has to exist first, since most methods quietly do nothing
 * without it, and the window should be attached before the engine thread starts.
 */
#include "player/host/window_viewer.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/os_platform.h"
#include "platform/settings/registry.h"
#include "platform/window/messages.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/engine/content_root.h"
#include "player/engine/render_view.h"
#include "player/engine/viewer_lock.h"
#include "player/host/error_dialog.h"
#include "player/host/frame_timer.h"
#include "player/host/manual_time.h"
#include "player/host/settings.h"
#include "player/render/renderer.h"
#include "player/sound/sound_manager.h"

namespace plenar {
namespace pw = platform::window;
namespace ps = platform::settings;

namespace {

// Texts of numbers in the C locale, whatever the process's locale is.
std::string FloatText(float value) {
  char buffer[64];
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  // uselocale changes the calling thread only, so other threads keep their number format. The old
  // locale must be back in place before c is freed.
  locale_t old = uselocale(c);
  // %g keeps six significant digits: 30 gives "30" and 0.25 gives "0.25", but 1234.5678 is written
  // as "1234.57".
  std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
  uselocale(old);
  freelocale(c);
  return buffer;
}

bool ParseFloat(const std::string& text, float* out) {
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  locale_t old = uselocale(c);
  float value = 0.0f;
  // Reads a leading number and ignores what follows, so "12.5 cm" gives 12.5. Without a number,
  // *out keeps its value.
  const bool ok = std::sscanf(text.c_str(), "%g", &value) == 1;
  uselocale(old);
  freelocale(c);
  if (ok) *out = value;
  return ok;
}

// The text of an sz value (without its terminating NUL); false when missing or not text.
bool ReadText(ps::Registry& registry, std::string_view key, std::string_view name,
              std::string* out) {
  ps::RegistryValue value;
  if (registry.GetValue(ps::Root::kCurrentUser, key, name, &value) != ps::kErrorSuccess ||
      value.type != ps::ValueType::kSz) {
    return false;
  }
  out->assign(value.data.begin(), value.data.end());
  // Cuts at the first NUL, so the stored bytes '0', NUL come out as "0".
  const size_t nul = out->find('\0');
  if (nul != std::string::npos) out->resize(nul);
  return true;
}

// One value of the viewing configuration: read from the registry when frozen and present,
// else the engine's value written back.
void SyncViewingValue(ps::Registry& registry, bool frozen, std::string_view name, float* value) {
  std::string text;
  if (frozen && ReadText(registry, kViewingConfigurationKey, name, &text)) {
    // The result is not needed: a text that is no number leaves the engine's value as it is, and
    // the registry's text is not replaced.
    ParseFloat(text, value);
    return;
  }
  registry.SetString(ps::Root::kCurrentUser, kViewingConfigurationKey, name, FloatText(*value));
}

}  // namespace

// A null timer or hook registry selects the one shared by the process. Neither is owned, so one
// passed in must outlive the viewer.
CWindowViewer::CWindowViewer(CFrameTimer* timer, CWindowHookRegistry* hooks)
    : CViewer(std::make_unique<CCursorSetWin>()),
      timer_(timer ? timer : &ProcessFrameTimer()),
      hooks_(hooks ? hooks : &ProcessHookRegistry()) {}

// The feed loader and the engine thread were given this viewer, so both are deleted here, while
// its members still exist.
CWindowViewer::~CWindowViewer() {
  loader_.reset();
  engine_thread_.reset();
}

bool CWindowViewer::CreateEngine() {
  engine_.reset(new (std::nothrow) CViewerEngine(this));
  if (!engine_) return false;
  // The key map gets the address of the viewer's own keyboard_, not a separate object.
  if (CKeyTriggerMap* keys = engine_->GetKeyMap()) keys->SetKeyboard(&keyboard_);
  return true;
}

// The first call creates the view and reads the settings. A later call finds the view, moves it to
// the new window if that differs and fits its size; the settings, disable_hardware and frame_skip
// then play no part.
void CWindowViewer::AttachWindow(pw::WindowId window, bool disable_hardware, bool frame_skip) {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  CEngine& engine = *engine_;
  if (CRenderView* view = engine.GetFirstView()) {
    if (window != window_) {
      view->ResetViewport(window);
      // The cached view was found by the old window, so GetView must search again.
      cached_view_ = nullptr;
    }
    pw::Rect client;
    if (pw::GetClientRect(window, &client))
      engine.ResizeView(view, client.right - client.left, client.bottom - client.top, false);
    window_ = window;
    return;
  }
  engine.SetFrameRate(!frame_skip, 30.0f);
  const bool force_soft = ReadSetting(kSettingForceSoft, 0) != 0;
  const bool force_dib = ReadSetting(kSettingForceDib, 0) != 0;
  const bool nt = platform::base::GetOsPlatform() == platform::base::kOsPlatformNt;
  uint32_t modes = 1;
  bool use_dib = nt || force_dib;
  // With hardware allowed, modes is 7 and use_dib depends on the platform and the setting alone.
  // Otherwise modes stays 1 and frame_skip also turns use_dib on. Off NT, with neither force
  // setting, frame_skip true gives 7 and false, or 1 and true once disable_hardware is set.
  if (!force_soft && !disable_hardware) {
    modes = 7;
  } else {
    use_dib = use_dib || frame_skip;
  }
  engine.CreateView(window, use_dib, modes);

  ps::Registry& registry = ps::DefaultRegistry();
  if (registry.CreateKey(ps::Root::kCurrentUser, kNavigationKey) == ps::kErrorSuccess) {
    std::string text;
    if (ReadText(registry, kNavigationKey, "invert mouselook", &text)) {
      // atoi gives 0 for "0" and for text without a number, both meaning sign 1; "1" gives -1.
      engine.SetMouseLookSign(std::atoi(text.c_str()) == 0 ? 1.0f : -1.0f);
    } else {
      registry.SetString(ps::Root::kCurrentUser, kNavigationKey, "invert mouselook", "0");
    }
  }
  if (registry.CreateKey(ps::Root::kCurrentUser, kViewingConfigurationKey) == ps::kErrorSuccess) {
    ps::RegistryValue freeze;
    bool frozen = false;
    if (registry.GetValue(ps::Root::kCurrentUser, kViewingConfigurationKey, kFreezeConfiguration,
                          &freeze) == ps::kErrorSuccess) {
      // Frozen means a four-byte dword with some bit set. The bytes are ORed together, so their
      // order does not matter. A value of another type counts as not frozen and is left alone.
      frozen = freeze.type == ps::ValueType::kDword && freeze.data.size() == 4 &&
               (freeze.data[0] | freeze.data[1] | freeze.data[2] | freeze.data[3]) != 0;
    } else {
      registry.SetDword(ps::Root::kCurrentUser, kViewingConfigurationKey, kFreezeConfiguration, 0);
    }
    float width = engine.GetMonitorWidth();
    float height = engine.GetMonitorHeight();
    // Width and height come first because the eye's vertical offset below is worked out from the
    // height chosen here.
    SyncViewingValue(registry, frozen, "monitor width", &width);
    SyncViewingValue(registry, frozen, "monitor height", &height);
    engine.SetMonitorWidth(width);
    engine.SetMonitorHeight(height);
    CVector3 eye;
    engine.GetUserEyePosition(&eye);
    // The registry keeps the eye's height above the monitor's bottom edge.
    float from_bottom = eye.y + height / 2.0f;
    SyncViewingValue(registry, frozen, "user distance from monitor", &eye.z);
    SyncViewingValue(registry, frozen, "user horizontal offset from monitor center", &eye.x);
    SyncViewingValue(registry, frozen, "user vertical offset from monitor bottom", &from_bottom);
    // Undoes the shift by half the height. With a height of 0.3 and eye.y at 0, from_bottom starts
    // as 0.15; a frozen 0.25 in the registry gives an eye.y of 0.25 - 0.15 = 0.1.
    engine.SetUserEyePosition(eye.x, from_bottom - height / 2.0f, eye.z);
    float eyes = engine.GetUserEyesDistance();
    SyncViewingValue(registry, frozen, "user eyes distance", &eyes);
    engine.SetUserEyesDistance(eyes);
  }
  const int screen_w = pw::GetSystemMetrics(pw::kSmCxScreen);
  const int screen_h = pw::GetSystemMetrics(pw::kSmCyScreen);
  // Size of one pixel: a width of 0.4 over 1600 pixels gives 0.00025. This follows the registry
  // step, which may have changed the width, and the test avoids dividing by a zero metric.
  if (screen_w > 0) engine.SetMonitorPixelWidth(engine.GetMonitorWidth() / screen_w);
  if (screen_h > 0) engine.SetMonitorPixelHeight(engine.GetMonitorHeight() / screen_h);
  window_ = window;
}

void CWindowViewer::ResizeView(int32_t width, int32_t height) {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  if (CRenderView* view = GetView()) engine_->ResizeView(view, width, height, false);
}

void CWindowViewer::InvalidateView(bool one_frame) {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  if (CRenderView* view = GetView()) {
    view->IncrementCameraChangeCounter();
    engine_->Invalidate(one_frame);
  }
}

void CWindowViewer::RefreshPalette() {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  CRenderView* view = GetView();
  if (CRendererWin* renderer = view ? view->GetRenderer() : nullptr) renderer->RefreshPalette();
}

// Paints line by line from a single row of pixels, so the memory used grows with the width and not
// the area. A colorref of 0x00102030 becomes the pixel 0x00302010.
bool FillSolidRect(pw::DcHandle dc, const pw::Rect* rect, uint32_t colorref) {
  if (!rect) return false;
  // COLORREF is 0x00BBGGRR; the window's picture is 0x00RRGGBB.
  const uint32_t rgb = ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
  const int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
  // An empty or reversed rectangle has nothing to paint and counts as success.
  if (w <= 0 || h <= 0) return true;
  const std::vector<uint32_t> row(static_cast<size_t>(w), rgb);
  pw::BitmapHeader header;
  header.width = w;
  // A negative height marks a bitmap stored from the top down, here one line high.
  header.height = -1;
  for (int32_t y = 0; y < h; ++y) {
    pw::SetDIBitsToDevice(dc, rect->left, rect->top + y, w, 1, 0, 0, 0, 1, row.data(), header);
  }
  return true;
}

bool CWindowViewer::FillBackground(pw::DcHandle dc, const pw::Rect* rect, uint32_t colorref) {
  return window_ != 0 && FillSolidRect(dc, rect, colorref);
}

void CWindowViewer::SetAntiAliasing(int32_t mode) {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  // The mode is narrowed to 16 bits, so callers must keep it within that range.
  engine_->SetQualityMode(static_cast<int16_t>(mode));
}

void CWindowViewer::SetAntiAliasingDelay(float delay_ms) {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  engine_->SetIdleDelay(delay_ms);
}

// Sets both under one lock, so a thread taking the same lock cannot see the new mode with the old
// delay.
void CWindowViewer::SetAntiAliasingAndDelay(int32_t mode, float delay_ms) {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  engine_->SetQualityMode(static_cast<int16_t>(mode));
  engine_->SetIdleDelay(delay_ms);
}

void CWindowViewer::SetProgressBarColour(uint32_t rgb) {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  if (CContentRoot* root = engine_->GetContentRoot()) root->SetProgressBarColour(rgb);
}

void CWindowViewer::SetProgressBarEnabled(bool on) {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  if (CContentRoot* root = engine_->GetContentRoot()) root->SetProgressBarEnabled(on);
}

void CWindowViewer::OnKeyDown(int32_t key, int32_t flags) {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  if (CKeyTriggerMap* keys = engine_->GetKeyMap()) {
    // Translate takes the flags before the key, the reverse of this method's order. A key without
    // an entry posts nothing.
    if (CKeyEntry* entry =
            keys->Translate(static_cast<uint32_t>(flags), static_cast<uint32_t>(key))) {
      engine_->PostKeyDown(entry);
    }
  }
}

void CWindowViewer::OnKeyUp(int32_t key, int32_t flags) {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  if (CKeyTriggerMap* keys = engine_->GetKeyMap()) {
    // The entry is looked up from the release's own key and flags; nothing is remembered from the
    // press.
    if (CKeyEntry* entry =
            keys->Translate(static_cast<uint32_t>(flags), static_cast<uint32_t>(key))) {
      engine_->PostKeyUp(entry);
    }
  }
}

void CWindowViewer::OnWindowMessage(pw::WindowId window, uint32_t message, uint64_t wparam,
                                    int64_t lparam) {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  engine_->OnMciNotify(window, message, wparam, static_cast<uint64_t>(lparam));
}

bool CWindowViewer::WriteViewState(int32_t offset, int32_t size, const void* source) {
  CCriticalSectionLock lock(player_lock_);
  return view_state_.Write(offset, size, source);
}

bool CWindowViewer::ReadViewState(int32_t offset, int32_t size, void* destination) {
  return view_state_.Read(offset, size, destination);
}

bool CWindowViewer::SetViewStateString(int32_t offset, const char* text) {
  CCriticalSectionLock lock(player_lock_);
  return view_state_.SetString(offset, text);
}

std::optional<std::string> CWindowViewer::GetViewStateString(int32_t offset) {
  CCriticalSectionLock lock(player_lock_);
  return view_state_.GetString(offset);
}

void CWindowViewer::StopNavigationMotions() {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  engine_->StopNavigationMotions();
}

void CWindowViewer::ApplyZoomLocked() {
  CCriticalSectionLock lock(player_lock_);
  ApplyZoom();
}

void CWindowViewer::ResetViewLocked() {
  CCriticalSectionLock lock(player_lock_);
  ResetView();
}

// Replaces any earlier loader, which is stopped before it is deleted. Call it after CreateEngine,
// because the new loader's target is made from engine_.
bool CWindowViewer::CreateLoader(bool world_loader) {
  if (loader_) {
    loader_->Stop(false);
    loader_.reset();
  }
  // Forgets the earlier load's refusal, or GetLoadResult could report it for the new one.
  refusal_ = LoaderRefusal::kNone;
  if (world_loader) {
    loader_.reset(new (std::nothrow) CWorldLoaderThread(MakeWorldLoaderTarget(engine_.get())));
  } else {
    loader_.reset(new (std::nothrow) CFeedLoaderThread(this, MakeEngineLoadTarget(engine_.get())));
  }
  return loader_ && loader_->StartLoader();
}

bool CWindowViewer::AppendObjectData(const void* data, int32_t size) {
  return loader_ && loader_->Append(data, size);
}

int64_t CWindowViewer::ObjectDataRoom(std::function<void()> on_room) {
  // Without a loader the full capacity is reported and on_room is dropped uncalled, so a caller
  // must not wait for it then.
  return loader_ ? loader_->Room(std::move(on_room)) : CDataFeed::kMaxPendingBytes;
}

void CWindowViewer::EndObjectData() {
  if (loader_) loader_->EndOfData();
}

void CWindowViewer::AbortObjectData() {
  if (loader_) loader_->Abort();
}

bool CWindowViewer::StartEngine() {
  // The old thread has to go first, so that two threads never drive the same engine.
  StopEngineThread();
  engine_thread_.reset(new (std::nothrow) CEngineThread(this, timer_, hooks_));
  // True says only that the thread object could be made.
  return engine_thread_ != nullptr;
}

void CWindowViewer::DeleteLoader() {
  if (!loader_) return;
  loader_->Abort();
  // Read after the abort and before the loader is deleted; GetLoadResult answers from this copy
  // afterwards.
  refusal_ = loader_->GetRefusal();
  loader_.reset();
}

void CWindowViewer::StopEngineThread() {
  if (!engine_thread_) return;
  engine_thread_->Stop();
  engine_thread_.reset();
}

// A refusal by the loader outranks the content root's status. A loader still at work counts as
// having refused nothing, whatever refusal_ holds, and without one the kept refusal_ decides. With
// no refusal and no engine or root the answer is 0.
int32_t CWindowViewer::GetLoadResult() {
  LoaderRefusal refusal = refusal_;
  if (loader_) refusal = loader_->HasEnded() ? loader_->GetRefusal() : LoaderRefusal::kNone;
  {
    switch (refusal) {
      case LoaderRefusal::kNotObject:
        return kLoadNotAnObjectFile;
      case LoaderRefusal::kStoppedByUser:
        return kLoadNewerMajorVersion;
      case LoaderRefusal::kNone:
        break;
    }
  }
  CContentRoot* root = engine_ ? engine_->GetContentRoot() : nullptr;
  return root ? root->GetLoadStatus() : 0;
}

bool CWindowViewer::PostHostMessage(uint32_t message, uint64_t wparam, int64_t lparam) {
  if (window_ == 0 || posting_stopped_) return false;
  std::optional<pw::Payload> none;
  // A held post counts as posted: the caller gets true although the window has not received it
  // yet.
  if (HoldPlayerPost(window_, message, wparam, lparam, std::move(none))) return true;
  return pw::PostMessage(window_, message, wparam, lparam);
}

bool CWindowViewer::PostHostMessageWithText(uint32_t message, uint64_t wparam, const char* text) {
  if (window_ == 0 || posting_stopped_) return false;
  pw::Payload payload;
  // A single text travels as payload.second, and payload.first is left as constructed. A null text
  // sets neither.
  if (text) payload.second = text;
  return PostWithPayload(message, wparam, std::move(payload));
}

bool CWindowViewer::PostHostMessageWithTexts(uint32_t message, const char* first,
                                             const char* second) {
  if (window_ == 0 || posting_stopped_) return false;
  pw::Payload payload;
  if (first) payload.first = first;
  if (second) payload.second = second;
  return PostWithPayload(message, 0, std::move(payload));
}

bool CWindowViewer::PostWithPayload(uint32_t message, uint64_t wparam, pw::Payload payload) {
  // On manual time the post waits for its turn among all the players' posts.
  std::optional<pw::Payload> held(std::move(payload));
  // The next line dereferences held, so HoldPlayerPost must leave the payload in it whenever it
  // returns false.
  if (HoldPlayerPost(window_, message, wparam, 0, std::move(held))) return true;
  return pw::PostMessageWithPayload(window_, message, wparam, 0, std::move(*held));
}

// Input comes from another thread than the one that draws, so the base class's handling runs under
// player_lock_. The other mouse methods and the triggers follow the same pattern.
void CWindowViewer::OnMouseMove(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) {
  CCriticalSectionLock lock(player_lock_);
  CViewer::OnMouseMove(x, y, buttons, navigation);
}

void CWindowViewer::OnMouseDown(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) {
  CCriticalSectionLock lock(player_lock_);
  CViewer::OnMouseDown(x, y, buttons, navigation);
}

void CWindowViewer::OnMouseUp(int32_t x, int32_t y, uint8_t held) {
  CCriticalSectionLock lock(player_lock_);
  CViewer::OnMouseUp(x, y, held);
}

void CWindowViewer::TriggerEvent(const char* name) {
  CCriticalSectionLock lock(player_lock_);
  CViewer::TriggerEvent(name);
}

void CWindowViewer::TriggerAction(const char* name, const char* argument) {
  CCriticalSectionLock lock(player_lock_);
  CViewer::TriggerAction(name, argument);
}

int32_t CWindowViewer::GetActionStatus(const char* name) {
  CCriticalSectionLock lock(player_lock_);
  return CViewer::GetActionStatus(name);
}

// The engine's thread asks for the view too, while the control's thread may be filling
// the cache or dropping it on a new window.
CRenderView* CWindowViewer::GetView() {
  CCriticalSectionLock lock(player_lock_);
  // The cached view is trusted until AttachWindow clears it for a new window. A search without a
  // match caches nothing, so the next call looks again.
  if (cached_view_) return cached_view_;
  if (!engine_) return nullptr;
  for (CRenderView* view : engine_->GetViews().Items<CRenderView>()) {
    if (view->GetWindow() == window_) {
      cached_view_ = view;
      break;
    }
  }
  return cached_view_;
}

void CWindowViewer::PostRequest(uint8_t bits) { requests_.PostRequest(bits); }

uint8_t CWindowViewer::TakeRequest() {
  uint8_t time_enabled = time_enabled_;
  // The call may change the flag through the pointer, so it works on a local copy that is written
  // back afterwards.
  const uint8_t code = requests_.TakeRequest(running_ != 0, first_start_done_ != 0, &time_enabled);
  time_enabled_ = time_enabled;
  return code;
}

bool CWindowViewer::BeginMouseCapture() {
  // A second call keeps the first anchor, so the cursor still returns to where the capture began.
  if (captured_) return true;
  pw::Point screen;
  // Without the cursor's position there is no anchor to return to: no capture then.
  if (!pw::GetCursorPos(&screen)) return false;
  // The anchor is kept twice: in screen coordinates for putting the cursor back, and in client
  // coordinates for measuring moves. With the client area's corner at (450, 380), a cursor at
  // (500, 400) gives the client anchor (50, 20).
  capture_screen_ = screen;
  pw::Point client = screen;
  pw::ScreenToClient(window_, &client);
  capture_client_ = client;
  captured_ = true;
  PostHostMessage(kMsgCaptureBegins, static_cast<uint64_t>(client.x), client.y);
  pw::SetCursorPos(screen.x, screen.y);
  pw::SetCapture(window_);
  return true;
}

void CWindowViewer::EndMouseCapture() {
  if (!captured_) return;
  // Cleared before the calls below, so that a nested call during them returns at once.
  captured_ = false;
  pw::SetCursorPos(capture_screen_.x, capture_screen_.y);
  pw::ReleaseCapture();
  PostHostMessage(kMsgCaptureEnds, 0, 0);
}

bool CWindowViewer::IsBilinearEnabled() { return ReadSetting(kSettingBilinear, 0) != 0; }

void CWindowViewer::ResetTickCount() {
  if (engine_thread_) engine_thread_->ResetTickCount();
}

// Turns a client position into the distance from the anchor: with the anchor at (50, 20), a mouse
// at (57, 18) becomes (7, -2).
void CWindowViewer::ToCaptureOffset(int32_t* x, int32_t* y) {
  *x -= capture_client_.x;
  *y -= capture_client_.y;
}

// Ignores the position passed in and goes back to the anchor, so the next move is measured from
// there again.
void CWindowViewer::RecenterCursor(int32_t, int32_t) {
  pw::SetCursorPos(capture_screen_.x, capture_screen_.y);
}

void CWindowViewer::StartBuiltInNavigation() {
  CCriticalSectionLock lock(player_lock_);
  CViewer::StartBuiltInNavigation();
}

void CWindowViewer::OnEngineThreadStart() {
  if (!engine_) return;
  // window_ is read once, as the thread starts, which is why the window should be attached by
  // then.
  if (CSoundManager* sounds = engine_->GetSoundManager()) sounds->SetNotifyWindow(window_);
}

void CWindowViewer::OnEngineThreadEnd() {
  // Runs even without an engine, and before the sounds are removed.
  StopJava(true);
  if (!engine_) return;
  if (CSoundManager* sounds = engine_->GetSoundManager()) sounds->RemoveAll();
}

bool CWindowViewer::IsFixedRate() { return engine_ && engine_->IsFixedRate(); }

int CWindowViewer::ShowChoiceDialog(int message_id, int option1, int option2, int option3) {
  return CErrorDialog::ShowString(message_id, option1, option2, option3);
}

void CWindowViewer::OnDisplayChange() {
  if (!engine_) return;
  CViewerLockScope lock(engine_.get());
  CRenderView* view = GetView();
  pw::Rect client;
  // Checked before the first resize: a window without a client area would otherwise leave the view
  // at size 0 by 0.
  if (!view || !pw::GetClientRect(window_, &client)) return;
  // The window's size has usually not changed, so going through 0 by 0 makes the second call a
  // real change of size.
  engine_->ResizeView(view, 0, 0, true);
  engine_->ResizeView(view, client.right - client.left, client.bottom - client.top, true);
}

// Each bit is a separate reason to pause, and the player stays paused while one is set. Pause(2)
// and Pause(1) give 3; Resume(2) leaves 1, still paused, and Resume(1) then gives 0. Only the low
// eight bits are kept.
void CWindowViewer::Pause(uint32_t bits) {
  CCriticalSectionLock lock(player_lock_);
  pause_bits_ = static_cast<uint8_t>(pause_bits_ | bits);
}

void CWindowViewer::Resume(uint32_t bits) {
  CCriticalSectionLock lock(player_lock_);
  // Remembered so that the tick count is reset only when the last bit goes. A Resume on a player
  // that was not paused leaves the count alone.
  const bool was_paused = pause_bits_ != 0;
  pause_bits_ = static_cast<uint8_t>(pause_bits_ & ~bits);
  // A pause is no time the spin should make up for.
  if (was_paused && pause_bits_ == 0) ResetTickCount();
}

}  // namespace plenar
