// An engine for the surface tests: a real re-entrant viewer lock that counts how often it
// was taken, and nothing else.
#pragma once

#include <atomic>
#include <mutex>

#include "player/scene/scene_engine.h"

namespace plenar::testing {

class SurfaceTestEngine : public CSceneEngine {
 public:
  void RegisterPropertyObject(CPropertyObject*) override {}
  void UnregisterPropertyObject(CPropertyObject*) override {}
  CPropertyObject* GetRootNode() const override { return nullptr; }
  int32_t GetFileVersion() override { return 951; }
  bool IsLegacyCameraMode() const override { return false; }
  void LockViewer() override {
    lock_.lock();
    ++locks;
    ++depth;
  }
  void UnlockViewer() override {
    --depth;
    lock_.unlock();
  }
  void AddCameraToTree(CCameraObject*, CPropertyObject*) override {}
  void OnCameraRead(CCameraObject*) override {}
  CCodecList* GetCodecList() override { return nullptr; }
  void AddToObjectGroup(CNode*) override {}
  void UpdateTransforms(CPropertyObject*, bool) override {}
  void Invalidate(bool) override {}
  bool GetViewRect(CRenderView*, CViewRect*) override { return false; }
  float GetMonitorPixelWidth() const override { return 0; }
  float GetMonitorPixelHeight() const override { return 0; }
  float GetMonitorWidth() const override { return 0; }
  float GetMonitorHeight() const override { return 0; }
  float GetUserEyesDistance() const override { return 0; }
  void GetUserEyePosition(CVector3*) const override {}
  void GetScreenTransform(CMatrix4x4*) const override {}

  std::atomic<int> locks{0};
  int depth = 0;  // under the lock

 private:
  std::recursive_mutex lock_;
};

}  // namespace plenar::testing
