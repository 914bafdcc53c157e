// A view into which an engine draws: a window, the camera it shows and the projection
// the camera fills every frame. The renderer of the view comes with frame drawing; here a
// view carries its projection, camera, active flag and camera-change counter.
#pragma once

#include <cstdint>
#include <memory>

#include "player/format/object_list.h"
#include "player/scene/projection.h"

namespace plenar {

class CCameraObject;
class CContentRoot;
class CEngine;

class CRenderView : public CListNode {
 public:
  // Active, no camera, counter 0, a default projection. use_dib and mode_flags are kept
  // for the renderer.
  CRenderView(CEngine* engine, uint32_t window, bool use_dib, uint32_t mode_flags);
  ~CRenderView() override;

  CEngine* GetEngine() const { return engine_; }
  uint32_t GetWindow() const { return window_; }
  void SetScene(CContentRoot* scene) { scene_ = scene; }
  CContentRoot* GetScene() const { return scene_; }
  bool IsActive() const { return active_; }
  void SetActive(bool active) { active_ = active; }

  CCameraObject* GetCamera() const { return camera_; }
  // Makes the camera current (null changes nothing): the far plane takes its far
  // distance, the engine hears when the view goes from an inactive to an active camera
  // or back, and the camera-change counter moves.
  void SetCamera(CCameraObject* camera);
  // Drops the camera without any other effect: it is being deleted.
  void ForgetCamera() { camera_ = nullptr; }
  int32_t GetCameraChangeCounter() const { return camera_changes_; }
  void IncrementCameraChangeCounter() { ++camera_changes_; }
  void SetCameraChangeCounter(int32_t count) { camera_changes_ = count; }

  CProjection* GetProjection() const { return projection_.get(); }

 private:
  CEngine* engine_;
  CContentRoot* scene_ = nullptr;
  CCameraObject* camera_ = nullptr;
  bool active_ = true;
  uint32_t window_;
  bool use_dib_;
  uint32_t mode_flags_;
  int32_t camera_changes_ = 0;
  std::unique_ptr<CProjection> projection_;
};

}  // namespace plenar
