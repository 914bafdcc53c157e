#include "player/engine/render_view.h"

#include "player/engine/engine.h"

namespace plenar {

CRenderView::CRenderView(CEngine* engine, uint32_t window, bool use_dib, uint32_t mode_flags)
    : engine_(engine),
      window_(window),
      use_dib_(use_dib),
      mode_flags_(mode_flags),
      projection_(std::make_unique<CProjection>()) {}

CRenderView::~CRenderView() = default;

void CRenderView::SetCamera(CCameraObject* camera) {
  if (!camera) return;
  const uint8_t previous = camera_ ? camera_->GetActiveSlot() : CCameraObject::kInactive;
  camera_ = camera;
  projection_->SetFarPlane(camera->GetFarDistance());
  const bool active = camera->GetActiveSlot() != CCameraObject::kInactive;
  const bool was_active = previous != CCameraObject::kInactive;
  if (engine_ && active != was_active) engine_->OnViewCameraChanged(this, active);
  ++camera_changes_;
}

}  // namespace plenar
