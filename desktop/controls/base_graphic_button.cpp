/*
 * Turns mouse, keyboard and control messages into the visual states of a button, and into clicks,
 * latching within a group, repeated clicks and a drop-down menu. The mouse handlers work out a
 * next state and pass it to SetState, which decides whether to repaint and starts or stops the
 * hover timer. Grouped buttons under one parent stay consistent through a broadcast message that
 * WndProc receives. The layout, caption and glyph helpers report changes through callbacks into
 * the button, so the destructor has to unhook them.
 */
#include "desktop/controls/base_graphic_button.h"

#include <algorithm>
#include <cctype>

#include "desktop/controls/draw_utils.h"
#include "platform/forms/actions.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/reach.h"
#include "platform/window/cursors.h"
#include "platform/window/window_system.h"

namespace brindle {

namespace pf = platform::forms;
namespace win = platform::window;

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

const ClassInfo& TQmxBaseGraphicButton::StaticClass() {
  using B = TQmxBaseGraphicButton;
  // Built on the first call and kept for the life of the program, so callers may hold the
  // reference.
  static const ClassInfo& info =
      ClassBuilder<B>("TQmxBaseGraphicButton")
          .Property("HideHint", &B::HideHint, &B::HideHint)
          .Default(true)
          .Property("UseGlobalTimer", &B::UseGlobalTimer, &B::UseGlobalTimer)
          .Default(false)
          .Build();
  return info;
}

TQmxBaseGraphicButton::TQmxBaseGraphicButton(TComponent* owner)
    : TQmxBaseControl(owner),
      layout_(std::make_unique<TQmxButtonLayout>()),
      font_fx_(std::make_unique<TQmxFxCaption>()),
      glyph_(std::make_unique<TQmxGlyph>()) {
  font_fx_->OnChange = [this](TObject* sender) { FontChanged(sender); };
  glyph_->OnChange = [this](TObject* sender) { Changed(sender); };
  layout_->OnChange = [this](TObject* sender) { Changed(sender); };
  pf::TControlStyle style = ControlStyle();
  style.Exclude(pf::csSetCaption);
  // The button clicks by itself, in MouseUp or repeatedly while held: the framework's
  // click on release would be a second one.
  style.Exclude(pf::csClickEvents);
  // Capture keeps moves and the release coming after the pointer has left the button; MouseUp
  // needs them to see a release outside and drop the click.
  style.Include(pf::csCaptureMouse);
  style.Include(pf::csOpaque);
  style.Include(pf::csDoubleClicks);
  SetControlStyle(style);
  SetColor(pf::clWindow);
  SetBounds(Left(), Top(), 25, 25);
}

TQmxBaseGraphicButton::~TQmxBaseGraphicButton() {
  // The timer handlers and callbacks hold a raw this. Timers stop first, then the callbacks are
  // cleared, so nothing calls into the button while its members are being destroyed.
  StopTimer(0);
  StopTimer(1);
  layout_->OnChange = nullptr;
  font_fx_->OnChange = nullptr;
  glyph_->OnChange = nullptr;
}

void TQmxBaseGraphicButton::SetGlyph(TBitmap* bitmap) {
  // An image list and a glyph set by hand exclude each other, except during loading. Clearing
  // glyph_from_action_ marks the bitmap as the button's own, so ActionChange leaves it alone
  // unless it has no width.
  if (!IsLoading() && ImageList() != nullptr) SetImageList(nullptr);
  glyph_from_action_ = false;
  glyph_->SetBitmap(bitmap);
  Invalidate();
}

void TQmxBaseGraphicButton::SetNumGlyphs(uint8_t n) {
  if (n == glyph_->NumGlyphs()) return;
  glyph_->SetNumGlyphs(n);
  RepaintNow();
}

void TQmxBaseGraphicButton::SetEnterColor(TColor c) {
  if (c == enter_color_) return;
  enter_color_ = c;
  Changed();
}

void TQmxBaseGraphicButton::SetFlag(int which, bool v) {
  if (v == flags_[which]) return;
  flags_[which] = v;
  Changed();
}

void TQmxBaseGraphicButton::SetGroupIndex(int32_t v) {
  if (v == group_index_) return;
  group_index_ = v;
  // The broadcast goes out under the new index: if this button is latched, a latched member of
  // that group comes up, and the members take over this button's allow_all_up_.
  NotifyGroup();
}

void TQmxBaseGraphicButton::SetAllowAllUp(bool v) {
  if (v == allow_all_up_) return;
  allow_all_up_ = v;
  NotifyGroup();
}

void TQmxBaseGraphicButton::SetPressed(bool v) {
  // Without a group there is nothing to latch, so a request to press becomes a request to release.
  // The order of these guards matters, as the later ones work on the corrected value.
  if (group_index_ == 0) v = false;
  if (v == pressed_) return;
  if (pressed_ && !allow_all_up_) return;  // a latched group member stays down
  pressed_ = v;
  if (v) {
    state_ = gsDown;
    Invalidate();
    // Sent after pressed_ is set, because the receivers read it from this button. With A latched,
    // pressing B makes A release itself in WndProc, past the guard above.
    NotifyGroup();
  } else {
    state_ = gsUp;
    Invalidate();
  }
}

void TQmxBaseGraphicButton::RecomputeComboPart() {
  // Both a menu and the combo setting are needed for a separate drop-down part, so this runs after
  // either one changes.
  combo_part_ = drop_down_menu_ != nullptr && drop_down_combo_;
}

void TQmxBaseGraphicButton::SetDropDownMenu(TPopupMenu* menu) {
  if (menu == drop_down_menu_) return;
  drop_down_menu_ = menu;
  // Asks to be told when the menu is destroyed; Notification then clears the pointer.
  if (menu != nullptr) menu->FreeNotification(this);
  RecomputeComboPart();
  if (drop_down_combo_) Changed();
}

void TQmxBaseGraphicButton::SetDropDownCombo(bool v) {
  if (v == drop_down_combo_) return;
  drop_down_combo_ = v;
  // The drop-down part is added to the button, not cut out of it: a width of 25 with a part of 12
  // becomes 37, and turning the setting off gives 25 again. While loading, the width is left as it
  // stands.
  if (!IsLoading()) SetWidth(Width() + (v ? combo_width_ : -combo_width_));
  RecomputeComboPart();
  Changed();
}

void TQmxBaseGraphicButton::SetDropDownComboWidth(int32_t v) {
  // A part of the button: no wider than a control can be, never negative.
  v = platform::forms::HoldLength(v);
  if (v == combo_width_) return;
  // Needs the old combo_width_, so it comes before the assignment. Going from 12 to 15 turns a
  // width of 37 into 40.
  if (!IsLoading() && drop_down_combo_) SetWidth(Width() + v - combo_width_);
  combo_width_ = v;
  RecomputeComboPart();
  Changed();
}

void TQmxBaseGraphicButton::SetDropDownIndent(int32_t v) {
  if (v == drop_down_indent_) return;
  drop_down_indent_ = v;
  Changed();
}

void TQmxBaseGraphicButton::RepaintNow() {
  ++repaint_count_;
  // With a transparent face the background behind the button has to be drawn again too, so the
  // area is invalidated instead of painted at once.
  if (TransparentFace && !UsesParentBackground())
    Invalidate();
  else
    Repaint();
}

bool TQmxBaseGraphicButton::MdiInactive() const {
  // This looks at the owner, not the parent: a button owned by something other than a form counts
  // as not being in an MDI window.
  const auto* form = dynamic_cast<const pf::TCustomForm*>(Owner());
  if (form == nullptr) return false;
  if (form->FormStyle() != pf::fsMDIChild && form->FormStyle() != pf::fsMDIForm) return false;
  return !pf::Application().Active();
}

// Commits a state change from the mouse and menu code. The force flag lets an unchanged state
// through, which the hover handlers use to redraw a latched button.
void TQmxBaseGraphicButton::SetState(TQmxButtonState next, bool force) {
  if (MdiInactive()) {
    // In an inactive MDI application state changes are dropped, with one exception: the hot state
    // asked for after a click arrives as gsUp, so the button does not stay pushed.
    if (post_click_check_ != 1 || next != gsHot) return;
    next = gsUp;
  }
  if (next == state_ && !force) return;
  bool repaint = true;
  const auto between = [&](TQmxButtonState a, TQmxButtonState b) {
    return (state_ == a && next == b) || (state_ == b && next == a);
  };
  // Up and hot look the same unless the glyph style, the face, a third glyph or the caption's
  // enter colour tells them apart, so the repaint is saved.
  if (glyph_->Style() != 1 && !HotFaceDiffers() && NumGlyphs() <= 2 &&
      !(HotTracking && flags_[0]) && between(gsUp, gsHot))
    repaint = false;
  if (NumGlyphs() < 3 && between(gsHot, gsDown)) repaint = false;
  // Records where to go when hovering ends. A latched button that turns hot goes back to gsDown;
  // hot reached from another state, such as gsPushed, goes back to gsUp.
  prev_state_ = next == gsHot && state_ != gsDown ? gsUp : state_;
  state_ = next;
  if (repaint && Visible()) RepaintNow();
  if (HotTracking) {
    // While the button is hot and not latched, the pointer is polled every 100 ms, so the hot look
    // ends even if no leave message arrives.
    if (state_ != gsHot)
      StopTimer(0);
    else if (!pressed_)
      StartTimer(0, 100, [this](TObject* sender) { CheckMouseLeft(sender); });
  }
}

void TQmxBaseGraphicButton::StartTimer(int index, uint16_t interval, TNotifyEvent handler) {
  if (firing_ == nullptr) retired_.clear();
  // A running timer is kept together with its first handler, so repeated calls do not restart the
  // delay.
  if (timers_[index]) return;
  timers_[index] = std::make_unique<TQmxTimer>(interval, nullptr, true, UseGlobalTimer);
  TQmxTimer* timer = timers_[index].get();
  timer->OnTimer = [this, timer, handler](TObject* sender) {
    // A handler may pump messages and let another timer tick inside it. Putting the old value back
    // makes firing_ name the outer timer again once the inner handler is done.
    TQmxTimer* outer = firing_;
    firing_ = timer;
    handler(sender);
    firing_ = outer;
  };
}

void TQmxBaseGraphicButton::StopTimer(int index) {
  if (!timers_[index]) return;
  // The timer may be the one whose tick runs now: it goes after the handler returns.
  std::unique_ptr<TQmxTimer> timer = std::move(timers_[index]);
  timer->SetEnabled(false);
  if (firing_ == timer.get()) {
    // The slot is already empty, so StartTimer can fill it again within the same tick. The retired
    // timer is freed by a later StartTimer or StopTimer made when no handler runs.
    retired_.push_back(std::move(timer));
    return;
  }
  timer->OnTimer = nullptr;
  if (firing_ == nullptr) retired_.clear();
}

bool TQmxBaseGraphicButton::CursorOverButton() {
  // Asks for the current pointer position instead of using message coordinates, since the callers
  // are a timer tick and the code after a click, when the last message may be stale.
  TPoint screen{};
  pf::GetCursorPos(screen);
  const TRect client = ClientRectToScreen(ClientRect());
  const int32_t x = screen.x - client.left, y = screen.y - client.top;
  if (CustomHitTest) return PointOnButton(x, y);
  return x >= 0 && x < ClientWidth() && y >= 0 && y <= ClientHeight();
}

void TQmxBaseGraphicButton::CheckMouseLeft(TObject*) {
  // SetState can stop timer 0 from inside that timer's own tick, which is the case retired_ exists
  // for.
  if (Enabled() && !pressed_ && !CursorOverButton()) SetState(gsUp);
}

void TQmxBaseGraphicButton::DoRepeatClick() {
  // On the press the timer does not normally exist yet, so this just clicks. The first tick
  // switches from the initial delay to the repeat rate: with 400 and 100, clicks come at 0, 400,
  // 500 and 600 ms.
  if (timers_[1]) timers_[1]->SetInterval(RepeatingInterval);
  Click();
}

void TQmxBaseGraphicButton::RepeatTimerTick(TObject*) {
  // Dragging off the button changes the state, and the ticks then do nothing. The timer keeps
  // running, so the clicks resume when the pointer returns and MouseMove restores gsPushed.
  if (state_ == gsPushed) DoRepeatClick();
}

bool TQmxBaseGraphicButton::PointOnButton(int32_t x, int32_t y) {
  return x >= 0 && x <= Width() && y >= 0 && y <= Height();
}

platform::gdi::PaletteRef TQmxBaseGraphicButton::GetPalette() { return Glyph()->Palette(); }

void TQmxBaseGraphicButton::Click() {
  if (OnClick) OnClick(this);
}

void TQmxBaseGraphicButton::ActionChange(TObject* sender, bool check_defaults) {
  TQmxBaseControl::ActionChange(sender, check_defaults);
  auto* action = dynamic_cast<pf::TCustomAction*>(sender);
  if (!UsesActionImage() || action == nullptr) return;
  pf::TCustomImageList* images =
      action->ActionList() != nullptr ? action->ActionList()->Images() : nullptr;
  const int32_t index = action->ImageIndex();
  const bool offers = images != nullptr && index >= 0 && index < images->Count();
  // An image from the action is taken if the button has no glyph or the present one came from an
  // action; a glyph set by hand stays.
  if (offers && (Glyph()->Width() == 0 || glyph_from_action_)) {
    TBitmap image;
    image.SetSize(images->Width(), images->Height());
    image.Canvas()->Brush()->SetColor(pf::clFuchsia);
    image.Canvas()->FillRect(TRect{0, 0, images->Width(), images->Height()});
    images->Draw(image.Canvas(), 0, 0, index, true);
    // Goes to glyph_ directly, because SetGlyph would detach the image list and mark the bitmap as
    // set by hand.
    glyph_->SetBitmap(&image);
    glyph_from_action_ = true;
    Invalidate();
  } else if (!offers && glyph_from_action_ && !action->IsLoading()) {
    // The action no longer offers an image, so the one it gave is removed. This waits while the
    // action is loading, when its list or index may still be unset.
    TBitmap empty;
    glyph_->SetBitmap(&empty);
    glyph_from_action_ = false;
    Invalidate();
  }
}

void TQmxBaseGraphicButton::DoMouseEnter() {
  // With a custom hit test, entering the bounds does not mean entering the shape, so MouseMove
  // decides about the hot state.
  if (CustomHitTest) return;
  TQmxBaseControl::DoMouseEnter();
  if ((state_ == gsUp || (state_ == gsDown && DownTracksHover())) && HotTracking && Enabled()) {
    if (state_ == gsDown)
      SetState(gsDown, true);
    else
      SetState(gsHot);
  }
}

void TQmxBaseGraphicButton::DoMouseExit() {
  TQmxBaseControl::DoMouseExit();
  if (IsDesigning()) return;
  // Leaving returns a hot button to the state SetState remembered, gsDown for a latched one and
  // gsUp otherwise.
  if (state_ == gsHot || (state_ == gsDown && DownTracksHover())) {
    if (state_ == gsDown)
      SetState(gsDown, true);
    else
      SetState(prev_state_);
  }
}

void TQmxBaseGraphicButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x,
                                      int32_t y) {
  TQmxBaseControl::MouseDown(button, shift, x, y);
  if (CustomHitTest && !PointOnButton(x, y)) return;
  TQmxButtonState next = state_;
  if (!Enabled() || button != pf::mbLeft) return;
  // From here on, each way out commits next through this destructor, early returns included, so
  // next must hold the wanted state before a return.
  struct Finally {
    TQmxBaseGraphicButton* self;
    TQmxButtonState* next;
    ~Finally() { self->SetState(*next); }
  } finally{this, &next};
  if (drop_down_menu_ != nullptr) {
    // A press while the menu is open ends the menu state instead of opening the menu again.
    if (state_ == gsMenuOpen) {
      next = gsHot;
      return;
    }
    if (!combo_part_) {
      DropDown();
      // DropDown has changed state_ by now; committing the value read at the top would undo that.
      // No click is pending on this path, so the release that follows is ignored.
      next = state_;
      return;
    }
    const TRect c = ClientRect();
    // The drop-down part is the right end of the button. At a width of 37 with a part of 12 it
    // covers x from 25 to 36, and a press further left is a normal click.
    if (x >= c.right - combo_width_ && x < c.right && y >= c.top && y < c.bottom) {
      DropDown();
      next = state_;
      return;
    }
  }
  click_pending_ = true;
  // A latched button that merely looks hot goes back to its down look instead of gsPushed.
  if (prev_state_ == gsDown && state_ == gsHot && group_index_ != 0) {
    next = gsDown;
  } else if (!pressed_) {
    next = gsPushed;
    if (RepeatedClick) {
      DoRepeatClick();
      StartTimer(1, RepeatingDelay, [this](TObject* sender) { RepeatTimerTick(sender); });
    }
  }
}

void TQmxBaseGraphicButton::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (state_ == gsMenuOpen) return;
  TQmxBaseControl::MouseMove(shift, x, y);
  if (!Enabled()) return;
  TQmxButtonState next = state_;
  bool inside;
  if (CustomHitTest) {
    inside = PointOnButton(x, y);
    if (inside && HotTracking && (group_index_ == 0 || state_ != gsDown))
      next = gsHot;
    else if (state_ == gsHot)
      next = prev_state_;
  } else {
    inside = x >= 0 && x <= ClientWidth() && y >= 0 && y <= ClientHeight();
  }
  // While a press is held it overrides the hover choice above: inside shows the button pushed or
  // latched, outside shows it up. A grouped button in gsDown keeps that state outside.
  if (click_pending_) {
    if (inside)
      next = pressed_ ? gsDown : gsPushed;
    else if (group_index_ == 0 || state_ == gsPushed)
      next = gsUp;
  }
  SetState(next);
  // Covers a pointer that is already over the button while the state is not hot, for example after
  // a release outside and a return.
  if (inside && state_ != gsHot) {
    TQmxBaseControl::DoMouseEnter();
    if (state_ == gsUp && HotTracking) SetState(gsHot);
  }
}

void TQmxBaseGraphicButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (state_ == gsMenuOpen) return;
  TQmxBaseControl::MouseUp(button, shift, x, y);
  // A release counts if MouseDown accepted the press; one that opened the menu or missed a custom
  // shape did not set the flag.
  if (!click_pending_) return;
  click_pending_ = false;
  bool toggled = false;
  if (RepeatedClick) StopTimer(1);
  const bool inside = x >= 0 && x < ClientWidth() && y >= 0 && y <= ClientHeight();
  // The button may have been disabled while it was held, and a release must not make it look
  // enabled again.
  TQmxButtonState next = state_ == gsDisabled || state_ == gsDisabledDown ? state_ : gsUp;
  const bool disabled_state = state_ == gsDisabled || state_ == gsDisabledDown;
  if (group_index_ != 0) {
    if (inside) {
      // A latched member of a group that needs one button down stays as it is, and clicking it
      // again raises no Click.
      if (state_ == gsDown && !allow_all_up_) return;
      SetPressed(!pressed_);
      if (HotTracking)
        next = pressed_ ? state_ : gsUp;
      else
        toggled = true;
    } else if (pressed_) {
      next = gsDown;
    }
  } else if (inside && HotTracking && !disabled_state) {
    next = gsHot;
  }
  // Releasing outside cancels the click. When toggled is set, SetPressed has already chosen the
  // state, so the SetState calls below are skipped as well.
  if (!inside) {
    if (!toggled) SetState(next);
    return;
  }
  if (NumGlyphs() < 3 && glyph_->Style() != 1 && !toggled) SetState(next);
  // A repeating button has clicked on the press and on its ticks; one more here would be a click
  // too many.
  if (!RepeatedClick) Click();
  if (NumGlyphs() > 2 || ShowsHotState()) {
    // The click handler may have moved the pointer, shown a window or disabled the button, so
    // pointer and state are read again after it.
    const bool over = CursorOverButton();
    const bool now_disabled = state_ == gsDisabled || state_ == gsDisabledDown;
    if (!toggled && !now_disabled) {
      if (over) {
        // Set just around this call, so that SetState can tell the hot state after a click from
        // ordinary hovering.
        post_click_check_ = 1;
        if (next == gsUp) next = gsHot;
        SetState(next);
        post_click_check_ = 0;
      } else {
        SetState(next);
      }
    }
  }
}

void TQmxBaseGraphicButton::NotifyGroup() {
  // Group 0 means ungrouped, and without a parent there are no siblings to tell.
  if (group_index_ == 0 || Parent() == nullptr) return;
  TMessage message{CM_BUTTONPRESSED, static_cast<uint64_t>(group_index_),
                   reinterpret_cast<int64_t>(this), 0};
  Parent()->Broadcast(message);
}

bool TQmxBaseGraphicButton::DialogChar(char32_t c) {
  if (!pf::IsAccel(c, Caption()) || !Enabled() || !Visible() || Parent() == nullptr ||
      !Parent()->Enabled() || !Parent()->Showing())
    return false;
  if (drop_down_menu_ != nullptr) {
    if (state_ == gsMenuOpen)
      SetState(gsHot);
    else
      DropDown();
  } else if (group_index_ != 0) {
    // A latched button that may not come up stays down, yet the key still counts as handled and
    // the function returns true.
    if (allow_all_up_ || state_ != gsDown) {
      SetPressed(!pressed_);
      if (HotTracking) {
        if (pressed_) {
          SetState(gsDown);
          Click();
        } else {
          SetState(gsUp);
        }
      }
    }
  } else {
    Click();
  }
  return true;
}

void TQmxBaseGraphicButton::DropDown() {
  if (drop_down_menu_ == nullptr || state_ == gsMenuOpen) return;
  // The state is set before the menu shows, so a nested call returns at the guard above and
  // MouseMove and MouseUp ignore input meanwhile. OnDropDown then runs before Popup, in time to
  // fill the menu.
  SetState(gsMenuOpen);
  if (OnDropDown) OnDropDown(this);
  // The indent runs along the edge the menu opens from. For a 25 by 25 button and an indent of 3
  // the corner is at (25, 3) beside it or (3, 25) below it.
  TPoint client =
      flags_[3] ? TPoint{Width(), drop_down_indent_} : TPoint{drop_down_indent_, Height()};
  const TPoint screen = ClientToScreen(client);
  drop_down_menu_->SetPopupComponent(this);
  drop_down_menu_->Popup(screen.x, screen.y);
  // Mouse messages that arrived while the menu showed belong to it.
  win::Message pending;
  while (win::PeekMessage(&pending, 0, win::kWmMouseMove, 0x20A, win::kPmRemove)) {
  }
  if (const win::WindowId capture = win::GetCapture(); capture != 0)
    win::SendMessage(capture, win::kWmCancelMode, 0, 0);
  // The pointer may be elsewhere by now; with HotTracking, the hover timer then takes the button
  // back to gsUp.
  SetState(gsHot);
}

void TQmxBaseGraphicButton::DrawFace(TCanvas* canvas, const TRect& r) {
  canvas->SetFont(Font());
  // Comes after SetFont, which would replace the colour. SetState checks the same flag when it
  // decides whether hovering needs a repaint.
  if ((state_ == gsHot || state_ == gsDown || state_ == gsPushed || state_ == gsMenuOpen) &&
      HotTracking && flags_[0])
    canvas->Font()->SetColor(enter_color_);
  const uint16_t flags = (Enabled() ? kCaptionEnabled : 0) | kCaptionAutoSunken;
  glyph_->Draw(canvas, GetDrawCaption(), font_fx_.get(), layout_.get(), flags_[2], true, flags, 0,
               state_, r, nullptr);
}

void TQmxBaseGraphicButton::MeasureContent(TRect& r) {
  // Runs the layout without drawing. The rectangle goes in as the available space and comes out as
  // the area that glyph and caption cover together; a glyph without width is passed as no canvas.
  TQmxLayoutResult result{};
  TRect glyph_rect{0, 0, Glyph()->Width(), Glyph()->Height()};
  DrawGlyphAndText(Canvas(), GetDrawCaption(), font_fx_.get(), r,
                   Glyph()->Width() > 0 ? Glyph()->Canvas() : nullptr, &glyph_rect, nullptr,
                   pf::clNone, layout_.get(), flags_[2], true, TransparentFace, kLayoutMeasureOnly,
                   0, &result);
  r = result.union_rect;
}

void TQmxBaseGraphicButton::FontChanged(TObject* sender) {
  if (sender == Font()) SetParentFont(false);
  if (IsLoading()) return;
  Canvas()->SetFont(Font());
  // A rotated caption needs a TrueType font. The latest change wins: a new font that cannot rotate
  // resets the angle, while a new angle switches the font to Arial.
  if (font_fx_->Angle() != 0 && !IsTrueTypeCanvasFont(Canvas())) {
    if (sender == Font())
      font_fx_->SetAngle(0);
    else
      Font()->SetName("Arial");
  }
  Changed();
}

void TQmxBaseGraphicButton::ImageListChanged(TObject*) {
  if (ImageList() != nullptr && ImageList()->IsValidImage(ListIndex(), ImageIndex())) {
    TBitmap image;
    ImageList()->GetImage(ListIndex(), ImageIndex(), &image);
    glyph_->SetBitmap(&image);
  } else {
    // An index outside the list leaves an empty glyph, so no stale image stays on the button.
    TBitmap empty;
    glyph_->SetBitmap(&empty);
  }
  Invalidate();
}

void TQmxBaseGraphicButton::Loaded() {
  TQmxBaseControl::Loaded();
  RecomputeComboPart();
}

void TQmxBaseGraphicButton::Notification(TComponent* component, pf::TOperation operation) {
  TQmxBaseControl::Notification(component, operation);
  if (operation == pf::opRemove && component == drop_down_menu_) {
    drop_down_menu_ = nullptr;
    // drop_down_combo_ keeps its value, so assigning another menu brings the separate part back.
    combo_part_ = false;
  }
}

void TQmxBaseGraphicButton::Paint() {}

void TQmxBaseGraphicButton::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_BUTTONPRESSED: {
      // The cast is unchecked: whoever sends this message must put a button of this class in
      // LParam. Zero, the button itself and other groups are ignored.
      auto* sender = reinterpret_cast<TQmxBaseGraphicButton*>(m.LParam);
      if (static_cast<int32_t>(m.WParam) != group_index_ || sender == this || sender == nullptr)
        return;
      if (sender->pressed_ && pressed_) {
        // Written directly, since SetPressed would refuse to release a latched button. Copying
        // allow_all_up_ without its setter also keeps the receivers from broadcasting in turn.
        pressed_ = false;
        state_ = state_ == gsHot && ShowsHotState() ? gsHot : gsUp;
        Invalidate();
      }
      allow_all_up_ = sender->allow_all_up_;
      return;
    }
    case CM_DIALOGCHAR:
      if (DialogChar(static_cast<char32_t>(m.WParam))) m.Result = 1;
      return;
    case CM_ENABLEDCHANGED:
      // The base class goes first, so Enabled() already gives the new value. The state is then
      // rebuilt from it and pressed_, which ends any hot or pushed look.
      TQmxBaseControl::WndProc(m);
      state_ = Enabled() ? (pressed_ ? gsDown : gsUp) : (pressed_ ? gsDisabledDown : gsDisabled);
      Invalidate();
      return;
    case CM_FONTCHANGED:
      FontChanged(Font());
      if (TransparentFace)
        RepaintNow();
      else
        TQmxBaseControl::WndProc(m);
      return;
    case CM_TEXTCHANGED:
      if (TransparentFace)
        RepaintNow();
      else
        Invalidate();
      return;
    case CM_MOUSEENTER:
      if (!IsDesigning()) DoMouseEnter();
      return;
    case CM_MOUSELEAVE:
      if (!IsDesigning()) DoMouseExit();
      return;
    case pf::WM_LBUTTONDBLCLK: {
      // The second press is a press; only a pressed button takes it as a double click.
      const pf::TControlStyle style = ControlStyle();
      // The flag is taken away just for this call, so the base class handles the second press like
      // the first, and quick clicking gives a click for both presses.
      pf::TControlStyle single = style;
      single.Exclude(pf::csDoubleClicks);
      SetControlStyle(single);
      TQmxBaseControl::WndProc(m);
      SetControlStyle(style);
      if (pressed_) DblClick();
      return;
    }
    default:
      break;
  }
  TQmxBaseControl::WndProc(m);
}

}  // namespace brindle
