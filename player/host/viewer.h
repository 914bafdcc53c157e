// The part of a player that needs neither a window nor the script side: it owns the
// player's engine, cursor set and view state, turns mouse input into engine events or into
// its own built-in navigation (for objects without interactivity), carries out the start,
// stop and quit requests other threads post, runs snapshots after the frame they asked for
// and hands the engine's pending links to the host.
//
// The windowed player (window_viewer.h) derives from it and supplies the window, threads,
// locks and requests; the script-side player (java_viewer.h) supplies the host notices.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "player/engine/viewer_engine.h"
#include "player/host/cursor_set.h"
#include "player/host/navigation.h"
#include "player/host/snapshot.h"
#include "player/host/view_state.h"
#include "player/scene/handle_table.h"

namespace plenar {

class CJavaClassEntry;
class CPropertyObject;
class CRenderView;

class CViewer : public CEngineViewer {
 public:
  // The largest view, in pixels, whose snapshot frame is drawn whole when the page shows
  // only part of it (2048 x 2048); a larger one's snapshot is of the part that is seen.
  static constexpr int64_t kMostSnapshotPixels = int64_t{2048} * 2048;

  // Takes the cursor set.
  explicit CViewer(std::unique_ptr<CCursorSet> cursors);
  // Deletes the engine, then the cursor set and the snapshot requests.
  ~CViewer() override;
  CViewer(const CViewer&) = delete;
  CViewer& operator=(const CViewer&) = delete;

  // --- Input and events (the windowed player adds its lock) ----------------------------

  virtual void OnMouseMove(int32_t x, int32_t y, uint8_t buttons, int32_t navigation);
  virtual void OnMouseDown(int32_t x, int32_t y, uint8_t buttons, int32_t navigation);
  virtual void OnMouseUp(int32_t x, int32_t y, uint8_t held);
  virtual void TriggerEvent(const char* name);
  virtual void TriggerAction(const char* name, const char* argument);
  // 1 active, 0 not, -1 without an engine or such an event.
  virtual int32_t GetActionStatus(const char* name);

  // --- What the host supplies ----------------------------------------------------------

  virtual void SetStandardCursor(int kind) = 0;
  virtual void SetCustomCursor(int32_t id) = 0;
  virtual bool StartJava(const char* class_name) = 0;
  virtual void StopJava(bool final) = 0;
  virtual void ShowDocument(const char* url, const char* target) = 0;
  virtual void OpenObjectUrl(const char* url) = 0;
  virtual void ShowDocumentTop(const char* url) = 0;
  virtual void PostStartRequest() = 0;
  virtual void NotifyLoadFinished() = 0;
  virtual void NotifyLoadAborted() = 0;
  // The object did not load (its load status says why); the player stays to show it.
  virtual void NotifyLoadFailed() = 0;
  // The outcome of the last load: the content root's load status, or the loader's refusal.
  virtual int32_t GetLoadResult();
  virtual void NotifySceneLoaded() = 0;
  virtual void ShowStatusText(const char* text) = 0;
  virtual void ShowUpgradePage() = 0;
  virtual CRenderView* GetView() = 0;
  virtual void PostRequest(uint8_t bits) = 0;
  virtual void RequestReload() = 0;
  virtual bool IsMouseCaptured() = 0;
  virtual uint8_t TakeRequest() = 0;
  virtual void ShowContextMenu() = 0;
  virtual bool IsBilinearEnabled() = 0;
  virtual void ResetTickCount() = 0;
  virtual void ToCaptureOffset(int32_t* x, int32_t* y) = 0;
  virtual void RecenterCursor(int32_t x, int32_t y) = 0;

  // The cursor set takes the image set's cursor.
  bool AddImageCursor(CImageSet* image_set, int32_t id);
  CJavaClassEntry* FindJavaClass(const char* name);
  // False (the request dropped) while another one is pending.
  bool SetPendingSnapshot(std::unique_ptr<CSnapshotRequest> request);
  // Once: the engine draws through the view state, navigation kinds 1, the context menu.
  virtual void StartBuiltInNavigation();

  // --- The engine's callbacks -------------------------------------------------------------

  void OnLoadComplete() override;
  void OnImageSet(CImageSet* image_set) override;
  void OnSceneReset() override;
  void SetMousePointer(CImageSet* image_set) override;

  // --- The frame loop's steps ---------------------------------------------------------------

  // Takes and carries out one request; false for quit.
  bool ViewerDispatchAction();
  void AdvanceSpin(float elapsed);
  void ViewerUpdateFrame();
  // Outside the lock: hover cursor, snapshot, links.
  void ViewerRenderFrame();

  // --- Navigation and the view state -----------------------------------------------------

  void ApplyZoom();
  void ResetView();
  bool SetNavigation(int32_t kind);
  void ApplyNavigationCursor();
  int32_t GetDefaultNavigation() const { return navigation_.fallback; }
  void SetDefaultNavigation(int32_t kind) { navigation_.fallback = kind; }
  int32_t GetCurrentNavigation() const { return navigation_.current; }
  CViewState& GetViewState() { return view_state_; }

  CViewerEngine* GetEngine() const { return engine_.get(); }
  CCursorSet* GetCursorSet() const { return cursors_.get(); }
  // Before the player starts: another cursor set in place of the one it was made with.
  void SetCursorSet(std::unique_ptr<CCursorSet> cursors) { cursors_ = std::move(cursors); }
  int32_t GetFrameCount() const { return frame_count_; }
  bool IsTimeEnabled() const { return time_enabled_ != 0; }
  void SetTimeEnabled(bool on) { time_enabled_ = on ? 1 : 0; }
  bool HasMouseMoved() const { return mouse_moved_ != 0; }
  void ClearMouseMoved() { mouse_moved_ = 0; }
  uint8_t GetButtons() const { return buttons_; }
  int32_t GetLastX() const { return last_x_; }
  int32_t GetLastY() const { return last_y_; }
  bool IsRunning() const { return running_ != 0; }
  bool IsBuiltInNavigationOn() const { return built_in_navigation_ != 0; }
  bool IsFirstStartDone() const { return first_start_done_ != 0; }
  void SetJavaStarted(bool on) { java_started_ = on ? 1 : 0; }
  bool IsJavaStarted() const { return java_started_ != 0; }
  // The object the mouse went down on when it is clickable, else null (also once it has
  // been deleted).
  CPropertyObject* GetMouseOverObject() const { return hover_node_.Get(); }

 protected:
  // Clickable: a node with interactivity feedback on and an active click event.
  bool IsClickable(CPropertyObject* object);
  CPropertyObject* Pick(int32_t x, int32_t y);
  void StoreMove(int32_t x, int32_t y, int32_t* dx, int32_t* dy);

  std::unique_ptr<CCursorSet> cursors_;
  std::unique_ptr<CViewerEngine> engine_;
  // Set on the control's thread, compared by the engine thread's cursor feedback, read by
  // script; held by handle, so that a world unloaded since the press takes it along.
  TSharedHeld<CPropertyObject> hover_node_;
  // Single values that the control's thread and the engine thread each read without the
  // player's lock are atomic.
  std::atomic<int32_t> last_x_{0};
  std::atomic<int32_t> last_y_{0};
  uint8_t buttons_ = 0;
  uint8_t left_down_ = 0;
  std::atomic<uint8_t> hover_feedback_{0};
  std::atomic<uint8_t> running_{0};
  std::atomic<uint8_t> built_in_navigation_{0};
  CViewState view_state_;
  std::atomic<uint8_t> time_enabled_{1};
  std::atomic<uint8_t> first_start_done_{0};
  std::atomic<int32_t> frame_count_{0};
  std::atomic<uint8_t> java_started_{0};
  std::atomic<uint8_t> mouse_moved_{0};
  CSnapshotSlots snapshots_;
  uint32_t saved_renderer_mode_ = 0;
  NavigationState navigation_;
};

}  // namespace plenar
