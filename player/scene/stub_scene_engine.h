// For tests: a scene engine that does nothing, with no root, codecs or view. Test engines
// derive from it and override what their tests need.
#pragma once

#include "player/scene/scene_engine.h"

namespace plenar::testing {

class StubSceneEngine : public CSceneEngine {
 public:
  void RegisterPropertyObject(CPropertyObject*) override {}
  void UnregisterPropertyObject(CPropertyObject*) override {}
  CPropertyObject* GetRootNode() const override { return nullptr; }
  int32_t GetFileVersion() override { return 951; }
  bool IsLegacyCameraMode() const override { return false; }
  void LockViewer() override {}
  void UnlockViewer() override {}
  void AddCameraToTree(CCameraObject*, CPropertyObject*) override {}
  void OnCameraRead(CCameraObject*) override {}
  CCodecList* GetCodecList() override { return nullptr; }
  bool MoveToObjectGroup(CNode*) override { return false; }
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
};

}  // namespace plenar::testing
