// The engine's frame: time, posted input, motions, the drawing of every view (or the
// examine frame of an object without interactivity) and the adaptive-quality state.
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "platform/window/window_system.h"
#include "player/behaviour/posted_event.h"
#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/engine/examine_record.h"
#include "player/engine/render_view.h"
#include "player/render/renderer.h"
#include "player/scene/background.h"
#include "player/scene/camera_node.h"
#include "player/scene/node.h"
#include "player/scene/texture_bitmap.h"
#include "player/sound/sound_manager.h"

namespace plenar {
namespace {

constexpr float kLargest = std::numeric_limits<float>::max();

// The engine time as the renderers' clock: whole milliseconds, wrapped to 32 bits.
int32_t ClockMilliseconds(float time_ms) {
  if (!std::isfinite(time_ms)) return 0;
  const double t = time_ms;
  if (t >= 9.2e18 || t <= -9.2e18) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(t)));
}

bool AllFinite(const CMatrix4x4& m) {
  for (float e : m.m) {
    if (!std::isfinite(e)) return false;
  }
  return true;
}

CVector3 Column(const CMatrix4x4& m, int col) {
  return {*m.ElementAt(0, col), *m.ElementAt(1, col), *m.ElementAt(2, col)};
}

// The examine frame ignores the camera, so its depth range may not be the camera's
// either: a file's camera far away (or unset, and so at the largest distance) would put
// the near plane, a fixed fraction of the far one, through the examined object. The range
// is fitted to the scene box where the model matrix puts it; an empty box or one behind
// the viewer leaves the projection as it is.
void FitExamineDepth(CProjection* projection, const CExamineRecord& record) {
  if (record.box.IsEmpty()) return;
  CMatrix4x4 view, inverse;
  projection->GetViewMatrix(&view);
  view.Inverse(&inverse);
  const CVector3 viewer = inverse.GetTranslation();
  const CVector3 forward = -1.0f * Normalised(projection->GetDirection());
  CBoundingBox box = record.box;
  box.Transform(record.model);
  float nearest = kLargest, farthest = 0.0f;
  for (const CVector3& corner : box.world_corners) {
    const float d = Dot(corner - viewer, forward);
    if (!std::isfinite(d)) return;
    if (d < nearest) nearest = d;
    if (d > farthest) farthest = d;
  }
  if (!(farthest > 0.0f)) return;
  const float far = farthest * 1.001f;
  float near = nearest * 0.95f;
  if (near < far * 0.0001f) near = far * 0.0001f;
  projection->SetNearPlane(near);
  projection->SetFarPlane(far);
}

// The messages around a view's drawing go through the whole tree, so they are sent only
// while some object takes them.
void SendViewDrawMessage(CContentRoot* root, int id, CRendererWin* renderer) {
  if (!CChunkObject::AnyTakesViewDrawMessages()) return;
  root->BroadcastAll(id, 0, reinterpret_cast<MessageArg>(renderer));
}

// What is seen of a view on a window: the window's region (the page clips the control's
// window to what shows of it), else all of it. A fixed-rect view, a view without a window
// and a snapshot's frame show the whole view.
CViewRect VisiblePart(CRenderView* view) {
  if (view->draw_whole || view->HasFixedRect() || view->GetWindow() == 0) return kWholeView;
  platform::window::Rect region;
  if (!platform::window::GetWindowRgn(view->GetWindow(), &region)) return kWholeView;
  return {region.left, region.top, region.right, region.bottom};
}

// Brings the view's size and seen part up to date; false when nothing of it is seen.
bool FitViewport(CEngine* engine, CRenderView* view, int32_t width, int32_t height) {
  CViewport* viewport = view->GetViewport();
  const bool moved = viewport->SetVisiblePart(VisiblePart(view));
  if (view->force_resize || moved) {
    view->force_resize = false;
    engine->ResizeView(view, width, height, true);
  } else if (width != viewport->GetWidth() || height != viewport->GetHeight()) {
    engine->ResizeView(view, width, height, false);
  }
  const CViewRect& part = viewport->GetAttachedPart();
  return part.right > part.left && part.bottom > part.top;
}

}  // namespace

// --- Views ------------------------------------------------------------------------------------

void CEngine::OnViewCameraChanged(CRenderView* view, bool active) {
  if (!view) return;
  CRendererWin* renderer = view->GetRenderer();
  CCameraObject* camera = view->GetCamera();
  if (renderer) {
    if (active) {
      const uint8_t slot = camera ? camera->GetSlot() : CCameraObject::kInactive;
      if (slot == 1 || slot == 2) {
        renderer->SetModeFlags(CPresenter::kSoftware);
        renderer->SetStereoMode(slot);
      }
    } else {
      renderer->SetStereoMode(0);
      renderer->SetModeFlags(7);
    }
  }
  int32_t width = 0, height = 0;
  if (view->GetWindowRect(nullptr, nullptr, &width, &height)) ResizeView(view, width, height, true);
}

void CEngine::ResizeView(CRenderView* view, int32_t width, int32_t height, bool force) {
  if (!view || !view->GetViewport()) return;
  if (!view->GetViewport()->Resize(width, height, force)) return;
  Invalidate(false);
  if (view->HasFixedRect()) view->ResizeFixedRect(width, height);
}

// --- Backgrounds -------------------------------------------------------------------------------

void CEngine::BackgroundDeleter::operator()(CBackgroundImage* image) const { delete image; }

void CEngine::SetBackground(CTextureBitmap* picture, int32_t mode) {
  if (!content_root_) return;
  CViewerScope viewer(this);
  pending_background_.reset(new (std::nothrow) CBackgroundImage(picture, mode));
}

void CEngine::ReplaceBackground(std::unique_ptr<CBackgroundImage> image) {
  // Scopes, here and below: announcing and copying backgrounds allocate, and a refusal
  // must let the lock go.
  CViewerScope viewer(this);
  if (content_root_) content_root_->SetBackgroundImage(std::move(image));
  ++background_generation_;
  for (CRenderView* view : views_.Items<CRenderView>()) SendBackground(view);
}

std::unique_ptr<CBackgroundImage> CEngine::CopyBackgroundImage(const CBackgroundImage* image) {
  if (!image) return nullptr;
  std::unique_ptr<CBackgroundImage> copy;
  std::unique_ptr<CTextureBitmap> picture =
      image->GetPicture() ? CopyImageObject(image->GetPicture()) : nullptr;
  if (picture) {
    picture->SetName("bgtexture");
    copy.reset(new (std::nothrow) CBackgroundImage(picture.get(), image->GetMode()));
    if (!copy) return nullptr;
    picture.release();  // a child of the copy now
    // The colour still shows around a picture that does not cover the view.
    copy->SetColour(image->GetColour());
  } else {
    copy.reset(new (std::nothrow) CBackgroundImage(image->GetColour()));
    if (!copy) return nullptr;
  }
  copy->MarkChanged();
  return copy;
}

void CEngine::RebuildBackground(const CBackgroundImage* image) {
  if (!scene_background_enabled_) return;
  CViewerScope viewer(this);
  scene_background_.reset(CopyBackgroundImage(image).release());
}

void CEngine::SaveSceneBackground() {
  if (!scene_background_enabled_ || scene_background_ || !content_root_) return;
  RebuildBackground(content_root_->GetBackgroundImage());
}

void CEngine::RestoreSceneBackground() {
  if (!scene_background_enabled_) return;
  CViewerScope viewer(this);
  std::unique_ptr<CBackgroundImage> copy =
      scene_background_
          ? CopyBackgroundImage(scene_background_.get())
          : std::unique_ptr<CBackgroundImage>(new (std::nothrow) CBackgroundImage(0u));
  if (copy && !scene_background_) copy->MarkChanged();
  ReplaceBackground(std::move(copy));
  Invalidate(false);
}

void CEngine::SendBackground(CRenderView* view) {
  CRendererWin* renderer = view->GetRenderer();
  if (!renderer) return;
  CBackgroundImage* image = content_root_ ? content_root_->GetBackgroundImage() : nullptr;
  // A file's background is attached before its colour and mode are read, and the read
  // counts no change: sent now, the view would keep colour 0 for good. It is sent once
  // read.
  if (image && image->IsReading()) return;
  const int32_t changes = image ? image->GetChangeCount() : -1;
  if (view->sent_background_generation == background_generation_ &&
      view->sent_background_changes == changes) {
    return;
  }
  renderer->SetBackground(image);
  view->sent_background_generation = background_generation_;
  view->sent_background_changes = changes;
}

// --- Frame drawing -----------------------------------------------------------------------------

void CEngine::SetAfterDrawCallback(ViewCallback callback, void* user) {
  after_draw_ = callback;
  after_draw_user_ = user;
}

void CEngine::SetFrameCallback(UserCallback callback, void* user) {
  frame_callback_ = callback;
  frame_user_ = user;
}

void CEngine::SetArcballCallback(UserCallback callback, void* user) {
  arcball_callback_ = callback;
  arcball_user_ = user;
}

bool CEngine::DrawViews(bool force) {
  bool drawn = false;
  for (CRenderView* view : views_.Items<CRenderView>()) {
    if (view->IsActive() && DrawView(view, force)) drawn = true;
  }
  return drawn;
}

CEngine::DepthSpan CEngine::MeasureDepth(const CMatrix4x4& m) {
  // The span depends on the boxes, the tree and the camera alone: a still scene under a
  // still camera keeps it.
  const uint64_t count = CChunkObject::SceneChangeCount();
  if (depth_key_.Matches(count, content_root_, m)) return depth_span_;
  // The corners do not move with the camera: while only it moves they are read from the
  // copy, in one run of memory, instead of from every node of the tree.
  const uint64_t shapes = CChunkObject::ShapeChangeCount();
  if (depth_corners_tree_ == nullptr || depth_corners_changes_ != shapes ||
      depth_corners_tree_ != content_root_) {
    depth_corners_.clear();
    for (CChunkObject* object = content_root_; object; object = object->NextInTree(content_root_)) {
      CNode* node = AsNode(object);
      if (!node || object->IsReading()) continue;
      CBoundingBox* box = node->GetBoundingBox();
      if (!box || box->x_min > box->x_max) continue;
      depth_corners_.insert(depth_corners_.end(), box->GetWorldCorners(),
                            box->GetWorldCorners() + 8);
    }
    depth_corners_changes_ = shapes;
    depth_corners_tree_ = content_root_;
  }
  const CVector3 eye = m.GetTranslation();
  const CVector3 direction = Normalised(-1.0f * Column(m, 2));
  float maximum = 0.0f, minimum = kLargest, nearest_front = kLargest;
  for (size_t first = 0; first < depth_corners_.size(); first += 8) {
    const CVector3* corners = depth_corners_.data() + first;
    float candidate = nearest_front;
    int in_front = 0;
    for (int i = 0; i < 8; ++i) {
      const float d = Dot(corners[i] - eye, direction);
      // A corner made of non-finite numbers from a file says nothing about depth.
      if (!std::isfinite(d)) continue;
      if (d > maximum) maximum = d;
      if (d < minimum) minimum = d;
      if (d > 0.0f) ++in_front;
      if (d < candidate) candidate = d;
    }
    if (in_front == 8 && candidate < nearest_front) nearest_front = candidate;
  }
  depth_span_ = {maximum, minimum, nearest_front};
  depth_key_ = {count, content_root_, m, true};
  return depth_span_;
}

// Fits near and far to the scene seen from the camera matrix and hands them to the
// camera node, which sets up the view. Writes the matrix the second eye uses.
void CEngine::FitDepth(CRenderView* view, const CMatrix4x4& m, int32_t width, int32_t height,
                       CMatrix4x4* m2) {
  const DepthSpan span = MeasureDepth(m);
  float maximum = span.maximum, minimum = span.minimum, nearest_front = span.nearest_front;
  if (maximum <= 0.0f) maximum = 1.0f;
  if (minimum == kLargest) minimum = 0.1f;
  if (nearest_front == kLargest) nearest_front = 0.25f * maximum;
  float far = maximum * 1.001f;
  float near = minimum * 0.95f;
  if (near < far * 0.0001f) near = far * 0.0001f;
  *m2 = m;

  CCameraObject* camera = view->GetCamera();
  CCameraNode* node = camera ? dynamic_cast<CCameraNode*>(camera->GetNode()) : nullptr;
  if (!node) return;
  if (node->IsCollisionEnabled()) near = 0.003f;
  if (far < near * 1.001f) far = near * 1.001f;
  const bool stereo = camera->GetActiveSlot() != CCameraObject::kInactive;
  if (refit_ && stereo && node->GetProjectionKind() == 1) {
    const float aspect =
        width > height ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
    const float s = node->GetEyeSeparation();
    float w = 0.0f;
    if (s != kNormaliseBias) {
      w = s *
          ((1.0f + 1.0f / (s * 100.0f)) * nearest_front * 2.0f *
           std::tan(node->GetFieldOfView() / 2.0f) * aspect * 3.5714285f) *
          0.5f;
    }
    const float convergence = (near + far) / 2.0f;
    node->SetStereoWidth(w);
    node->SetConvergenceDistance(convergence);
    node->SetWidthRatio(w / convergence);
    refit_ = false;
  }
  node->SetDepthRange(far - near);
  float focus = (near + far) / 2.0f;
  if (legacy_camera_) {
    focus += node->GetLegacyEyeOffset();
    const CVector3 z = Normalised(Column(m, 2));
    const float offset = node->GetLegacyEyeOffset();
    const CVector3 t = m.GetTranslation() + offset * z;
    m2->SetTranslation(t.x, t.y, t.z);
  }
  node->SetFocusDistance(focus);
  node->SetupView(*m2, view, view->GetProjection(),
                  static_cast<float>(width) / static_cast<float>(height), stereo ? -1 : 0);
}

bool CEngine::DrawView(CRenderView* view, bool force) {
  CCameraObject* camera = view->GetCamera();
  if (camera && camera->GetActiveSlot() != camera->GetPreviousSlot()) {
    OnViewCameraChanged(view, camera->GetActiveSlot() != CCameraObject::kInactive);
  }
  CViewport* viewport = view->GetViewport();
  CRendererWin* renderer = view->GetRenderer();
  CProjection* projection = view->GetProjection();
  int32_t width = 0, height = 0;
  if (!viewport || !renderer || !projection) return false;
  if (!view->GetWindowRect(nullptr, nullptr, &width, &height) || width <= 0 || height <= 0) {
    return false;
  }
  if (!FitViewport(this, view, width, height)) return false;
  if (view->GetCameraChangeCounter() > 0) {
    view->SetCameraChangeCounter(view->GetCameraChangeCounter() - 1);
    renderer->InvalidateAll();
    force = true;
  }
  CMatrix4x4 identity;
  identity.SetIdentity();
  if (content_root_) content_root_->UpdateSceneTransforms(identity);

  CMatrix4x4 m = identity;
  if (camera) m = camera->GetWorldTransform();
  // A camera placed by non-finite numbers from a file shows nothing.
  if (!AllFinite(m)) return false;
  CMatrix4x4 m2 = m;
  if (content_root_) FitDepth(view, m, width, height, &m2);
  // A view whose projection came out of non-finite numbers is not drawn.
  if (!std::isfinite(projection->GetNearPlane()) || !std::isfinite(projection->GetFarPlane())) {
    return false;
  }

  if (pending_background_)
    ReplaceBackground(std::unique_ptr<CBackgroundImage>(pending_background_.release()));
  SendBackground(view);

  const bool needed = !loaded_ || !idle_ || redraw_countdown_ > 0 || force;
  bool draw = needed;
  if (quality_mode_ == 0) {
    renderer->SetAccumulate(!needed);
    if (!renderer->IsAccumulationDone()) draw = true;
  } else {
    renderer->SetAccumulate(false);
  }

  const bool stereo = camera && camera->GetActiveSlot() != CCameraObject::kInactive;
  if (draw) {
    renderer->Clear();
    for (int eye = 0; eye < (stereo ? 2 : 1); ++eye) {
      renderer->SelectEye(eye);
      if (eye == 1) {
        CCameraNode* node = dynamic_cast<CCameraNode*>(camera->GetNode());
        if (node) {
          node->SetupView(legacy_camera_ ? m2 : m, view, projection,
                          static_cast<float>(width) / static_cast<float>(height), 1);
        }
      }
      if (!renderer->BeginFrame()) {
        view->force_resize = true;
        continue;
      }
      if (content_root_) {
        CRenderDevice* device = renderer->GetDevice();
        SendViewDrawMessage(content_root_, kMsgBeforeViewDraw, renderer);
        if (device) content_root_->Draw(*device);
        SendViewDrawMessage(content_root_, kMsgAfterViewDraw, renderer);
      }
      renderer->EndFrame();
    }
  }
  if (view->force_resize) return false;
  if (after_draw_) after_draw_(view, after_draw_user_);
  if (!draw) return false;
  if (loaded_ && idle_ && redraw_countdown_ > 0) --redraw_countdown_;
  renderer->Present();
  return true;
}

bool CEngine::ExamineFrame() {
  CExamineRecord* record = examine_;
  if (!record) return false;
  if (stereo_toggle_ && GetFirstView()) {
    if (CRendererWin* renderer = GetFirstView()->GetRenderer())
      renderer->SetStereoMode(stereo_on_ ? 0 : 1);
    stereo_on_ = !stereo_on_;
    stereo_toggle_ = false;
  }
  if (!content_root_) return false;
  bool drawn = false;
  for (CRenderView* view : views_.Items<CRenderView>()) {
    CViewport* viewport = view->GetViewport();
    if (!viewport) continue;
    if (material_flag_sync_ && record->wanted_material_flag != record->applied_material_flag) {
      SetMaterialFlagBit3(record->wanted_material_flag != 0);
      record->applied_material_flag = record->wanted_material_flag;
    }
    content_root_->GetSceneBox(&record->box);
    const CBoundingBox& box = record->box;
    const CVector3 size = {box.x_max - box.x_min, box.y_max - box.y_min, box.z_max - box.z_min};
    float diagonal = std::sqrt(Dot(size, size));
    // An empty or degenerate scene is shown at unit size rather than infinitely large.
    if (!(diagonal > 1e-30f) || !std::isfinite(diagonal)) diagonal = 1.0f;
    record->diagonal = diagonal;
    CProjection* projection = view->GetProjection();
    CRendererWin* renderer = view->GetRenderer();
    if (!projection || !renderer) continue;
    const float s = projection->GetHorizontalExtent() * record->zoom / diagonal;
    *record->scale.ElementAt(0, 0) = s;
    *record->scale.ElementAt(1, 1) = s;
    *record->scale.ElementAt(2, 2) = s;
    CMatrix4x4 r;
    r.SetRotation(record->axis, 4.0f * record->pending_angle);
    record->pending_angle = 0.0f;
    r.Multiply(&record->rotation, record->rotation);
    CMatrix4x4 scaled;
    record->scale.Multiply(&scaled, record->rotation);
    record->centring.Multiply(&record->model, scaled);

    int32_t width = 0, height = 0;
    if (!view->GetWindowRect(nullptr, nullptr, &width, &height) || width <= 0 || height <= 0) {
      continue;
    }
    if (!FitViewport(this, view, width, height)) continue;
    FitExamineDepth(projection, *record);
    if (record->background_changed) {
      record->background_changed = false;
      ReplaceBackground(std::unique_ptr<CBackgroundImage>(
          new (std::nothrow) CBackgroundImage(record->background_colour & 0xFFFFFFu)));
    }
    SendBackground(view);
    if (view->GetCameraChangeCounter() > 0) {
      view->SetCameraChangeCounter(view->GetCameraChangeCounter() - 1);
      renderer->InvalidateAll();
    }
    renderer->SetAccumulate(false);
    renderer->Clear();
    const auto draw_eye = [&](int eye) {
      renderer->SelectEye(eye);
      if (!renderer->BeginFrame()) {
        view->force_resize = true;
        return;
      }
      content_root_->UpdateSceneTransforms(record->model);
      SendViewDrawMessage(content_root_, kMsgBeforeViewDraw, renderer);
      if (stereo_on_) content_root_->SetMainLayerVisible(true);
      if (CRenderDevice* device = renderer->GetDevice()) content_root_->Draw(*device);
      SendViewDrawMessage(content_root_, kMsgAfterViewDraw, renderer);
      renderer->EndFrame();
    };
    if (!stereo_on_) {
      draw_eye(0);
    } else {
      const CVector3 reference = projection->GetReference();
      const CVector3 side = Normalised(Cross(projection->GetDirection(), projection->GetUp()));
      const CVector3 left = reference - 0.06f * side;
      const CVector3 right = reference + 0.06f * side;
      projection->SetReference(left.x, left.y, left.z);
      draw_eye(0);
      projection->SetReference(right.x, right.y, right.z);
      draw_eye(1);
      projection->SetReference(reference.x, reference.y, reference.z);
    }
    if (view->force_resize) continue;
    renderer->Present();
    drawn = true;
  }
  return drawn;
}

// --- Adaptive quality -------------------------------------------------------------------------

void CEngine::UpdateIdleState() {
  if (nothing_moved_ && buttons_held_ == 0) {
    if (idle_) return;
    if (!idle_timing_) {
      idle_clock_.Start();
      idle_timing_ = true;
      return;
    }
    if (idle_clock_.GetElapsed() >= idle_delay_) {
      idle_timing_ = false;
      idle_ = true;
      redraw_countdown_ = 3;
    }
    return;
  }
  if (idle_timing_) {
    idle_timing_ = false;
    return;
  }
  if (!idle_) return;
  idle_ = false;
  redraw_countdown_ = 3;
  if (!hq_when_idle_) return;
  for (CRenderView* view : views_.Items<CRenderView>()) {
    CRendererWin* renderer = view->GetRenderer();
    if (!renderer) continue;
    if (quality_mode_ != 0) renderer->SetSampling(1, 1);
    renderer->SetAccumulate(false);
  }
}

// --- Input and motions ----------------------------------------------------------------------

CRenderView* CEngine::ListedView(CRenderView* view) const {
  for (CRenderView* v : views_.Items<CRenderView>())
    if (v == view) return view;
  return nullptr;
}

void CEngine::ProcessInput() {
  CEventQueue& queue = GetFrameQueue();
  for (CPostedEvent* record = queue.GetFirst(); record;) {
    CPostedEvent* next = CEventQueue::GetNext(record);
    const int16_t x = record->GetX();
    const int16_t y = record->GetY();
    const uint8_t buttons = record->GetButtons();
    switch (record->GetCode()) {
      case kPostedPointerDown: {
        RouteMotionInput(*record, 0, 0);
        last_x_ = x;
        last_y_ = y;
        for (CMouseDevice* device : mouse_devices_.Items<CMouseDevice>()) {
          device->x = x;
          device->y = y;
          device->buttons = static_cast<int16_t>(device->buttons | buttons);
        }
        // A view deleted since the press was posted is no hit.
        CRenderView* view = ListedView(record->GetView());
        CPropertyObject* node = view ? PickNode(view, x, y) : nullptr;
        if (node) {
          record->MakeObjectClick(node, node->GetName());
          OnObjectPressed(dynamic_cast<CTransformObject*>(node)
                              ? static_cast<CTransformObject*>(node)->GetNode()
                              : nullptr,
                          buttons);
        } else {
          queue.Delete(record);
        }
        break;
      }
      case kPostedPointerUp:
        RouteMotionInput(*record, 0, 0);
        for (CMouseDevice* device : mouse_devices_.Items<CMouseDevice>()) {
          device->x = x;
          device->y = y;
          device->buttons = static_cast<int16_t>(device->buttons & ~buttons);
        }
        queue.Delete(record);
        break;
      case kPostedPointerMoved: {
        const int16_t dx = static_cast<int16_t>(last_x_ - x);
        const int16_t dy = static_cast<int16_t>(last_y_ - y);
        // The controllers take the move from the last position, rightward and down positive.
        RouteMotionInput(*record, static_cast<int16_t>(-dx), static_cast<int16_t>(-dy));
        if (buttons != 0) {
          // The record keeps the view's address only: one deleted since it was posted is
          // not taken.
          last_move_view_.Set(ListedView(record->GetView()));
          if (arcball_bound_) {
            // Left and right together act as the middle button.
            const uint8_t mode = buttons == 3 ? 4 : buttons;
            if (mode == 1 || mode == 2 || mode == 4) {
              DragArcball(mode, static_cast<float>(dx), static_cast<float>(dy));
            }
          }
        }
        last_x_ = x;
        last_y_ = y;
        for (CMouseDevice* device : mouse_devices_.Items<CMouseDevice>()) {
          device->x = x;
          device->y = y;
          device->buttons = buttons;
        }
        queue.Delete(record);
        break;
      }
      case kPostedKeyPressed:
      case kPostedKeyReleased:
        RouteMotionInput(*record, 0, 0);
        break;
      default:
        break;
    }
    record = next;
  }
}

void CEngine::StepMotions() {
  const float now = GetWorldTime();
  if (restart_meter_) {
    frames_counted_ = 0;
    frames_last_second_ = 0;
    meter_start_ = now;
    restart_meter_ = false;
  } else if (now - meter_start_ >= 1000.0f) {
    frames_last_second_ = frames_counted_;
    frames_counted_ = 0;
    meter_start_ = now;
  } else {
    ++frames_counted_;
  }
  nothing_moved_ = true;
  UpdateMotions(now);
  UpdateFrameTransforms();
  if (arcball_moved_) {
    Invalidate(false);
    arcball_moved_ = false;
    if (arcball_callback_) arcball_callback_(arcball_user_);
  }
  UpdateFrameBoundNodes();
  StepWalkCollision();
  UpdateIdleState();
}

void CEngine::HoverStep(CRenderView* view) {
  int32_t x = 0, y = 0;
  hover_.Load(&x, &y);
  // The pick walks every node under the pointer's ray, and a moving camera keeps none of
  // it: it is made only when something would react to its answer.
  CPropertyObject* node =
      HoverCanReact() ? PickNode(view, static_cast<int16_t>(x), static_cast<int16_t>(y)) : nullptr;
  HoverTooltips(node);
  ShowClickableCursor(node && HasObjectClickEvent(node, 15));
}

// --- The update ------------------------------------------------------------------------------

bool EngineUpdate(CEngine* engine, bool draw, bool force_redraw, bool advance) {
  if (!engine) return false;
  CEngine& e = *engine;
  e.PollLoadTracker();
  if (advance) {
    const float now =
        e.fixed_rate_ ? e.GetWorldTime() + e.frame_time_ : e.frame_clock_.GetElapsed();
    e.frame_delta_ = now - e.GetWorldTime();
    e.SetWorldTime(now);
    for (CRenderView* view : e.views_.Items<CRenderView>()) {
      if (CRendererWin* renderer = view->GetRenderer()) {
        renderer->BroadcastClockTime(ClockMilliseconds(now));
      }
    }
  }
  if (!e.interactive_) {
    // Without interactivity nothing consumes posted input.
    if (advance) e.GetIncomingQueue().Clear();
    if (!draw && !advance) return false;
    return e.ExamineFrame();
  }
  if (advance) {
    e.PostDueTimers();
    e.PostEvent(kPostedWorldStep);
    e.GetIncomingQueue().MoveAllTo(e.GetFrameQueue());
    if (e.content_root_) e.ProcessInput();
  }
  if (advance && e.frame_callback_) e.frame_callback_(e.frame_user_);
  if (advance) {
    e.StepMotions();
    e.ProcessSoundQueues();
  } else {
    e.nothing_moved_ = true;
    e.UpdateFrameTransforms();
    e.UpdateFrameBoundNodes();
    e.UpdateIdleState();
  }
  bool drawn = false;
  if (draw) {
    drawn = e.DrawViews(force_redraw);
    for (CCameraObject* camera : e.cameras_) camera->RememberSlot();
    if (e.world_running_) {
      e.ProcessFrame();
      if (!e.stop_pending_ && e.GetFirstView() &&
          e.hover_clock_.GetElapsed() >= e.hover_interval_) {
        e.HoverStep(e.GetFirstView());
        e.hover_clock_.Start();
      }
      if (!e.hover_clock_.IsRunning()) e.hover_clock_.Start();
      if (!e.stop_pending_) e.StepTooltips();
    } else {
      e.GetFrameQueue().Clear();
    }
    if (e.stop_pending_) {
      e.stop_pending_ = false;
      e.world_running_ = false;
      if (e.sound_manager_) e.sound_manager_->StopAll();
    }
  }
  if (advance) e.capture_move_ = false;
  return drawn;
}

}  // namespace plenar
