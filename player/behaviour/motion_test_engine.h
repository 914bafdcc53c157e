// The engine of the motion tests: the event system's test engine with a scheduler, a
// camera, monitor sizes, a mouse capture the test grants or refuses, and a key list.
#pragma once

#include <cstdint>

#include "player/behaviour/motion_controller.h"
#include "player/behaviour/test_engine.h"
#include "player/scene/matrix4x4.h"

namespace plenar::testing {

class MotionTestEngine : public CTestEngine {
 public:
  CMotionScheduler scheduler;
  CTransformObject* camera = nullptr;
  float pixel_width = 0.00025f;
  float pixel_height = 0.00025f;
  float look_factor = 1.0f;
  float scene_radius = 10.0f;
  int32_t view_width = 640;
  int32_t view_height = 480;
  bool grant_capture = true;
  int captures_begun = 0;
  int captures_ended = 0;
  int capture_notes = 0;
  int invalidations = 0;

  CMotionScheduler* GetMotionScheduler() override { return &scheduler; }
  void Invalidate(bool) override { ++invalidations; }
  CTransformObject* GetCurrentCamera() override { return camera; }
  float GetMonitorPixelWidth() const override { return pixel_width; }
  float GetMonitorPixelHeight() const override { return pixel_height; }
  float GetVerticalLookFactor() const override { return look_factor; }
  float GetSceneRadius() override { return scene_radius; }
  bool GetFirstViewClientSize(int32_t* width, int32_t* height) override {
    *width = view_width;
    *height = view_height;
    return true;
  }
  bool BeginMouseCapture() override {
    ++captures_begun;
    return grant_capture;
  }
  bool EndMouseCapture() override {
    ++captures_ended;
    return true;
  }
  void NoteMouseCapture() override { ++capture_notes; }
  CKeyList* GetKeyList() override { return &key_table; }
};

// The matrix of the elements in row-major order.
inline CMatrix4x4 MatrixOf(std::initializer_list<float> elements) {
  CMatrix4x4 m;
  int i = 0;
  for (float e : elements) m.m[i++] = e;
  return m;
}

}  // namespace plenar::testing
