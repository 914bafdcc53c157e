// The player bound to the control's window: it owns the player's lock, the request store,
// the pause bits, the mouse capture, one loader thread and one engine thread, and posts the
// player's notices to the window as private messages (wm_user + 1100 + n, 2124 to 2152).
//
// Lock order: the player's lock comes before the engine's queue, load, cursor, viewport and
// pool locks; it is never taken while the request, hook or timer lock is held, and never
// held across a feed, join, dialog or script-side call. CreateLoader, DeleteLoader,
// StartEngine and ReleaseJava take no player lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/window/cursors.h"
#include "platform/window/keyboard.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "player/format/critical_section.h"
#include "player/host/engine_thread.h"
#include "player/host/loader_thread.h"
#include "player/host/request_store.h"
#include "player/host/viewer.h"
#include "player/host/window_hook_registry.h"

namespace plenar {

class CFrameTimer;

// The player's private messages.
inline constexpr uint32_t kMsgLoadFinished = 2124;
inline constexpr uint32_t kMsgLoadAborted = 2125;
// kMsgLoadAborted's wParam for an object that did not load: the player stays, to show why.
inline constexpr uint64_t kLoadAbortedPlayerStays = 2;
inline constexpr uint32_t kMsgSceneLoaded = 2126;
inline constexpr uint32_t kMsgSendMessage = 2129;
inline constexpr uint32_t kMsgStandardCursor = 2130;
inline constexpr uint32_t kMsgImageCursor = 2131;
inline constexpr uint32_t kMsgOpenObject = 2132;
inline constexpr uint32_t kMsgShowDocument = 2133;
inline constexpr uint32_t kMsgStatusText = 2134;
inline constexpr uint32_t kMsgUpgradePage = 2135;
inline constexpr uint32_t kMsgJavaFailure = 2136;
inline constexpr uint32_t kMsgReload = 2137;
inline constexpr uint32_t kMsgDownload = 2138;
inline constexpr uint32_t kMsgBuiltInNavigation = 2147;
inline constexpr uint32_t kMsgCaptureBegins = 2151;
inline constexpr uint32_t kMsgCaptureEnds = 2152;

// Fills the rectangle of a device context with a COLORREF (0x00BBGGRR) colour; false
// without a rectangle.
bool FillSolidRect(platform::window::DcHandle dc, const platform::window::Rect* rect,
                   uint32_t colorref);

class CWindowViewer : public CViewer,
                      public CEngineThreadHost,
                      public CLoaderHost,
                      public CHookClient {
 public:
  // The frame timer and hook registry default to the process's.
  explicit CWindowViewer(CFrameTimer* timer = nullptr, CWindowHookRegistry* hooks = nullptr);
  // Deletes the loader thread and stops the engine thread.
  ~CWindowViewer() override;

  // Makes the engine; false when it cannot be made.
  bool CreateEngine();

  // --- Operations of the engine interface ----------------------------------------------

  // Binds the player to the window; the first time it makes the engine's view with the
  // render mode the settings allow and reads the navigation and viewing configuration.
  void AttachWindow(platform::window::WindowId window, bool disable_hardware, bool frame_skip);
  void ResizeView(int32_t width, int32_t height);
  void InvalidateView(bool one_frame);
  void RefreshPalette();
  // COLORREF 0x00BBGGRR.
  bool FillBackground(platform::window::DcHandle dc, const platform::window::Rect* rect,
                      uint32_t colorref);
  void SetAntiAliasing(int32_t mode);
  void SetAntiAliasingDelay(float delay_ms);
  void SetAntiAliasingAndDelay(int32_t mode, float delay_ms);
  void SetProgressBarColour(uint32_t rgb);
  void SetProgressBarEnabled(bool on);
  void OnKeyDown(int32_t key, int32_t flags);
  void OnKeyUp(int32_t key, int32_t flags);
  // Media notices go to the engine's sound queue.
  void OnWindowMessage(platform::window::WindowId window, uint32_t message, uint64_t wparam,
                       int64_t lparam);
  // The view state by field id (view_state.h): writes and string copies take the player's
  // lock, as the engine thread reads the record under it; false for a refused range.
  bool WriteViewState(int32_t offset, int32_t size, const void* source);
  bool ReadViewState(int32_t offset, int32_t size, void* destination);
  bool SetViewStateString(int32_t offset, const char* text);
  std::optional<std::string> GetViewStateString(int32_t offset);
  // Navigation changes of the view state, under the player's lock.
  void ApplyZoomLocked();
  void ResetViewLocked();
  // Ends the mouse look of the navigation motions (the control lost the mouse).
  void StopNavigationMotions();
  // Ends and deletes a previous loader, then starts a new one.
  bool CreateLoader(bool world_loader);
  bool AppendObjectData(const void* data, int32_t size);
  // How many more bytes the loader takes now; see CDataFeed::Room.
  int64_t ObjectDataRoom(std::function<void()> on_room);
  void EndObjectData();
  void AbortObjectData();
  // Replaces the engine thread.
  bool StartEngine();
  void DeleteLoader();
  void StopEngineThread();
  // 0, or the load error: -14 for a refused stream, -13 when a dialog stopped an object
  // made for a newer player, else the content root's status.
  int32_t GetLoadResult() override;
  void ClearMouseCaptured() { captured_ = false; }
  platform::window::Point GetCaptureAnchor() const { return capture_screen_; }
  uint8_t GetPauseBitsNow() { return pause_bits_; }
  platform::window::WindowId GetWindowId() const { return window_; }
  CLoaderThread* GetLoader() const { return loader_.get(); }
  CEngineThread* GetEngineThread() const { return engine_thread_.get(); }
  platform::window::UsKeyboard& GetKeyboard() { return keyboard_; }

  // --- Posting to the window --------------------------------------------------------------

  virtual bool PostHostMessage(uint32_t message, uint64_t wparam, int64_t lparam);
  // A copy of the text travels as the post's second text (lparam); null stays null.
  virtual bool PostHostMessageWithText(uint32_t message, uint64_t wparam, const char* text);
  // Copies of both: the first for wparam, the second for lparam.
  virtual bool PostHostMessageWithTexts(uint32_t message, const char* first, const char* second);
  // From now on nothing more is posted: the player has handed its object on and only waits
  // to be released.
  void StopPosting() { posting_stopped_ = true; }
  // Posts with the payload, or holds the post on manual time.
  bool PostWithPayload(uint32_t message, uint64_t wparam, platform::window::Payload payload);
  virtual void RegisterEmbeddedClasses(CEngine* engine) override = 0;

  // --- CViewer ------------------------------------------------------------------------------

  void OnMouseMove(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) override;
  void OnMouseDown(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) override;
  void OnMouseUp(int32_t x, int32_t y, uint8_t held) override;
  void TriggerEvent(const char* name) override;
  void TriggerAction(const char* name, const char* argument) override;
  int32_t GetActionStatus(const char* name) override;
  CRenderView* GetView() override;
  void PostRequest(uint8_t bits) override;
  bool BeginMouseCapture() override;
  void EndMouseCapture() override;
  bool IsMouseCaptured() override { return captured_; }
  uint8_t TakeRequest() override;
  bool IsBilinearEnabled() override;
  void ResetTickCount() override;
  void ToCaptureOffset(int32_t* x, int32_t* y) override;
  void RecenterCursor(int32_t x, int32_t y) override;
  void StartBuiltInNavigation() override;

  // --- CEngineThreadHost --------------------------------------------------------------------

  platform::window::WindowId GetWindow() override { return window_; }
  CHookClient* GetHookClient() override { return this; }
  void OnEngineThreadStart() override;
  void OnEngineThreadEnd() override;
  bool DispatchAction() override { return ViewerDispatchAction(); }
  void LockPlayer() override { player_lock_.Enter(); }
  void UnlockPlayer() override { player_lock_.Leave(); }
  uint8_t GetPauseBits() override { return pause_bits_; }
  bool IsBuiltInNavigation() override { return built_in_navigation_ != 0; }
  void AdvanceSpin(float elapsed) override { CViewer::AdvanceSpin(elapsed); }
  void UpdateFrame() override { ViewerUpdateFrame(); }
  void RenderFrame() override { ViewerRenderFrame(); }
  bool IsFixedRate() override;
  void PostQuitRequest() override { PostRequest(kRequestQuit); }

  // --- CLoaderHost (ShowUpgradePage comes from CViewer) -----------------------------------

  int ShowChoiceDialog(int message_id, int option1, int option2, int option3) override;

  // --- CHookClient --------------------------------------------------------------------------

  void OnDisplayChange() override;
  void Pause(uint32_t bits) override;
  void Resume(uint32_t bits) override;

 protected:
  CFrameTimer* timer_;
  CWindowHookRegistry* hooks_;
  CRenderView* cached_view_ = nullptr;
  platform::window::WindowId window_ = 0;
  std::unique_ptr<CLoaderThread> loader_;
  std::unique_ptr<CEngineThread> engine_thread_;
  CCriticalSection player_lock_;
  CRequestStore requests_;
  std::atomic<uint8_t> pause_bits_{0};
  std::atomic<bool> captured_{false};
  std::atomic<bool> posting_stopped_{false};
  platform::window::Point capture_screen_;
  platform::window::Point capture_client_;
  platform::window::UsKeyboard keyboard_;
  // The refusal of the last loader, once it is deleted.
  LoaderRefusal refusal_ = LoaderRefusal::kNone;
};

}  // namespace plenar
