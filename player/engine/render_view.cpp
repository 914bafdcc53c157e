/*
 * Ties a window to a scene, a camera and the renderer that draws it. CRenderView owns a CViewport,
 * which owns the projection and the renderer and turns the view's size and visible part into the
 * surfaces the renderer holds. A new visible part is merely stored until the next Resize, which
 * needs force when the size is the same. The renderer is given a bare pointer to the projection,
 * so replacement and teardown follow an order that keeps it valid.
 */
#include "player/engine/render_view.h"

#include <algorithm>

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
  // Dividing by the larger side makes its extent 1: a view of 800 x 600 gets extents 1 and 0.75.
  const float m = static_cast<float>(width > height ? width : height);
  projection_->SetExtents(static_cast<float>(width) / m, static_cast<float>(height) / m);
  AttachPart();
  return true;
}

bool CViewport::SetVisiblePart(const CViewRect& part) {
  if (part == visible_) return false;
  visible_ = part;
  return true;
}

void CViewport::AttachPart() {
  const CViewRect whole{0, 0, width_, height_};
  // The default visible part clips to exactly the whole view: at 800 x 600 it becomes 0, 0, 800,
  // 600 and takes the whole-view branch below.
  CViewRect part{std::max(visible_.left, 0), std::max(visible_.top, 0),
                 std::min(visible_.right, width_), std::min(visible_.bottom, height_)};
  // A part outside the view clips to crossed edges, such as left 900 and right 800. Zeroing it
  // makes the width test below enough to catch an empty height too.
  if (part.right <= part.left || part.bottom <= part.top) part = {};
  attached_part_ = part;
  if (!renderer_) return;
  if (part.right - part.left == 0) {
    // Nothing is seen: no surfaces are kept, and no frame is drawn.
    renderer_->SetFrameWindow(0, 0, 0, 0);
    renderer_->Attach(0, 0);
    return;
  }
  if (part == whole) {
    renderer_->SetFrameWindow(0, 0, 0, 0);
    renderer_->Attach(width_, height_);
    return;
  }
  // A renderer that prefers a presenter showing whole pictures only (the accelerated one)
  // keeps it, and the whole view, while the view is not large; a larger view's part goes
  // to a presenter that shows parts, whose surfaces cost what is seen.
  if (renderer_->PrefersParts() || int64_t{width_} * height_ > kMostWholePixels) {
    renderer_->SetFrameWindow(width_, height_, part.left, part.top);
    // When Attach fails for the part, control falls through to attaching the whole view.
    if (renderer_->Attach(part.right - part.left, part.bottom - part.top)) return;
  }
  // Corrects the value stored above, so GetAttachedPart reports what the surfaces hold and not
  // what is seen.
  attached_part_ = whole;
  renderer_->SetFrameWindow(0, 0, 0, 0);
  renderer_->Attach(width_, height_);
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
    // The lock lives in the viewport, so this scope must release it before the members are
    // destroyed.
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
  const CCameraObject* current = camera_.Get();
  // Read before Set replaces the camera. Setting the same camera again compares equal below, so
  // the engine is not told, though the counter still moves.
  const uint8_t previous = current ? current->GetActiveSlot() : CCameraObject::kInactive;
  camera_.Set(camera);
  if (CProjection* projection = GetProjection()) projection->SetFarPlane(camera->GetFarDistance());
  const bool active = camera->GetActiveSlot() != CCameraObject::kInactive;
  const bool was_active = previous != CCameraObject::kInactive;
  if (engine_ && active != was_active) engine_->OnViewCameraChanged(this, active);
  ++camera_changes_;
}

void CRenderView::ResetViewport(uint32_t window) {
  CCriticalSectionLock lock(viewport_->GetLock());
  // With size 0 the next Resize to any positive size counts as a change and needs no force.
  viewport_->width_ = 0;
  viewport_->height_ = 0;
  viewport_->visible_ = kWholeView;
  auto fresh = std::make_unique<CProjection>();
  // The renderer must point at the new projection before the assignment below destroys the old
  // one.
  if (viewport_->renderer_) viewport_->renderer_->SetProjection(fresh.get());
  viewport_->projection_ = std::move(fresh);
  window_ = window;
}

bool CRenderView::GetWindowRect(int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
  CViewRect rect;
  if (fixed_) {
    rect = {fixed_left_, fixed_top_, fixed_right_, fixed_bottom_};
  } else if (!engine_ || !engine_->GetViewRect(this, &rect)) {
    // The outputs are left untouched on failure.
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

// Keeps the left and top edges: left 10 and width 100 give right 110. It does not set fixed_, so
// without a fixed rectangle GetWindowRect still asks the engine.
void CRenderView::ResizeFixedRect(int32_t width, int32_t height) {
  fixed_right_ = fixed_left_ + width;
  fixed_bottom_ = fixed_top_ + height;
}

}  // namespace plenar
