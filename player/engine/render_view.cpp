#include "player/engine/render_view.h"

#include "player/device/render_device.h"
#include "player/engine/engine.h"
#include "player/render/renderer.h"

namespace plenar {

CViewport::CViewport(CRendererWin* renderer, uint32_t window, bool keep_palette)
    : projection_(std::make_unique<CProjection>()), renderer_(renderer) {
  if (!renderer_) return;
  if (keep_palette) renderer_->SetPaletteLocked(true);
  if (CRenderDevice* device = renderer_->GetDevice()) device->SetClockTime(0);
  renderer_->SetSampling(1, 1);
  renderer_->SetWindow(window);
  renderer_->SetProjection(projection_.get());
  renderer_->RefreshPalette();
}

CViewport::~CViewport() {
  // The renderer's devices point at the projection: they go first.
  renderer_.reset();
}

bool CViewport::Resize(int32_t width, int32_t height, bool force) {
  if (width <= 0 || height <= 0) return false;
  if (width == width_ && height == height_ && !force) return false;
  width_ = width;
  height_ = height;
  const float m = static_cast<float>(width > height ? width : height);
  projection_->SetExtents(static_cast<float>(width) / m, static_cast<float>(height) / m);
  if (renderer_) renderer_->Attach(width, height);
  return true;
}

CRenderView::CRenderView(CEngine* engine, uint32_t window, bool keep_palette,
                         CRendererWin* renderer)
    : engine_(engine), viewport_(std::make_unique<CViewport>(renderer, window, keep_palette)) {
  CCriticalSectionLock lock(viewport_->GetLock());
  window_ = window;
  fixed_ = false;
}

CRenderView::~CRenderView() {
  if (viewport_) {
    CCriticalSectionLock lock(viewport_->GetLock());
    window_ = 0;
  }
}

void CRenderView::SetScene(CContentRoot* scene) {
  CCriticalSectionLock lock(viewport_->GetLock());
  scene_ = scene;
}

void CRenderView::SetCamera(CCameraObject* camera) {
  if (!camera) return;
  const uint8_t previous = camera_ ? camera_->GetActiveSlot() : CCameraObject::kInactive;
  camera_ = camera;
  if (CProjection* projection = GetProjection()) projection->SetFarPlane(camera->GetFarDistance());
  const bool active = camera->GetActiveSlot() != CCameraObject::kInactive;
  const bool was_active = previous != CCameraObject::kInactive;
  if (engine_ && active != was_active) engine_->OnViewCameraChanged(this, active);
  ++camera_changes_;
}

void CRenderView::ResetViewport(uint32_t window) {
  CCriticalSectionLock lock(viewport_->GetLock());
  viewport_->width_ = 0;
  viewport_->height_ = 0;
  auto fresh = std::make_unique<CProjection>();
  if (viewport_->renderer_) viewport_->renderer_->SetProjection(fresh.get());
  viewport_->projection_ = std::move(fresh);
  window_ = window;
}

bool CRenderView::GetWindowRect(int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
  CViewRect rect;
  if (fixed_) {
    rect = {fixed_left_, fixed_top_, fixed_right_, fixed_bottom_};
  } else if (!engine_ || !engine_->GetViewRect(this, &rect)) {
    return false;
  }
  if (left) *left = rect.left;
  if (top) *top = rect.top;
  if (width) *width = rect.right - rect.left;
  if (height) *height = rect.bottom - rect.top;
  return true;
}

void CRenderView::SetFixedRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  fixed_ = true;
  fixed_left_ = left;
  fixed_top_ = top;
  fixed_right_ = right;
  fixed_bottom_ = bottom;
}

void CRenderView::ResizeFixedRect(int32_t width, int32_t height) {
  fixed_right_ = fixed_left_ + width;
  fixed_bottom_ = fixed_top_ + height;
}

}  // namespace plenar
