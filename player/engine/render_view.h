// A view into which an engine draws: a window, the camera it shows and its viewport, which
// owns the view's projection and the renderer that draws and presents its frames.
#pragma once

#include <cstdint>
#include <memory>

#include "player/format/critical_section.h"
#include "player/format/object_list.h"
#include "player/scene/projection.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_engine.h"

namespace plenar {

class CCameraObject;
class CContentRoot;
class CEngine;
class CRendererWin;

// A view's visible part that is all of it, whatever its size.
inline constexpr CViewRect kWholeView{0, 0, INT32_MAX, INT32_MAX};

// The size, projection and renderer of one view. The lock guards the window binding and
// the replacement of the projection, which the host's window thread makes while the
// engine thread draws.
class CViewport {
 public:
  // Takes the renderer (may be null: the view is then never drawn). With keep_palette
  // the renderer keeps its palette; its device's clock starts at 0, sampling 1 x 1, and
  // it is bound to the window and the new projection.
  CViewport(CRendererWin* renderer, uint32_t window, bool keep_palette);
  virtual ~CViewport();
  CViewport(const CViewport&) = delete;
  CViewport& operator=(const CViewport&) = delete;

  // The largest view, in pixels, that a renderer showing whole pictures only keeps whole
  // when only a part of it is seen (2048 x 2048).
  static constexpr int64_t kMostWholePixels = int64_t{2048} * 2048;

  // False for a size not above 0, or the current size without force. Otherwise stores
  // it, gives the projection extents (width / m, height / m), m the larger, and attaches
  // the renderer at that size.
  bool Resize(int32_t width, int32_t height, bool force);
  // The part of the view that is seen, in view pixels (clipped to the size at each
  // resize): the renderer's surfaces hold only that part, drawn with the whole view's
  // projection. True when it changed; the caller then resizes with force.
  bool SetVisiblePart(const CViewRect& part);
  // The part the renderer holds now: empty when nothing of the view is seen, the whole
  // view when the renderer shows whole pictures only.
  const CViewRect& GetAttachedPart() const { return attached_part_; }

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  CProjection* GetProjection() const { return projection_.get(); }
  CRendererWin* GetRenderer() const { return renderer_.get(); }
  CCriticalSection& GetLock() { return lock_; }

 private:
  friend class CRenderView;
  // Sizes the renderer to the visible part of the current size.
  void AttachPart();

  int32_t width_ = 0;
  int32_t height_ = 0;
  CViewRect visible_ = kWholeView;
  CViewRect attached_part_;
  std::unique_ptr<CProjection> projection_;
  std::unique_ptr<CRendererWin> renderer_;
  CCriticalSection lock_;
};

class CRenderView : public CListNode {
 public:
  // Active, no camera, counter 0; the viewport gets the renderer.
  CRenderView(CEngine* engine, uint32_t window, bool keep_palette, CRendererWin* renderer);
  ~CRenderView() override;

  CEngine* GetEngine() const { return engine_; }
  // A handle to the view (resolved empty once it is deleted): what the engine keeps of a
  // view beyond a call holds.
  THandle<CRenderView> GetHandle() const {
    return handle_slot_.HandleOf(const_cast<CRenderView*>(this), nullptr);
  }
  uint32_t GetWindow() const { return window_; }
  // Stores the scene under the viewport lock.
  void SetScene(CContentRoot* scene);
  CContentRoot* GetScene() const { return scene_; }
  bool IsActive() const { return active_; }
  void SetActive(bool active) { active_ = active; }

  // The camera; null for none or once it has been deleted. Any thread may ask.
  CCameraObject* GetCamera() const { return camera_.Get(); }
  // Makes the camera current (null changes nothing): the far plane takes its far
  // distance, the engine hears when the view goes from an inactive to an active camera
  // or back, and the camera-change counter moves.
  void SetCamera(CCameraObject* camera);
  int32_t GetCameraChangeCounter() const { return camera_changes_; }
  void IncrementCameraChangeCounter() { ++camera_changes_; }
  void SetCameraChangeCounter(int32_t count) { camera_changes_ = count; }

  // Under the viewport lock: size 0, a new default projection for the viewport and the
  // renderer, the new window.
  void ResetViewport(uint32_t window);
  // The fixed rectangle when set, else the window's rectangle on screen as the engine
  // reports it; false when neither is known. Each output may be null.
  bool GetWindowRect(int32_t* left, int32_t* top, int32_t* width, int32_t* height);
  bool HasFixedRect() const { return fixed_; }
  void SetFixedRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Moves the right and bottom edges of a fixed rectangle to the new size.
  void ResizeFixedRect(int32_t width, int32_t height);

  CViewport* GetViewport() const { return viewport_.get(); }
  CProjection* GetProjection() const { return viewport_ ? viewport_->GetProjection() : nullptr; }
  CRendererWin* GetRenderer() const { return viewport_ ? viewport_->GetRenderer() : nullptr; }

  // What was last handed to the renderer as background: the engine's background
  // generation and the image's change count (never its address, which may be reused).
  int64_t sent_background_generation = -1;
  int32_t sent_background_changes = -1;
  // Set when a frame found the surface lost: the view's next frame re-attaches it.
  bool force_resize = false;
  // While set, frames draw the whole view whatever is seen of it (a snapshot's frame).
  bool draw_whole = false;

 private:
  CEngine* engine_;
  CContentRoot* scene_ = nullptr;
  // Read by the frame, render and window threads: a lock per read would cost each frame.
  CSharedHeldObject<CCameraObject> camera_;
  bool active_ = true;
  uint32_t window_ = 0;
  bool fixed_ = false;
  int32_t fixed_left_ = 0;
  int32_t fixed_top_ = 0;
  int32_t fixed_right_ = 0;
  int32_t fixed_bottom_ = 0;
  int32_t camera_changes_ = 0;
  std::unique_ptr<CViewport> viewport_;
  // Last: the first member to go, so handles read empty before the viewport goes.
  mutable CHandleSlot handle_slot_;
};

}  // namespace plenar
