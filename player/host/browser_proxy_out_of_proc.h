// The engine interface of a player in the engine server program. This build has no engine
// server: the proxy never starts one, so it stays unstarted and the control, which keeps
// only a started proxy, runs its player in process. Should it be used anyway, it behaves
// as after a broken pipe: requests are lost and every result is the neutral one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/host/browser_proxy.h"

namespace plenar {

class CP3DBrowserProxyWinIEOutOfProc : public CP3DBrowserProxy {
 public:
  CP3DBrowserProxyWinIEOutOfProc();
  ~CP3DBrowserProxyWinIEOutOfProc() override;

  // True once the server answered the handshake; never here.
  bool IsStarted() const { return started_; }

  uint8_t GetMouseButtons() override { return buttons_; }
  int32_t GetMouseX() override { return mouse_x_; }
  int32_t GetMouseY() override { return mouse_y_; }
  int32_t GetFrameCount() override { return 0; }
  void SetTimeEnabled(bool) override {}
  bool IsTimeEnabled() override { return true; }
  void ClearMouseMoved() override { mouse_moved_ = false; }
  bool HasMouseMoved() override { return mouse_moved_; }
  void OnMouseMove(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) override;
  void OnMouseDown(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) override;
  void OnMouseUp(int32_t x, int32_t y, uint8_t held) override;
  void TriggerEvent(const char*) override {}
  void TriggerAction(const char*, const char*) override {}
  int32_t GetActionStatus(const char*) override { return -1; }
  bool SelectImageCursor(int32_t, bool) override { return false; }
  bool SelectCursor(int32_t, bool) override { return false; }
  void ApplyCursor() override {}
  bool AddImageCursor(CImageSet*, int32_t) override { return false; }
  bool SaveSnapshotPng(const char*) override { return false; }
  bool PostSnapshotPng(const char*, const char*) override { return false; }
  int32_t GetDefaultNavigation() override { return 0; }
  void SetDefaultNavigation(int32_t) override {}
  void ApplyZoom() override {}
  void ResetView() override {}
  bool SetNavigation(int32_t) override { return false; }
  void ApplyNavigationCursor() override {}
  void SetProgressBarColour(uint32_t) override {}
  void SetProgressBarEnabled(bool) override {}
  int32_t GetLoadResult() override { return 0; }
  void* GetHeaderObject() override { return nullptr; }
  void MarkStereoChanged() override {}
  void StopNavigationMotions() override {}
  // The URL is kept here too, so GetObjectUrl needs no round trip.
  void SetObjectUrl(const char* url) override;
  const char* GetObjectUrl() override { return object_url_ ? object_url_->c_str() : nullptr; }
  void AttachWindow(platform::window::WindowId, bool, bool) override {}
  bool CreateLoader(bool) override { return false; }
  void ResizeView(int32_t, int32_t) override {}
  void InvalidateView(bool) override {}
  void RefreshPalette() override {}
  void RefreshPaletteAgain() override {}
  bool FillBackground(platform::window::DcHandle, const platform::window::Rect*,
                      uint32_t) override {
    return false;
  }
  void SetAntiAliasing(int32_t) override {}
  void SetAntiAliasingAndDelay(int32_t, float) override {}
  void SetAntiAliasingDelay(float) override {}
  bool AppendObjectData(const void*, int32_t) override { return false; }
  void EndObjectData() override {}
  void AbortObjectData() override {}
  void Pause(uint8_t) override {}
  void Resume(uint8_t) override {}
  bool StartEngine() override { return false; }
  void OnKeyDown(int32_t, int32_t) override {}
  void OnKeyUp(int32_t, int32_t) override {}
  void OnWindowMessage(platform::window::WindowId, uint32_t, uint32_t, int32_t) override {}
  bool IsMouseCaptured() override { return false; }
  void ClearMouseCaptured() override {}
  ProxyPoint GetCaptureAnchor() override { return {}; }
  void ReleasePlayer() override {}
  void SetViewStateString(int32_t, const char*) override {}
  void WriteViewState(int32_t, int32_t, const void*) override {}
  std::optional<std::string> GetViewStateString(int32_t) override { return std::nullopt; }
  void ReadViewState(int32_t, int32_t, void*) override {}

 private:
  bool started_ = false;
  int32_t mouse_x_ = 0;
  int32_t mouse_y_ = 0;
  uint8_t buttons_ = 0;
  bool mouse_moved_ = false;
  std::optional<std::string> object_url_;
};

}  // namespace plenar
