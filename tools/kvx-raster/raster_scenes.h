// kvx-raster's scenes, for the tool and the benchmarks: each draws one frame into a
// SceneView, which stands for a device (the software device alone, or any presenter with
// its device and a memory window). Screen-space scenes are laid out for a base size and
// scaled to the view's; the others go through the view's projection, so every scene
// draws at any size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/device/command_buffer.h"
#include "player/render/raster_target.h"
#include "player/render/render_device_soft.h"
#include "player/scene/background.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/projection.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
class CWindowPresenter;
}

namespace plenar::tools {

// Where a scene draws one frame: Begin for each eye, command buffers, End.
class SceneView {
 public:
  virtual ~SceneView() = default;
  virtual plenar::CRenderDevice& device() = 0;
  plenar::CProjection& projection() { return projection_; }
  const plenar::CMatrix4x4& view_matrix() const { return view_; }
  // Clears (eye 0), selects the eye, begins the frame and computes the projection.
  virtual void Begin(int eye = 0) = 0;
  plenar::CCommandBuffer* NewBuffer(int sort_mode) { return device().NewCommandBuffer(sort_mode); }
  // Draws the frame's buffers.
  virtual void End() = 0;
  int width() const { return width_; }
  int height() const { return height_; }
  // A screen coordinate of the scene's base layout in this view's pixels.
  float MapX(float x) const { return x * scale_x_ + origin_; }
  float MapY(float y) const { return y * scale_y_ + origin_; }
  // The base size of screen-space layouts; the view scales them to its own size.
  void SetBaseSize(int width, int height);
  // Whether screen-space vertices get the depth their 1/w stands for (devices that test
  // depth by z), or 0.
  bool depth_from_rhw() const { return depth_from_rhw_; }
  void SetDepthFromRhw(bool on) { depth_from_rhw_ = on; }
  const plenar::CProjectionParams& device_params() { return device().GetProjectionParams(); }

 protected:
  // origin: where the device puts the centre of the first pixel minus 0.5 (0 on the
  // software device, -0.5 where pixel centres lie on integer coordinates).
  SceneView(int width, int height, float origin);

  plenar::CProjection projection_;
  plenar::CMatrix4x4 view_;

 private:
  int width_, height_;
  float origin_;
  float scale_x_ = 1, scale_y_ = 1;
  bool depth_from_rhw_ = false;
};

// The software device alone; the frame stays in its current target.
class SoftSceneView : public SceneView {
 public:
  SoftSceneView(int width, int height, int sampling = 1, int stereo = 0);
  plenar::CRenderDevice& device() override { return device_; }
  void Begin(int eye = 0) override;
  void End() override;
  const plenar::CRasterTarget* target() const { return device_.GetCurrentTarget(); }

 private:
  plenar::CRenderDeviceSoft device_;
  plenar::CRasterBackground background_;
};

// A presenter with its device, attached to a memory window of the view's size.
class PresenterSceneView : public SceneView {
 public:
  // Takes the presenter (with its device). origin as for SceneView.
  PresenterSceneView(std::unique_ptr<plenar::CWindowPresenter> presenter, int width, int height,
                     int sampling, int stereo, float origin);
  ~PresenterSceneView() override;
  // Whether the presenter attached.
  bool attached() const { return attached_; }
  plenar::CRenderDevice& device() override;
  void Begin(int eye = 0) override;
  void End() override;
  // The presenter's Present into the window.
  bool Present();
  // The window's picture, 0x00RRGGBB rows.
  std::vector<uint32_t> Picture() const;
  plenar::CWindowPresenter& presenter() { return *presenter_; }

 private:
  std::unique_ptr<plenar::CWindowPresenter> presenter_;
  plenar::CBackgroundImage background_;
  uint32_t window_ = 0;
  bool attached_ = false;
};

// The textures the scenes draw with.
struct RasterTextures {
  RasterTextures();
  std::unique_ptr<plenar::CTextureBitmap> checker, sky, bumps, light_map;
  // Sides that are not powers of two: a 96 x 96 checker of 24-texel cells, a 3 x 5 picture,
  // and a 40 x 24 cut-out (premultiplied alpha: a clear hole, a half-clear band).
  std::unique_ptr<plenar::CTextureBitmap> odd_checker, odd_small, cut_out;
  // A checker of 16-texel cells, warm and cool, each a checker of one-texel cells, bright
  // and dark: seen small, only the large cells' average colours are right.
  std::unique_ptr<plenar::CTextureBitmap> fine_checker;
};

struct RasterScene {
  std::string name;  // the picture's name without ".png"
  void (*draw)(SceneView& view, const RasterTextures& textures, int mode);
  int sampling;
  int stereo;
  int base_width, base_height;
  int mode;  // the raster mode of a mode-NN scene, else 0
};

// The scenes in the order the tool writes them: the named scenes, then mode-NN.
const std::vector<RasterScene>& RasterScenes();
// The raster modes with a pixel program, in order.
const std::vector<int>& RasterProgramModes();

}  // namespace plenar::tools
