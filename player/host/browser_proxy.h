// The one interface through which the control drives a player: in process it forwards to
// a player object, out of process it speaks to the engine server. The control never learns
// which one it holds. Every operation is called on the control's window thread.
//
// Beside its operations the interface keeps a view state of its own, a staging record: the
// control writes a value into a field there and hands the field's bytes to the player with
// WriteViewState, naming the field by its id (view_state.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/window/window_system.h"
#include "player/format/data_feed.h"
#include "player/format/header.h"
#include "player/host/view_state.h"

namespace plenar {

class CImageSet;

struct ProxyPoint {
  int32_t x = 0;
  int32_t y = 0;
};

class CP3DBrowserProxy {
 public:
  virtual ~CP3DBrowserProxy() = default;

  // Mouse state the player counts: the held buttons (2 left, 1 right, 4 middle) and the
  // last position a mouse operation brought, in client coordinates.
  virtual uint8_t GetMouseButtons() = 0;
  virtual int32_t GetMouseX() = 0;
  virtual int32_t GetMouseY() = 0;
  // Frame updates in which the engine did work.
  virtual int32_t GetFrameCount() = 0;
  // Whether frame updates draw and advance world time; true in a new player.
  virtual void SetTimeEnabled(bool on) = 0;
  virtual bool IsTimeEnabled() = 0;
  virtual void ClearMouseMoved() = 0;
  virtual bool HasMouseMoved() = 0;
  // Mouse input: built-in navigation or engine mouse events.
  virtual void OnMouseMove(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) = 0;
  virtual void OnMouseDown(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) = 0;
  // The buttons in the held mask and not in `held` are released.
  virtual void OnMouseUp(int32_t x, int32_t y, uint8_t held) = 0;
  // String events of the engine (no argument, or one).
  virtual void TriggerEvent(const char* name) = 0;
  virtual void TriggerAction(const char* name, const char* argument) = 0;
  // 1 active, 0 not, -1 no such event (case-insensitive) or no engine.
  virtual int32_t GetActionStatus(const char* name) = 0;
  // The cursor set.
  virtual bool SelectImageCursor(int32_t id, bool apply) = 0;
  virtual bool SelectCursor(int32_t kind, bool apply) = 0;
  virtual void ApplyCursor() = 0;
  // In process: nothing, false; out of process the proxy's own cursor set takes it.
  virtual bool AddImageCursor(CImageSet* image, int32_t id) = 0;
  // Queue a snapshot of the next frame; false while another one is queued.
  virtual bool SaveSnapshotPng(const char* path) = 0;
  // Out of process the browser writes a snapshot file, of a path this proxy asked for only
  // (each asked path once); true when `path` is such a path, which is then taken off.
  virtual bool ClaimSnapshotFile(const std::string& /*path*/) { return false; }
  virtual bool PostSnapshotPng(const char* url, const char* target) = 0;
  virtual int32_t GetDefaultNavigation() = 0;
  virtual void SetDefaultNavigation(int32_t kind) = 0;
  virtual void ApplyZoom() = 0;
  virtual void ResetView() = 0;
  // 1 to 4 become current, anything else returns to the default; true when it changed.
  virtual bool SetNavigation(int32_t kind) = 0;
  virtual void ApplyNavigationCursor() = 0;
  virtual void SetProgressBarColour(uint32_t rgb) = 0;
  virtual void SetProgressBarEnabled(bool on) = 0;
  // 0, or a negative load error.
  virtual int32_t GetLoadResult() = 0;
  // A copy of the object's header fields, published by the loader once the header was
  // read; none before (and none out of process).
  virtual std::optional<CHeaderFields> GetHeaderObject() = 0;
  virtual void MarkStereoChanged() = 0;
  virtual void StopNavigationMotions() = 0;
  // The object file's URL (null clears); the answer stays valid until the next set.
  virtual void SetObjectUrl(const char* url) = 0;
  virtual const char* GetObjectUrl() = 0;
  virtual void AttachWindow(platform::window::WindowId window, bool disable_hardware,
                            bool frame_skip) = 0;
  // Ends a previous loader, then starts a feed loader (false) or a world loader (true).
  virtual bool CreateLoader(bool world_loader) = 0;
  virtual void ResizeView(int32_t width, int32_t height) = 0;
  virtual void InvalidateView(bool one_frame) = 0;
  virtual void RefreshPalette() = 0;
  virtual void RefreshPaletteAgain() = 0;
  // Fills the rectangle with a COLORREF (0x00BBGGRR) colour; false when it cannot.
  virtual bool FillBackground(platform::window::DcHandle dc, const platform::window::Rect* rect,
                              uint32_t colorref) = 0;
  // 0 automatic, 1 off, 2 on; the delay in ms before automatic refinement.
  virtual void SetAntiAliasing(int32_t mode) = 0;
  virtual void SetAntiAliasingAndDelay(int32_t mode, float delay_ms) = 0;
  virtual void SetAntiAliasingDelay(float delay_ms) = 0;
  // Object bytes; false tells the control to stop feeding.
  virtual bool AppendObjectData(const void* data, int32_t size) = 0;
  // How many more object bytes the loader takes now; at 0, on_room is called once, from any
  // thread, when it takes more. A player whose loader cannot say has a full feed's room.
  virtual int64_t ObjectDataRoom(std::function<void()> on_room) {
    return CDataFeed::kMaxPendingBytes;
  }
  bool HasObjectDataRoom(std::function<void()> on_room) {
    return ObjectDataRoom(std::move(on_room)) > 0;
  }
  // A notice from the engine server that its loader may take object bytes again.
  virtual void OnObjectDataRoomNotice() {}
  virtual void EndObjectData() = 0;
  virtual void AbortObjectData() = 0;
  virtual void Pause(uint8_t bits) = 0;
  virtual void Resume(uint8_t bits) = 0;
  // Replaces the engine thread; false when it cannot be made.
  virtual bool StartEngine() = 0;
  virtual void OnKeyDown(int32_t key, int32_t flags) = 0;
  virtual void OnKeyUp(int32_t key, int32_t flags) = 0;
  // Window messages for the engine (media notices end or repeat a sound). A notice's
  // lParam holds the device in its low and the play serial in its high 32 bits.
  virtual void OnWindowMessage(platform::window::WindowId window, uint32_t message,
                               uint64_t wparam, int64_t lparam) = 0;
  virtual bool IsMouseCaptured() = 0;
  virtual void ClearMouseCaptured() = 0;
  virtual ProxyPoint GetCaptureAnchor() = 0;
  // The last step before deletion: loader, engine thread and script side stopped.
  virtual void ReleasePlayer() = 0;
  // The player's view state, by field id.
  virtual void SetViewStateString(int32_t offset, const char* text) = 0;
  virtual void WriteViewState(int32_t offset, int32_t size, const void* source) = 0;
  virtual std::optional<std::string> GetViewStateString(int32_t offset) = 0;
  virtual void ReadViewState(int32_t offset, int32_t size, void* destination) = 0;

  // The control's staging record.
  CViewState& Staging() { return staging_; }

 private:
  CViewState staging_;
};

}  // namespace plenar
