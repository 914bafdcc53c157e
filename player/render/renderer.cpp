/*
 * Spreads a view's calls over its presenters. Settings such as background, projection and stereo
 * mode go to all of them, so that they are in place whichever one becomes active, while frame
 * calls such as BeginFrame, Present and EndFrame go to the active one and return false without it.
 * Attach chooses the active presenter, and SetSampling goes through it twice to rebuild the
 * surfaces at a new factor.
 */
#include "player/render/renderer.h"

#include "player/device/render_device.h"

namespace plenar {

bool CPresenter::SetSampling(int x, int y) {
  CRenderDevice* device = GetDevice();
  return device && device->SetSampling(x, y);
}

bool CPresenter::SetProjection(CProjection* projection) {
  CRenderDevice* device = GetDevice();
  return device && device->SetProjection(projection);
}

CRenderer::~CRenderer() = default;

// The result tells only whether there are presenters, not whether one of them accepted the image.
bool CRenderer::SetBackground(const CBackgroundImage* background) {
  for (auto& p : presenters_) p->SetBackground(background);
  return !presenters_.empty();
}

bool CRenderer::SetTargetRect(int x, int y, int width, int height, int flags) {
  return active_ && active_->SetTargetRect(x, y, width, height, flags);
}

void CRenderer::SetFrameWindow(int width, int height, int left, int top) {
  // Kept as given: the presenters and their devices read a size not above 0 as whole.
  frame_width_ = width;
  frame_height_ = height;
  frame_left_ = left;
  frame_top_ = top;
}

// Looks at the mode flags alone, so the answer does not depend on whether that presenter would
// manage to attach.
bool CRenderer::PrefersParts() const {
  for (const auto& p : presenters_) {
    if (p->GetCapabilities() & mode_flags_) return p->ShowsParts();
  }
  return false;
}

bool CRenderer::Attach(int width, int height) {
  // A part of a picture is shown only by presenters that place it in the window.
  const bool parts_only = frame_width_ > 0 && frame_height_ > 0;
  active_ = nullptr;
  // Every other presenter lets go of its surfaces, capable ones whose attach failed too.
  for (auto& p : presenters_) {
    // Presenters are tried in the order they were added. If the first allowed one fails, it is
    // detached below and the next gets its turn; once one is active, the rest are only detached.
    if (!active_ && (p->GetCapabilities() & mode_flags_) && (p->ShowsParts() || !parts_only)) {
      // Passed on before attaching, and also when the size is 0, so that a part set earlier does
      // not linger once the whole picture is wanted.
      if (p->ShowsParts()) p->SetFrameWindow(frame_width_, frame_height_, frame_left_, frame_top_);
      if (p->Attach(width, height)) {
        active_ = p.get();
        // Skips the detach below, which would undo the attach that just succeeded.
        continue;
      }
    }
    p->Attach(0, 0);
  }
  attached_width_ = active_ ? width : 0;
  attached_height_ = active_ ? height : 0;
  return active_ != nullptr;
}

bool CRenderer::SetSampling(int x, int y) {
  if (presenters_.empty() || x != y) return false;
  // An unchanged factor returns early, which spares the detach and attach and leaves the surfaces
  // as they are.
  if (x == sampling_) return true;
  sampling_ = x;
  // The size must be saved first, because Attach(0, 0) resets it: after a 640 x 480 attach both
  // members would read 0 by the time of the second Attach.
  const int width = attached_width_;
  const int height = attached_height_;
  Attach(0, 0);
  for (auto& p : presenters_) p->SetSampling(x, y);
  const bool attached = Attach(width, height);
  // The new factor stays stored and the presenters are invalidated even if attaching again failed;
  // only the result shows the failure.
  InvalidateAll();
  return attached;
}

bool CRenderer::Present() { return active_ && active_->Present(); }
bool CRenderer::Clear() { return active_ && active_->Clear(); }

void CRenderer::InvalidateAll() {
  for (auto& p : presenters_) p->Invalidate();
}

CRenderDevice* CRenderer::GetDevice() { return active_ ? active_->GetDevice() : nullptr; }

bool CRenderer::SetProjection(CProjection* projection) {
  for (auto& p : presenters_) p->SetProjection(projection);
  return !presenters_.empty();
}

bool CRenderer::BeginFrame() { return active_ && active_->BeginFrame(); }
bool CRenderer::EndFrame() { return active_ && active_->EndFrame(); }

bool CRenderer::SetStereoMode(int mode) {
  for (auto& p : presenters_) p->SetStereoMode(mode);
  return !presenters_.empty();
}

bool CRenderer::SelectEye(int eye) { return active_ && active_->SelectEye(eye); }

bool CRenderer::SetAccumulate(bool on) {
  for (auto& p : presenters_) p->SetAccumulate(on);
  // Unlike the other settings passed to all, the result depends on an active presenter, not on
  // there being any.
  return active_ != nullptr;
}

bool CRenderer::IsAccumulationDone() { return active_ && active_->IsAccumulationDone(); }

void CRenderer::AddPresenter(CPresenter* presenter) {
  if (!presenter) return;
  presenters_.emplace_back(presenter);
  // Gives GetDevice a presenter to ask before the first Attach; the attached size stays 0 x 0
  // until then.
  if (presenters_.size() == 1) active_ = presenter;
}

void CRenderer::BroadcastClockTime(int32_t milliseconds) {
  for (auto& p : presenters_) {
    if (CRenderDevice* device = p->GetDevice()) device->SetClockTime(milliseconds);
  }
}

bool CRendererWin::SetWindow(uint32_t window) {
  for (auto& p : presenters_) {
    if (auto* w = dynamic_cast<CWindowPresenter*>(p.get())) w->SetWindow(window);
  }
  return !presenters_.empty();
}

bool CRendererWin::RefreshPalette() {
  bool any = false;
  for (auto& p : presenters_) {
    // The call stands left of the || so that it runs for every window presenter; the other way
    // round, the first true would stop the later palettes from being refreshed.
    if (auto* w = dynamic_cast<CWindowPresenter*>(p.get())) any = w->RefreshPalette() || any;
  }
  return any;
}

void CRendererWin::SetPaletteLocked(bool locked) {
  for (auto& p : presenters_) {
    if (auto* w = dynamic_cast<CWindowPresenter*>(p.get())) w->SetPaletteLocked(locked);
  }
}

void CRendererWin::SetUseDib(bool on) {
  for (auto& p : presenters_) {
    if (auto* w = dynamic_cast<CWindowPresenter*>(p.get())) w->SetUseDib(on);
  }
}

}  // namespace plenar
