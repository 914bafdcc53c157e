// The plot's mouse, keyboard and hints: the object under the mouse, the selection, where
// presses, drags and releases go, the cursor, and the hint timer.
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_layout_manager.h"
#include "platform/forms/exceptions.h"

namespace brindle {

namespace {

bool IsAxis(const TgPlotObject* o) {
  return IsPlotKind(o, TgPlotKind::kXAxis) || IsPlotKind(o, TgPlotKind::kYAxis);
}

// Data views and legends cover large areas; everything else in them wins.
bool IsBackdrop(const TgPlotObject* o) {
  return IsPlotKind(o, TgPlotKind::kDataView) || IsPlotKind(o, TgPlotKind::kLegend) ||
         dynamic_cast<const TgPlotDataViewLayout*>(o) != nullptr;
}

}  // namespace

// Searches in three passes: selected objects, then the remaining ones, then data views and
// legends. Within a pass the lowest index wins. A selected label therefore beats an unselected
// channel under the same point, whatever their order. Data view layouts are skipped in all three
// passes. The result is the hit object's mouse target, which need not be the hit object itself, or
// null if nothing is hit.
TgPlotObject* TgPlotComponent::ObjectAt(const TgPlotMouseRecord& mouse) {
  TgPlotObjectManager& objects = *ObjectManager();
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < objects.Count(); ++i) {
      TgPlotObject* o = objects.Items(i);
      if (!o->Enabled() || !o->Visible()) continue;
      const bool backdrop = IsBackdrop(o);
      if (pass == 0 && (!o->UserSelected() || backdrop)) continue;
      if (pass == 1 && backdrop) continue;
      if (pass == 2 && (!backdrop || dynamic_cast<const TgPlotDataViewLayout*>(o) != nullptr)) {
        continue;
      }
      if (o->HitTest(mouse)) return o->GetMouseTarget(mouse.x, mouse.y);
    }
  }
  return nullptr;
}

// Records the press, selects what was hit and passes the press on. A pf::Exception ends the
// handling at that point and does not reach the caller, so state set before it stays set.
void TgPlotComponent::gMouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x,
                                 int32_t y) {
  try {
    shift_state_ = shift;
    ObjectManager()->SetShiftState(shift);
    button_down_ = true;
    TgPlotMouseRecord mouse;
    mouse.x = x;
    mouse.y = y;
    // Objects get both the real position and one with x and y swapped when the axes are reversed.
    const pf::TPoint oriented = XYAxesReverse() ? pf::Point(y, x) : pf::Point(x, y);
    mouse.oriented_x = oriented.x;
    mouse.oriented_y = oriented.y;
    mouse.button = button;

    try {
      if (CanFocus()) SetFocus();
    } catch (const pf::Exception&) {
      // A plot that cannot take the focus still takes the press.
    }
    HideHint();
    const pf::TPoint screen = ClientToScreen(pf::Point(x, y));
    // A right press first drops the old selection, so that afterwards only the object it hits is
    // selected.
    if (button == pf::mbRight) ObjectManager()->ClearSelection();

    mouse_down_object_ = ObjectAt(mouse);
    last_clicked_object_ = nullptr;
    TgPlotObject* hit = mouse_down_object_;
    if (hit != nullptr) {
      if (shift.Contains(pf::ssShift)) {
        // A click that selects an axis sets this flag, and gMouseMove then returns at once until
        // the button is released, so selecting axes does not drag them.
        selection_click_ = IsAxis(hit);
        hit->SetUserSelected(true);
      } else if (shift.Contains(pf::ssCtrl)) {
        if (IsAxis(hit)) {
          selection_click_ = true;
          // Ctrl toggles an axis but only ever selects other objects.
          hit->SetUserSelected(!hit->UserSelected());
        } else {
          selection_click_ = false;
          hit->SetUserSelected(true);
        }
      } else if (!IsPlotKind(hit, TgPlotKind::kToolBar)) {
        hit->SetUserSelected(true);
      }
      // A focus event may have freed the object; the plot then forgot it.
      hit = mouse_down_object_;
      if (hit != nullptr) {
        // These kinds handle a press by themselves. For the others the press is broadcast, so that
        // objects besides the one hit can respond to it.
        const bool alone = button == pf::mbRight || IsPlotKind(hit, TgPlotKind::kAnnotation) ||
                           dynamic_cast<TgPlotButton*>(hit) != nullptr ||
                           IsPlotKind(hit, TgPlotKind::kLimit);
        if (alone) {
          hit->DoMouseDown(button, shift, x, y, screen.x, screen.y, PopupMenu());
        } else {
          ObjectManager()->BroadcastMouseDown(button, shift, x, y, screen.x, screen.y, PopupMenu());
        }
      }
    } else {
      ObjectManager()->ClearSelection();
    }
    button_down_ = true;
  } catch (const pf::Exception&) {
  }
}

void TgPlotComponent::gMouseMove(pf::TShiftState shift, int32_t x, int32_t y) {
  if (IsDesigning() || selection_click_) return;
  try {
    const bool inside = x >= 0 && y >= 0 && x < Width() && y < Height();
    // HintTimerTick takes the mouse capture while a hint is up. Once the mouse is outside with no
    // button down, the capture is given back here.
    if (!inside && !button_down_ && MouseCapture()) SetMouseCapture(false);
    shift_state_ = shift;
    ObjectManager()->SetShiftState(shift);
    TgPlotMouseRecord mouse;
    mouse.x = x;
    mouse.y = y;
    const pf::TPoint oriented = XYAxesReverse() ? pf::Point(y, x) : pf::Point(x, y);
    mouse.oriented_x = oriented.x;
    mouse.oriented_y = oriented.y;
    const pf::TPoint screen = ClientToScreen(pf::Point(x, y));
    HideHint();

    TgPlotHintRecord hint;
    // During a drag, moves go to the object that was pressed, even if the mouse has left it. An
    // annotation or toolbar gets them alone; otherwise they are broadcast. Hover and hints are
    // skipped.
    if (shift.Contains(pf::ssLeft) || shift.Contains(pf::ssRight)) {
      TgPlotObject* pressed = mouse_down_object_;
      if (pressed != nullptr && (IsPlotKind(pressed, TgPlotKind::kAnnotation) ||
                                 IsPlotKind(pressed, TgPlotKind::kToolBar))) {
        pressed->DoMouseMove(hint, shift, x, y, screen.x, screen.y, double_click_);
      } else {
        ObjectManager()->BroadcastMouseMove(hint, shift, x, y, screen.x, screen.y, double_click_);
      }
      SetCursor(pf::crDefault);
      return;
    }

    // A press whose release went elsewhere ends here.
    if (mouse_down_object_ != nullptr) {
      mouse_down_object_->DoMouseUp(pf::mbLeft, shift, x, y, screen.x, screen.y, double_click_);
    }
    // This runs on each move with neither the left nor the right button held, so objects receive
    // releases that had no press before them.
    ObjectManager()->BroadcastMouseUp(pf::mbLeft, shift, x, y, screen.x, screen.y, double_click_);

    TgPlotObject* under = ObjectAt(mouse);
    if (mouse_over_object_ != nullptr && mouse_over_object_ != under) {
      mouse_over_object_->MouseLeave();
    }
    // Stays null until the calls below have finished, so an exception in one of them leaves no
    // object marked as hovered.
    mouse_over_object_ = nullptr;
    if (under == nullptr) {
      SetCursor(pf::crDefault);
      return;
    }
    SetCursor(under->GetMouseCursor(pf::Point(x, y)));
    hint.text.clear();
    under->DoMouseMove(hint, shift, x, y, screen.x, screen.y, double_click_);
    if (hints_show_ && !hint.text.empty()) {
      hint_text_ = hint.text;
      hint_top_ = hint.top;
      hint_left_ = hint.left;
      // Every move restarts the wait, so a hint appears only after the mouse has rested for
      // hints_pause_. After a loss of capture one such start is skipped.
      TimerStop();
      if (hint_suppressed_once_ || button_down_) {
        hint_suppressed_once_ = false;
      } else {
        TimerStart(0, static_cast<uint32_t>(hints_pause_));
      }
    }
    mouse_over_object_ = under;
  } catch (const pf::Exception&) {
  }
}

void TgPlotComponent::gMouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x,
                               int32_t y) {
  if (IsDesigning()) return;
  try {
    button_down_ = false;
    shift_state_ = shift;
    ObjectManager()->SetShiftState(shift);
    HideHint();
    selection_click_ = false;
    const pf::TPoint screen = ClientToScreen(pf::Point(x, y));
    if (mouse_down_object_ != nullptr) {
      mouse_down_object_->DoMouseUp(button, shift, x, y, screen.x, screen.y, double_click_);
    }
    ObjectManager()->BroadcastMouseUp(button, shift, x, y, screen.x, screen.y, double_click_);
    // The click is remembered with the object that was pressed, not the one under the release, and
    // must be copied before mouse_down_object_ is cleared below.
    last_clicked_object_ = mouse_down_object_;
    last_click_button_ = button;
    last_click_shift_ = shift;
    last_click_point_ = pf::Point(x, y);
    last_click_screen_ = screen;
    mouse_down_object_ = nullptr;
    double_click_ = false;
  } catch (const pf::Exception&) {
  }
}

bool TgPlotComponent::gMouseWheel(int32_t wheel_delta, pf::TShiftState shift,
                                  pf::TPoint mouse_pos) {
  try {
    ObjectManager()->BroadcastMouseWheel(shift, wheel_delta, mouse_pos);
  } catch (const pf::Exception&) {
  }
  // The wheel is reported as handled even when the broadcast throws.
  return true;
}

// Unlike the mouse handlers, this lets exceptions through to the caller. The key is passed by
// reference, so a change made to it during the broadcast can reach the caller.
void TgPlotComponent::gKeyDown(uint16_t& key, pf::TShiftState shift) {
  ObjectManager()->BroadcastKeyDown(key, shift);
}

void TgPlotComponent::HideHint() {
  // The same timer serves the wait before a hint and the time it stays up, so stopping it cancels
  // whichever is pending.
  TimerStop();
  if (hint_drawn_) InvalidateNow();
  hint_shown_ = false;
}

// One timer does two jobs, and hint_shown_ tells which. The first tick shows the hint, takes the
// capture and starts the wait to hide it; the second hides it and releases the capture.
void TgPlotComponent::HintTimerTick() {
  TimerStop();
  if (hint_shown_) {
    hint_shown_ = false;
    if (MouseCapture()) SetMouseCapture(false);
  } else {
    hint_shown_ = true;
    TimerStart(0, static_cast<uint32_t>(hints_hide_pause_));
    SetMouseCapture(true);
  }
  InvalidateNow();
}

void TgPlotComponent::WndProc(pf::TMessage& message) {
  if (message.Msg == pf::WM_CAPTURECHANGED) {
    capture_window_ = static_cast<pf::HWND>(message.LParam);
    // Any other window here means the plot has lost the capture, so the hint and the hovered
    // object are dropped. The message still goes on to the base class afterwards.
    if (capture_window_ != Handle()) {
      // Read before HideHint, so the repaint below depends on what was on screen when the message
      // came.
      const bool drawn = hint_drawn_;
      HideHint();
      hint_suppressed_once_ = true;
      if (drawn) InvalidateNow();
      if (mouse_over_object_ != nullptr) mouse_over_object_->MouseLeave();
      mouse_over_object_ = nullptr;
    }
  }
  TgCustomComponent::WndProc(message);
}

}  // namespace brindle
