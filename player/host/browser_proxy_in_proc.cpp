/*
 * Passes the control's operations on to one owned player, testing player_ first so that an empty
 * proxy gives a neutral answer. Most operations end in a single player call. The stereo, object
 * URL and header operations go one level deeper, to the player's engine, and the first two change
 * it under the viewer lock. Snapshots take a detour: a function supplied by the control builds the
 * request, and the player then accepts or refuses it. Object data needs CreateLoader before the
 * first append.
 */
#include "player/host/browser_proxy_in_proc.h"

#include <new>

#include "player/engine/content_root.h"
#include "player/engine/viewer_lock.h"

namespace plenar {

// The nothrow form turns a failed allocation into a null player_, the state that the checks in the
// methods below are written for.
CP3DBrowserProxyWinIEInProc::CP3DBrowserProxyWinIEInProc(CSnapshotRequestFactory snapshots,
                                                         CFrameTimer* timer,
                                                         CWindowHookRegistry* hooks)
    : player_(new (std::nothrow) CJavaViewer(timer, hooks)), snapshots_(std::move(snapshots)) {}

CP3DBrowserProxyWinIEInProc::CP3DBrowserProxyWinIEInProc(std::unique_ptr<CJavaViewer> player,
                                                         CSnapshotRequestFactory snapshots)
    : player_(std::move(player)), snapshots_(std::move(snapshots)) {}

// Members go in reverse order of declaration, the snapshot functions before the player, so a
// request already handed to the player must not depend on the factory still existing.
CP3DBrowserProxyWinIEInProc::~CP3DBrowserProxyWinIEInProc() = default;

uint8_t CP3DBrowserProxyWinIEInProc::GetMouseButtons() {
  return player_ ? player_->GetButtons() : 0;
}
int32_t CP3DBrowserProxyWinIEInProc::GetMouseX() { return player_ ? player_->GetLastX() : 0; }
int32_t CP3DBrowserProxyWinIEInProc::GetMouseY() { return player_ ? player_->GetLastY() : 0; }
int32_t CP3DBrowserProxyWinIEInProc::GetFrameCount() {
  return player_ ? player_->GetFrameCount() : 0;
}
void CP3DBrowserProxyWinIEInProc::SetTimeEnabled(bool on) {
  if (player_) player_->SetTimeEnabled(on);
}
// An empty proxy answers false here, while the out-of-process proxy answers true when its server
// cannot be asked; callers cannot read one fixed meaning into a failure.
bool CP3DBrowserProxyWinIEInProc::IsTimeEnabled() { return player_ && player_->IsTimeEnabled(); }
void CP3DBrowserProxyWinIEInProc::ClearMouseMoved() {
  if (player_) player_->ClearMouseMoved();
}
bool CP3DBrowserProxyWinIEInProc::HasMouseMoved() { return player_ && player_->HasMouseMoved(); }

void CP3DBrowserProxyWinIEInProc::OnMouseMove(int32_t x, int32_t y, uint8_t buttons,
                                              int32_t navigation) {
  if (player_) player_->OnMouseMove(x, y, buttons, navigation);
}
void CP3DBrowserProxyWinIEInProc::OnMouseDown(int32_t x, int32_t y, uint8_t buttons,
                                              int32_t navigation) {
  if (player_) player_->OnMouseDown(x, y, buttons, navigation);
}
// held is the mask of buttons still down, not the ones released. The out-of-process proxy ANDs its
// own state with it: buttons 3 with held 1 leaves 1, and held 0 clears them.
void CP3DBrowserProxyWinIEInProc::OnMouseUp(int32_t x, int32_t y, uint8_t held) {
  if (player_) player_->OnMouseUp(x, y, held);
}
void CP3DBrowserProxyWinIEInProc::TriggerEvent(const char* name) {
  if (player_) player_->TriggerEvent(name);
}
void CP3DBrowserProxyWinIEInProc::TriggerAction(const char* name, const char* argument) {
  if (player_) player_->TriggerAction(name, argument);
}
int32_t CP3DBrowserProxyWinIEInProc::GetActionStatus(const char* name) {
  // -1 stands for no player, the same answer the out-of-process proxy gives when its server fails.
  return player_ ? player_->GetActionStatus(name) : -1;
}

bool CP3DBrowserProxyWinIEInProc::SelectImageCursor(int32_t id, bool apply) {
  // The cursor set can be missing even when the player exists, so both are tested before the call.
  // False therefore means either that there is no set or that the selection was refused.
  return player_ && player_->GetCursorSet() &&
         player_->GetCursorSet()->SelectImageCursor(id, apply);
}
bool CP3DBrowserProxyWinIEInProc::SelectCursor(int32_t kind, bool apply) {
  return player_ && player_->GetCursorSet() && player_->GetCursorSet()->SelectCursor(kind, apply);
}
void CP3DBrowserProxyWinIEInProc::ApplyCursor() {
  if (player_ && player_->GetCursorSet()) player_->GetCursorSet()->ApplyCursor();
}
// In process the player's own cursor set follows the engine's image sets.
bool CP3DBrowserProxyWinIEInProc::AddImageCursor(CImageSet*, int32_t) { return false; }

// The request is owned by this call from the start, so an early return deletes it. The player
// holds one pending request: with one waiting, a second is refused and this answers false.
bool CP3DBrowserProxyWinIEInProc::QueueSnapshot(std::unique_ptr<CSnapshotRequest> request) {
  if (!player_ || !request) return false;
  return player_->SetPendingSnapshot(std::move(request));
}
bool CP3DBrowserProxyWinIEInProc::SaveSnapshotPng(const char* path) {
  // Calling an empty std::function throws, so the function is tested first. The player is tested
  // before that, so no request is built when nobody could take it.
  if (!player_ || !snapshots_.file) return false;
  return QueueSnapshot(snapshots_.file(path));
}
bool CP3DBrowserProxyWinIEInProc::PostSnapshotPng(const char* url, const char* target) {
  if (!player_ || !snapshots_.post) return false;
  return QueueSnapshot(snapshots_.post(url, target));
}

int32_t CP3DBrowserProxyWinIEInProc::GetDefaultNavigation() {
  return player_ ? player_->GetDefaultNavigation() : 0;
}
void CP3DBrowserProxyWinIEInProc::SetDefaultNavigation(int32_t kind) {
  if (player_) player_->SetDefaultNavigation(kind);
}
// Zoom and reset rewrite the view state that the engine thread reads under the player's
// lock, so they take it.
void CP3DBrowserProxyWinIEInProc::ApplyZoom() {
  if (player_) player_->ApplyZoomLocked();
}
void CP3DBrowserProxyWinIEInProc::ResetView() {
  if (player_) player_->ResetViewLocked();
}
bool CP3DBrowserProxyWinIEInProc::SetNavigation(int32_t kind) {
  return player_ && player_->SetNavigation(kind);
}
void CP3DBrowserProxyWinIEInProc::ApplyNavigationCursor() {
  if (player_) player_->ApplyNavigationCursor();
}
void CP3DBrowserProxyWinIEInProc::SetProgressBarColour(uint32_t rgb) {
  if (player_) player_->SetProgressBarColour(rgb);
}
void CP3DBrowserProxyWinIEInProc::SetProgressBarEnabled(bool on) {
  if (player_) player_->SetProgressBarEnabled(on);
}
int32_t CP3DBrowserProxyWinIEInProc::GetLoadResult() {
  // 0 is also what a new player reports before any load, so it does not tell a missing player from
  // one that has loaded nothing.
  return player_ ? player_->GetLoadResult() : 0;
}
std::optional<CHeaderFields> CP3DBrowserProxyWinIEInProc::GetHeaderObject() {
  // Each step down the chain passes null on, so an empty answer can mean no player, no engine, no
  // content root or no header published yet.
  CEngine* engine = player_ ? player_->GetEngine() : nullptr;
  CContentRoot* root = engine ? engine->GetContentRoot() : nullptr;
  // The copy, never the tree: the loader thread may be adding to it.
  return root ? root->GetPublishedHeader() : std::nullopt;
}
void CP3DBrowserProxyWinIEInProc::MarkStereoChanged() {
  CEngine* engine = player_ ? player_->GetEngine() : nullptr;
  if (!engine) return;
  // The lock needs a live engine, hence the null test above it. The scope must be a named local: a
  // temporary would release the lock before the request is made.
  CViewerLockScope lock(engine);
  engine->RequestStereoToggle();
}
void CP3DBrowserProxyWinIEInProc::StopNavigationMotions() {
  if (player_) player_->StopNavigationMotions();
}
// The engine keeps its own copy, so the caller may change or free its buffer afterwards. Null
// clears the URL, and GetObjectUrl then answers null.
void CP3DBrowserProxyWinIEInProc::SetObjectUrl(const char* url) {
  CEngine* engine = player_ ? player_->GetEngine() : nullptr;
  if (!engine) return;
  CViewerLockScope lock(engine);
  engine->SetObjectUrl(url);
}
// The pointer refers to the engine's text and lasts only until the next SetObjectUrl; a caller
// that needs it longer must copy it.
const char* CP3DBrowserProxyWinIEInProc::GetObjectUrl() {
  CEngine* engine = player_ ? player_->GetEngine() : nullptr;
  return engine ? engine->GetObjectUrl() : nullptr;
}

void CP3DBrowserProxyWinIEInProc::AttachWindow(platform::window::WindowId window,
                                               bool disable_hardware, bool frame_skip) {
  if (player_) player_->AttachWindow(window, disable_hardware, frame_skip);
}
bool CP3DBrowserProxyWinIEInProc::CreateLoader(bool world_loader) {
  return player_ && player_->CreateLoader(world_loader);
}
void CP3DBrowserProxyWinIEInProc::ResizeView(int32_t width, int32_t height) {
  if (player_) player_->ResizeView(width, height);
}
void CP3DBrowserProxyWinIEInProc::InvalidateView(bool one_frame) {
  if (player_) player_->InvalidateView(one_frame);
}
void CP3DBrowserProxyWinIEInProc::RefreshPalette() {
  if (player_) player_->RefreshPalette();
}
// In process both palette operations are the same call; the out-of-process proxy sends a separate
// opcode for each.
void CP3DBrowserProxyWinIEInProc::RefreshPaletteAgain() { RefreshPalette(); }
bool CP3DBrowserProxyWinIEInProc::FillBackground(platform::window::DcHandle dc,
                                                 const platform::window::Rect* rect,
                                                 uint32_t colorref) {
  return player_ && player_->FillBackground(dc, rect, colorref);
}
void CP3DBrowserProxyWinIEInProc::SetAntiAliasing(int32_t mode) {
  if (player_) player_->SetAntiAliasing(mode);
}
void CP3DBrowserProxyWinIEInProc::SetAntiAliasingAndDelay(int32_t mode, float delay_ms) {
  if (player_) player_->SetAntiAliasingAndDelay(mode, delay_ms);
}
void CP3DBrowserProxyWinIEInProc::SetAntiAliasingDelay(float delay_ms) {
  if (player_) player_->SetAntiAliasingDelay(delay_ms);
}

// Without a loader (the control feeds only after CreateLoader) the data is refused, which
// tells the control to stop feeding.
bool CP3DBrowserProxyWinIEInProc::AppendObjectData(const void* data, int32_t size) {
  return player_ && player_->AppendObjectData(data, size);
}
int64_t CP3DBrowserProxyWinIEInProc::ObjectDataRoom(std::function<void()> on_room) {
  // Without a player the answer is the full limit, not 0. A 0 asks the producer to wait for
  // on_room, which nobody would call; given room, it goes on and AppendObjectData refuses the
  // bytes.
  return player_ ? player_->ObjectDataRoom(std::move(on_room)) : CDataFeed::kMaxPendingBytes;
}
void CP3DBrowserProxyWinIEInProc::EndObjectData() {
  if (player_) player_->EndObjectData();
}
void CP3DBrowserProxyWinIEInProc::AbortObjectData() {
  if (player_) player_->AbortObjectData();
}

void CP3DBrowserProxyWinIEInProc::Pause(uint8_t bits) {
  // The player's parameter is 32 bits wide, so the byte is widened without change: 3 arrives as 3,
  // and bits above the eighth cannot be set through the proxy.
  if (player_) player_->Pause(bits);
}
void CP3DBrowserProxyWinIEInProc::Resume(uint8_t bits) {
  if (player_) player_->Resume(bits);
}
bool CP3DBrowserProxyWinIEInProc::StartEngine() { return player_ && player_->StartEngine(); }
void CP3DBrowserProxyWinIEInProc::OnKeyDown(int32_t key, int32_t flags) {
  if (player_) player_->OnKeyDown(key, flags);
}
void CP3DBrowserProxyWinIEInProc::OnKeyUp(int32_t key, int32_t flags) {
  if (player_) player_->OnKeyUp(key, flags);
}
void CP3DBrowserProxyWinIEInProc::OnWindowMessage(platform::window::WindowId window,
                                                  uint32_t message, uint64_t wparam,
                                                  int64_t lparam) {
  if (player_) player_->OnWindowMessage(window, message, wparam, lparam);
}
bool CP3DBrowserProxyWinIEInProc::IsMouseCaptured() {
  return player_ && player_->IsMouseCaptured();
}
void CP3DBrowserProxyWinIEInProc::ClearMouseCaptured() {
  if (player_) player_->ClearMouseCaptured();
}
ProxyPoint CP3DBrowserProxyWinIEInProc::GetCaptureAnchor() {
  if (!player_) return {};
  // The window layer's point and the interface's point are different types, so the coordinates are
  // copied one by one.
  const platform::window::Point anchor = player_->GetCaptureAnchor();
  return {anchor.x, anchor.y};
}
// Only the player's Java is released. player_ stays set until the destructor, so later calls still
// reach the player: a load result of -14 reads the same after this call.
void CP3DBrowserProxyWinIEInProc::ReleasePlayer() {
  if (player_) player_->ReleaseJava();
}

// Null text clears the field, and GetViewStateString then answers nullopt rather than an empty
// string.
void CP3DBrowserProxyWinIEInProc::SetViewStateString(int32_t offset, const char* text) {
  if (player_) player_->SetViewStateString(offset, text);
}
void CP3DBrowserProxyWinIEInProc::WriteViewState(int32_t offset, int32_t size, const void* source) {
  if (player_) player_->WriteViewState(offset, size, source);
}
std::optional<std::string> CP3DBrowserProxyWinIEInProc::GetViewStateString(int32_t offset) {
  if (!player_) return std::nullopt;
  return player_->GetViewStateString(offset);
}
// Without a player the destination is left untouched, so a caller must initialise its buffer
// before asking.
void CP3DBrowserProxyWinIEInProc::ReadViewState(int32_t offset, int32_t size, void* destination) {
  if (player_) player_->ReadViewState(offset, size, destination);
}

}  // namespace plenar
