// The engine interface of a player in this process: every operation goes to the player
// object the proxy owns, mostly in one call. The control uses it unless the engine runs in
// the engine server; the server uses the same class on its side of the pipes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "player/host/browser_proxy.h"
#include "player/host/java_viewer.h"
#include "player/host/snapshot.h"

namespace plenar {

class CFrameTimer;
class CWindowHookRegistry;

// Makes the snapshot requests the proxy queues. The encoders and sinks belong to the
// control, which knows its browser; an empty function (or a null request) refuses the
// snapshot, and the operation answers false.
struct CSnapshotRequestFactory {
  // A PNG of the next frame written to the file at path.
  std::function<std::unique_ptr<CSnapshotRequest>(const char* path)> file;
  // A PNG of the next frame posted to url for the browser's frame target.
  std::function<std::unique_ptr<CSnapshotRequest>(const char* url, const char* target)> post;
};

class CP3DBrowserProxyWinIEInProc : public CP3DBrowserProxy {
 public:
  // A new player on the frame timer and hook registry (the process's when null). When the
  // player cannot be made, the proxy holds none and every operation does nothing and
  // answers 0, false or null.
  CP3DBrowserProxyWinIEInProc(CSnapshotRequestFactory snapshots = {}, CFrameTimer* timer = nullptr,
                              CWindowHookRegistry* hooks = nullptr);
  // Takes a player made by the caller (null allowed).
  CP3DBrowserProxyWinIEInProc(std::unique_ptr<CJavaViewer> player,
                              CSnapshotRequestFactory snapshots);
  // Deletes the player.
  ~CP3DBrowserProxyWinIEInProc() override;

  // The player, or null.
  CJavaViewer* GetPlayer() const { return player_.get(); }

  uint8_t GetMouseButtons() override;
  int32_t GetMouseX() override;
  int32_t GetMouseY() override;
  int32_t GetFrameCount() override;
  void SetTimeEnabled(bool on) override;
  bool IsTimeEnabled() override;
  void ClearMouseMoved() override;
  bool HasMouseMoved() override;
  void OnMouseMove(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) override;
  void OnMouseDown(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) override;
  void OnMouseUp(int32_t x, int32_t y, uint8_t held) override;
  void TriggerEvent(const char* name) override;
  void TriggerAction(const char* name, const char* argument) override;
  int32_t GetActionStatus(const char* name) override;
  bool SelectImageCursor(int32_t id, bool apply) override;
  bool SelectCursor(int32_t kind, bool apply) override;
  void ApplyCursor() override;
  bool AddImageCursor(CImageSet* image, int32_t id) override;
  bool SaveSnapshotPng(const char* path) override;
  bool PostSnapshotPng(const char* url, const char* target) override;
  int32_t GetDefaultNavigation() override;
  void SetDefaultNavigation(int32_t kind) override;
  void ApplyZoom() override;
  void ResetView() override;
  bool SetNavigation(int32_t kind) override;
  void ApplyNavigationCursor() override;
  void SetProgressBarColour(uint32_t rgb) override;
  void SetProgressBarEnabled(bool on) override;
  int32_t GetLoadResult() override;
  std::optional<CHeaderFields> GetHeaderObject() override;
  void MarkStereoChanged() override;
  void StopNavigationMotions() override;
  void SetObjectUrl(const char* url) override;
  const char* GetObjectUrl() override;
  void AttachWindow(platform::window::WindowId window, bool disable_hardware,
                    bool frame_skip) override;
  bool CreateLoader(bool world_loader) override;
  void ResizeView(int32_t width, int32_t height) override;
  void InvalidateView(bool one_frame) override;
  void RefreshPalette() override;
  void RefreshPaletteAgain() override;
  bool FillBackground(platform::window::DcHandle dc, const platform::window::Rect* rect,
                      uint32_t colorref) override;
  void SetAntiAliasing(int32_t mode) override;
  void SetAntiAliasingAndDelay(int32_t mode, float delay_ms) override;
  void SetAntiAliasingDelay(float delay_ms) override;
  bool AppendObjectData(const void* data, int32_t size) override;
  int64_t ObjectDataRoom(std::function<void()> on_room) override;
  void EndObjectData() override;
  void AbortObjectData() override;
  void Pause(uint8_t bits) override;
  void Resume(uint8_t bits) override;
  bool StartEngine() override;
  void OnKeyDown(int32_t key, int32_t flags) override;
  void OnKeyUp(int32_t key, int32_t flags) override;
  void OnWindowMessage(platform::window::WindowId window, uint32_t message, uint64_t wparam,
                       int64_t lparam) override;
  bool IsMouseCaptured() override;
  void ClearMouseCaptured() override;
  ProxyPoint GetCaptureAnchor() override;
  void ReleasePlayer() override;
  void SetViewStateString(int32_t offset, const char* text) override;
  void WriteViewState(int32_t offset, int32_t size, const void* source) override;
  std::optional<std::string> GetViewStateString(int32_t offset) override;
  void ReadViewState(int32_t offset, int32_t size, void* destination) override;

 private:
  // Queues a request; a refused or missing one is deleted and answers false.
  bool QueueSnapshot(std::unique_ptr<CSnapshotRequest> request);

  std::unique_ptr<CJavaViewer> player_;
  CSnapshotRequestFactory snapshots_;
};

}  // namespace plenar
