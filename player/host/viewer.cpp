/*
 * Routes mouse input either to the engine as posted events or, once built-in navigation is on,
 * into the view state, and carries out the steps of the frame loop. ViewerDispatchAction takes one
 * request a call, and ViewerRenderFrame then updates the cursor, serves a snapshot and passes on
 * links. A snapshot spans both: the dispatch step activates it and puts the renderer in mode 1,
 * and the render step copies the frame and restores the saved mode. The three mouse handlers share
 * the last position, the held-button mask and the pressed object, so each updates them for the
 * next.
 */
#include "player/host/viewer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/window/window_system.h"
#include "player/behaviour/event.h"
#include "player/engine/content_root.h"
#include "player/engine/render_view.h"
#include "player/engine/viewer_lock.h"
#include "player/host/request_store.h"
#include "player/render/image_set.h"
#include "player/render/render_device_soft.h"
#include "player/render/renderer.h"
#include "player/scene/projection.h"
#include "player/scene/property_object.h"

namespace plenar {

CViewer::CViewer(std::unique_ptr<CCursorSet> cursors) : cursors_(std::move(cursors)) {}

CViewer::~CViewer() {
  // The engine calls back into the player while it goes.
  engine_.reset();
  cursors_.reset();
}

// The distances are old position minus new, so a move left or up is positive: from x = 10 to x = 9
// gives dx = 1. They have to be taken before the stored position is overwritten.
void CViewer::StoreMove(int32_t x, int32_t y, int32_t* dx, int32_t* dy) {
  if (engine_) engine_->SetLastMousePosition(x, y);
  *dx = last_x_ - x;
  *dy = last_y_ - y;
  last_x_ = x;
  last_y_ = y;
}

// Gives null without an engine or a view, so callers can pass the result straight to IsClickable,
// which accepts null.
CPropertyObject* CViewer::Pick(int32_t x, int32_t y) {
  CRenderView* view = GetView();
  if (!engine_ || !view) return nullptr;
  return engine_->PickNode(view, static_cast<int16_t>(x), static_cast<int16_t>(y));
}

// The mesh flag is tested first because the static_cast below is valid only for a mesh object.
bool CViewer::IsClickable(CPropertyObject* object) {
  if (!object || !engine_ || !object->HasFlags(kObjectMesh)) return false;
  const auto* mesh = static_cast<CMeshObject*>(object);
  return mesh->GetInteractivityFeedback() && engine_->HasObjectClickEvent(object, 15);
}

void CViewer::OnMouseMove(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) {
  // The position is stored even when there is no engine, so a later move is measured from here and
  // not from an older point.
  int32_t dx = 0, dy = 0;
  StoreMove(x, y, &dx, &dy);
  if (!engine_) return;
  if (!built_in_navigation_) {
    mouse_moved_ = 1;
    engine_->HoverPosition().Store(static_cast<int16_t>(x), static_cast<int16_t>(y));
    if (IsMouseCaptured()) {
      // ToCaptureOffset changes its arguments in place, so it works on copies; RecenterCursor
      // still needs the original position.
      int32_t ox = x, oy = y;
      ToCaptureOffset(&ox, &oy);
      engine_->PostMouseMove(GetView(), static_cast<int16_t>(ox), static_cast<int16_t>(oy), 0);
      RecenterCursor(x, y);
    } else {
      engine_->PostMouseMove(GetView(), static_cast<int16_t>(x), static_cast<int16_t>(y), buttons);
    }
    return;
  }
  // While a link is set, the navigation argument is ignored and the link cursor is applied once,
  // on the first move after mouse_moved_ was cleared.
  if (view_state_.StringOrNull(kViewLinkUrl)) {
    if (!mouse_moved_) {
      navigation_.current = kNavigateLink;
      ApplyNavigationCursor();
    }
  } else if (SetNavigation(navigation) || !mouse_moved_) {
    // SetNavigation comes first in the condition, so the kind is updated on every such move, even
    // when the cursor would be applied anyway.
    ApplyNavigationCursor();
  }
  // Set only now because both branches above test the old value to recognise the first move.
  mouse_moved_ = 1;
  // The mask must equal the left button exactly: a move with left and middle held together drags
  // nothing.
  if (buttons != kButtonLeft || !engine_->GetContentRoot()) return;
  CRenderView* first = engine_->GetFirstView();
  // Panning and zooming need a projection on the first view; turning does not.
  const bool projected = first && first->GetProjection();
  switch (navigation_.current) {
    case kNavigateRotateXY:
    case kNavigateRotateZ: {
      const Spin spin =
          navigation_.current == kNavigateRotateXY ? RotateXYSpin(dx, dy) : RotateZSpin(dx, dy);
      // Without movement there is no new direction, so the previous axis stays while the speed
      // still follows the drag.
      if (dx != 0 || dy != 0) view_state_.axis = {spin.axis[0], spin.axis[1], spin.axis[2]};
      view_state_.spin_speed = spin.speed;
      break;
    }
    case kNavigateMove:
      // Elements (0, 3) and (1, 3) are the x and y offsets of the matrix; each move adds to what
      // earlier moves left there.
      if (projected) {
        *view_state_.centring.ElementAt(0, 3) += PanStepX(dx);
        *view_state_.centring.ElementAt(1, 3) += PanStepY(dy);
      }
      break;
    case kNavigateZoom:
      if (projected) view_state_.zoom = ZoomStep(view_state_.zoom, dy);
      break;
    default:
      break;
  }
}

void CViewer::OnMouseDown(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) {
  if (built_in_navigation_) {
    // A link takes precedence over navigation: the press opens it and leaves the navigation kind
    // and the spin as they were.
    if (const char* link = view_state_.StringOrNull(kViewLinkUrl)) {
      const char* target = view_state_.StringOrNull(kViewLinkTarget);
      ShowDocument(link, target ? target : "_self");
      return;
    }
    if (SetNavigation(navigation)) ApplyNavigationCursor();
    // Pressing in a turning mode halts the spin that the last drag left; later moves set a new
    // speed.
    if (navigation_.current == kNavigateRotateXY || navigation_.current == kNavigateRotateZ)
      view_state_.spin_speed = 0.0f;
    return;
  }
  if (!engine_) return;
  // Only buttons not yet held count as new. With left held, a mask of left and middle yields the
  // middle button alone, and a repeat of left ends here.
  const uint8_t added = NewButtons(buttons_, buttons);
  if (added == 0) return;
  last_x_ = x;
  last_y_ = y;
  if (buttons == kButtonLeft) left_down_ = 1;
  CPropertyObject* pressed = Pick(x, y);
  // The press is remembered only for a clickable object; null makes ViewerRenderFrame show plain
  // hover feedback instead of the pressed cursor.
  hover_node_.Set(IsClickable(pressed) ? pressed : nullptr);
  SetStandardCursor(hover_node_.Get() ? kCursorPressed : kCursorArrow);
  // One event goes out for each new button, and each carries the whole mask as well.
  for (uint8_t button : ButtonsInPostOrder(added)) {
    engine_->PostMouseDown(GetView(), static_cast<int16_t>(x), static_cast<int16_t>(y), button,
                           buttons);
  }
  // Bits are added and never dropped here; a button leaves the mask only in OnMouseUp.
  buttons_ |= buttons;
}

// The held argument is the mask of buttons still down, so the released ones are those in buttons_
// that it lacks.
void CViewer::OnMouseUp(int32_t x, int32_t y, uint8_t held) {
  if (built_in_navigation_) {
    if (!view_state_.StringOrNull(kViewLinkUrl)) {
      // The kind chosen for this drag ends with it, and the fallback kind takes over again.
      navigation_.current = navigation_.fallback;
      ApplyNavigationCursor();
    }
    return;
  }
  if (!engine_) return;
  const uint8_t released = ReleasedButtons(buttons_, held);
  if (released == 0) return;
  last_x_ = x;
  last_y_ = y;
  left_down_ = 0;
  CPropertyObject* picked = Pick(x, y);
  // Any release ends the press, wherever the mouse is now; the cursor then depends only on the
  // object under it.
  hover_node_.Reset();
  SetStandardCursor(IsClickable(picked) ? kCursorLink : kCursorArrow);
  for (uint8_t button : ButtonsInPostOrder(released)) {
    engine_->PostMouseUp(GetView(), static_cast<int16_t>(x), static_cast<int16_t>(y), button,
                         button);
  }
  // Masking can only remove bits, so a button in held whose press was never seen here does not
  // become held.
  buttons_ &= held;
}

void CViewer::TriggerEvent(const char* name) {
  if (engine_) engine_->PostStringEvent(name, nullptr);
}

void CViewer::TriggerAction(const char* name, const char* argument) {
  if (engine_) engine_->PostStringEvent(name, argument);
}

int32_t CViewer::GetActionStatus(const char* name) {
  if (!engine_ || !name) return -1;
  CEvent* event = engine_->FindEvent(name);
  if (!event) return -1;
  return event->IsActive() ? 1 : 0;
}

bool CViewer::AddImageCursor(CImageSet* image_set, int32_t id) {
  return cursors_ && cursors_->AddImageCursor(image_set, id);
}

CJavaClassEntry* CViewer::FindJavaClass(const char* name) {
  return engine_ ? engine_->FindJavaClass(name) : nullptr;
}

bool CViewer::SetPendingSnapshot(std::unique_ptr<CSnapshotRequest> request) {
  return snapshots_.SetPending(std::move(request));
}

void CViewer::StartBuiltInNavigation() {
  // A second call changes nothing, so a navigation kind chosen since the first is kept.
  if (built_in_navigation_) return;
  // The engine gets the address of view_state_ and not a copy, so later drags reach it directly.
  // The destructor deletes the engine first, while this member still exists.
  if (engine_) engine_->SetExamineRecord(&view_state_);
  ShowContextMenu();
  navigation_.fallback = navigation_.current = kNavigateRotateXY;
  built_in_navigation_ = 1;
  view_state_.wanted_material_flag = IsBilinearEnabled() ? 1 : 0;
  ApplyNavigationCursor();
  ResetTickCount();
}

// Only a request is posted here; the host hears of the outcome when ViewerDispatchAction takes it
// and looks at the load result.
void CViewer::OnLoadComplete() { PostRequest(kRequestTimeOn); }

int32_t CViewer::GetLoadResult() {
  const CContentRoot* root = engine_ ? engine_->GetContentRoot() : nullptr;
  return root ? root->GetLoadStatus() : 0;
}

void CViewer::OnImageSet(CImageSet* image_set) {
  if (image_set) AddImageCursor(image_set, image_set->GetId());
}

void CViewer::OnSceneReset() { PostStartRequest(); }

void CViewer::SetMousePointer(CImageSet* image_set) {
  SetCustomCursor(image_set ? image_set->GetId() : 0);
}

// Takes one request a call, so several posted ones need several calls. A pending snapshot is
// started only when there is no request to carry out.
bool CViewer::ViewerDispatchAction() {
  switch (TakeRequest()) {
    case kRequestNone: {
      CRenderView* view = GetView();
      if (!view || !snapshots_.HasPending()) break;
      CRendererWin* renderer = view->GetRenderer();
      if (!renderer || !engine_) break;
      CViewerLockScope lock(engine_.get());
      // If activation fails, the renderer has not been touched yet and nothing needs restoring.
      if (!snapshots_.Activate()) break;
      // The snapshot's frame is drawn by the software device, whose frame can be copied.
      saved_renderer_mode_ = renderer->GetModeFlags();
      renderer->SetModeFlags(1);
      renderer->Attach(renderer->GetAttachedWidth(), renderer->GetAttachedHeight());
      // A snapshot shows the whole view, also where the page shows only part of it: that
      // frame draws the whole view, unless it is larger than a snapshot may be (then the
      // snapshot is of what is seen).
      int32_t width = 0, height = 0;
      // The product is formed in 64 bits, where two large 32-bit sides cannot overflow. 2048 x
      // 2048 is exactly the limit and passes; 4096 x 1025 exceeds it and leaves draw_whole false.
      view->draw_whole = view->GetWindowRect(nullptr, nullptr, &width, &height) &&
                         int64_t{width} * height <= kMostSnapshotPixels;
      view->force_resize = true;
      break;
    }
    case kRequestStart: {
      if (!engine_) break;
      // Changed textures turn the start into a reload request, and neither running_ nor the
      // first-start flag is set.
      if (engine_->AreTexturesChanged()) {
        RequestReload();
        break;
      }
      running_ = 1;
      if (built_in_navigation_) {
        hover_feedback_ = 0;
      } else {
        hover_feedback_ = 1;
        // The class name is copied under the lock because StartJava runs after the lock is
        // released. The separate flag keeps a null class apart from an empty name.
        std::string name;
        bool has_start_class = false;
        {
          CViewerLockScope lock(engine_.get());
          engine_->StartStop(/*start=*/true, /*release_sound_manager=*/false);
          const char* start_class = engine_->GetJavaStartClass();
          has_start_class = start_class != nullptr;
          if (start_class) name = start_class;
        }
        if (has_start_class) {
          // Turns a class path such as a\b into a/b.
          std::replace(name.begin(), name.end(), '\\', '/');
          StartJava(name.c_str());
        }
      }
      if (!first_start_done_) {
        // A scene whose object did not load is not announced; the load's failure is.
        if (LoadStatusIsUsable(GetLoadResult())) NotifySceneLoaded();
        // Set even when the load was unusable, so a later start does not announce the scene
        // either.
        first_start_done_ = 1;
      }
      break;
    }
    case kRequestStop:
      // In built-in navigation the start request did not start the engine's run, so a stop has
      // nothing to undo.
      if (built_in_navigation_ || !engine_) break;
      {
        CViewerLockScope lock(engine_.get());
        engine_->StartStop(/*start=*/false, /*release_sound_manager=*/false);
      }
      SetStandardCursor(kCursorArrow);
      StopJava(false);
      java_started_ = 0;
      break;
    case kRequestQuit:
      running_ = 0;
      return false;
    case kRequestTimeOn:
      // The result is read when the request is carried out, not when it was posted.
      if (LoadStatusIsUsable(GetLoadResult())) {
        NotifyLoadFinished();
      } else {
        NotifyLoadFailed();
      }
      break;
    default:
      break;
  }
  return true;
}

void CViewer::AdvanceSpin(float elapsed) {
  view_state_.pending_angle += elapsed * view_state_.spin_speed;
}

void CViewer::ViewerUpdateFrame() {
  // Only updates that report success are counted, so the count can lag behind the number of calls.
  if (engine_ && EngineUpdate(engine_.get(), time_enabled_ != 0, false, true)) ++frame_count_;
}

void CViewer::ViewerRenderFrame() {
  if (!engine_) return;
  // Hover feedback needs a mouse move and a start outside built-in navigation, which sets
  // hover_feedback_ to 1.
  if (mouse_moved_ && hover_feedback_) {
    CPropertyObject* picked = nullptr;
    bool clickable = false;
    {
      CViewerLockScope lock(engine_.get());
      // The picked object is examined only under the lock; afterwards its pointer is merely
      // compared.
      picked = Pick(last_x_, last_y_);
      clickable = IsClickable(picked);
    }
    // Without a pressed object the cursor shows whether the mouse is over something clickable.
    // With one, it shows pressed only while the mouse is still over that same object; dragged off
    // it, the arrow returns.
    int kind = kCursorArrow;
    const CPropertyObject* hover = hover_node_.Get();
    if (!hover)
      kind = clickable ? kCursorLink : kCursorArrow;
    else if (picked == hover)
      kind = kCursorPressed;
    SetStandardCursor(kind);
  }
  if (std::unique_ptr<CSnapshotRequest> request = snapshots_.TakeActive()) {
    if (CRenderView* view = GetView()) {
      // Declared outside the lock's scope so that the request can run on the copy after the lock
      // is released.
      std::optional<CFrameImage> frame;
      {
        // The window thread resizes the view under this lock: the frame is copied with
        // the size it was drawn at.
        CViewerLockScope lock(engine_.get());
        CRendererWin* renderer = view->GetRenderer();
        // The cast gives null while the view has another device, which sends the request back to
        // wait like an empty frame does.
        const auto* device =
            renderer ? dynamic_cast<const CRenderDeviceSoft*>(renderer->GetDevice()) : nullptr;
        const CRasterTarget* target = device ? device->GetCurrentTarget() : nullptr;
        if (target && target->GetPixels()) {
          frame.emplace(target->GetPixels(), target->GetPitch(), target->GetWidth(),
                        target->GetHeight());
        }
        if (frame && !frame->IsEmpty()) {
          // The old mode returns only once a frame has been copied. Until then the renderer stays
          // in mode 1, since the request put back below still needs it.
          renderer->SetModeFlags(saved_renderer_mode_);
          renderer->Attach(renderer->GetAttachedWidth(), renderer->GetAttachedHeight());
          view->draw_whole = false;
          view->force_resize = true;
        }
      }
      // The software device has not drawn since the request was activated (a busy
      // machine can take the request before the first such frame): the next frame serves
      // it, rather than the control's promise going unanswered.
      if (frame && !frame->IsEmpty()) {
        request->Run(*frame);
      } else {
        snapshots_.PutBackActive(std::move(request));
      }
    }
  }
  // One link goes out per frame, and a document link comes first; an object link then stays with
  // the engine for a later frame. Here a missing target is passed on as null, not replaced by
  // "_self".
  if (std::optional<std::string> url = engine_->TakePendingUrl()) {
    std::optional<std::string> target = engine_->TakePendingUrlTarget();
    ShowDocument(url->c_str(), target ? target->c_str() : nullptr);
  } else if (std::optional<std::string> object = engine_->TakePendingObjectUrl()) {
    OpenObjectUrl(object->c_str());
  }
}

// The scale is the projection's horizontal extent times zoom over reference zoom, the same on all
// three axes: zoom 3 with reference 2 gives 1.5 times the extent. The negated comparison also
// turns away a reference that is not a number.
void CViewer::ApplyZoom() {
  CRenderView* view = GetView();
  CProjection* projection = view ? view->GetProjection() : nullptr;
  // A reference distance of 0 (never set) would scale by infinity.
  if (!projection || !(view_state_.reference_zoom > 1e-30f)) return;
  const float k = projection->GetHorizontalExtent() * view_state_.zoom / view_state_.reference_zoom;
  view_state_.scale.SetScale({k, k, k});
}

// Restores the starting view held in the view state itself, whereas the state's own ResetState
// puts back its fixed defaults. Start zoom 2 becomes zoom 1.5, and the pan is cleared.
void CViewer::ResetView() {
  view_state_.rotation = view_state_.start_rotation;
  view_state_.centring.SetIdentity();
  view_state_.zoom = view_state_.start_zoom * 0.75f;
  const CVector3& a = view_state_.start_axis;
  const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  // The axis is scaled to length 1: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A zero axis
  // stays zero, which avoids dividing by 0.
  view_state_.axis = length > 0.0f ? CVector3{a.x / length, a.y / length, a.z / length}
                                   : CVector3{0.0f, 0.0f, 0.0f};
  view_state_.spin_speed = view_state_.start_speed;
}

bool CViewer::SetNavigation(int32_t kind) { return navigation_.SetNavigation(kind); }

void CViewer::ApplyNavigationCursor() { SetStandardCursor(NavigationCursor(navigation_.current)); }

}  // namespace plenar
