// The base edit's layout, painting, focus and mouse.
#include "desktop/controls/application.h"
#include "desktop/controls/base_edit.h"
#include "desktop/controls/captions.h"
#include "desktop/controls/draw_utils.h"
#include "desktop/controls/theme_api.h"
#include "platform/forms/menus.h"

namespace brindle {

namespace pf = platform::forms;
namespace win = platform::window;

namespace {

// Unpacks x from the low word and y from the high word. The 16-bit casts keep the sign, which
// matters when the mouse is dragged out to the left or above: a low word of 0xFFFB is -5, not
// 65531.
TPoint PointOf(int64_t lparam) {
  return TPoint{static_cast<int16_t>(lparam & 0xFFFF),
                static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
}

}  // namespace

void TQmxBaseEdit::ThemeChanged() {
  TQmxCustomBevelPanel::ThemeChanged();
  RecreateWindow();
}

void TQmxBaseEdit::Changed(TObject* sender) { TQmxCustomBevelPanel::Changed(sender); }

void TQmxBaseEdit::RedrawThemedFrame() {
  // The themed frame is part of the text's background.
  if (Transparent())
    Invalidate();
  else if (Flat())
    RedrawText(-1);
}

// Paint calls this only with themes off, so the themed branch, which may invalidate the edit,
// isn't entered from inside a paint.
void TQmxBaseEdit::PaintFlatFrame() {
  if (!ThemesInUse())
    TQmxCustomBevelPanel::PaintFlatFrame();
  else
    RedrawThemedFrame();
}

// The themed frame stands in for the bevel only in bmWindows mode; another mode keeps its own
// bevel even with themes on.
void TQmxBaseEdit::Paint3DFrame() {
  if (!ThemesInUse() || Bevel()->Mode() != bmWindows)
    TQmxCustomBevelPanel::Paint3DFrame();
  else
    RedrawThemedFrame();
}

void TQmxBaseEdit::Loaded() {
  TQmxCustomBevelPanel::Loaded();
  // UpdateLayout returns early during loading, so layouts requested while the properties were read
  // are caught up here.
  UpdateLayout();
  // Painting happens inside WM_PAINT here, where the canvas has its context.
  if (HandleAllocated()) Invalidate();
}

void TQmxBaseEdit::AdjustClientArea() {
  if (ThemesInUse() && Bevel()->Mode() == bmWindows) {
    // Later tests overwrite earlier ones: a focused, read-only edit under the mouse goes through
    // 1, 5, 2 and 6 and ends at 6.
    int state = 1;
    if (IsFocused()) state = 5;
    if (mouse_above_) state = 2;
    if (ReadOnly()) state = 6;
    if (!Enabled()) state = 4;
    // Disabled wins over read-only, which wins over mouse above and focus.
    const ThemeApi& api = Theme();
    // The theme functions may be absent. The client area then stays the full client rectangle, and
    // the bevel inset below is still skipped.
    if (api.OpenThemeData != nullptr && api.GetThemeBackgroundContentRect != nullptr) {
      HTHEME theme = api.OpenThemeData(Handle(), u"EDIT");
      // Preset to the input, so the area stays unchanged if the call writes nothing.
      TRect content = client_area_;
      api.GetThemeBackgroundContentRect(theme, Canvas()->Handle(), 1, state, &client_area_,
                                        &content);
      if (api.CloseThemeData) api.CloseThemeData(theme);
      client_area_ = content;
    }
    return;
  }
  // An extent of 2 shrinks a 100 by 21 area to 2, 2, 98, 19; a bmWindows bevel takes nothing off.
  const int32_t e = GetFaceBevel()->Mode() == bmWindows ? 0 : GetFaceBevel()->Extent();
  client_area_ = TRect{client_area_.left + e, client_area_.top + e, client_area_.right - e,
                       client_area_.bottom - e};
}

// The client, edit and text areas from the client rectangle inwards, then the notice.
void TQmxBaseEdit::ComputeAreas() {
  // Each area starts from the finished one outside it, and the two Adjust calls change their
  // member in place, so the order can't be swapped. LayoutUpdated comes last, when the three areas
  // agree.
  client_area_ = ClientRect();
  AdjustClientArea();
  edit_area_ = client_area_;
  AdjustEditArea();
  text_area_ = edit_area_;
  // The text keeps one pixel free left and right in either case; eoNarrowHeight gives up the pixel
  // above and below.
  const int32_t inset = Options.Contains(eoNarrowHeight) ? 0 : 1;
  text_area_ = TRect{text_area_.left + 1, text_area_.top + inset, text_area_.right - 1,
                     text_area_.bottom - inset};
  LayoutUpdated();
}

void TQmxBaseEdit::UpdateLayout() {
  if (IsUpdating() || IsLoading() || IsDestroying() || ComponentState().Contains(pf::csReading))
    return;
  ComputeAreas();
}

// The layout used while focused. The buffer must exist before the background is painted, because
// TargetCanvas then picks it over the window's canvas. FocusLost frees it again.
void TQmxBaseEdit::UpdateLayoutBuffered() {
  if (!DoubleBuffered) return;
  if (!offscreen_) offscreen_ = std::make_unique<pf::TBitmap>();
  offscreen_->SetSize(Width(), Height());
  PaintTextBackground(ClientRect());
  ComputeAreas();
}

TCanvas* TQmxBaseEdit::TargetCanvas() {
  if (DoubleBuffered && offscreen_) return offscreen_->Canvas();
  return Canvas();
}

void TQmxBaseEdit::PaintTextBackground(const TRect& r) {
  TCanvas* target = TargetCanvas();
  // Tried in order: the parent's background, the theme, the face colour. If DrawBackground returns
  // false, the next one takes over.
  if (BackgroundFromParent() && DrawBackground(target, r, TPoint{0, 0}, 0)) return;
  if (ThemesInUse()) {
    DrawThemedBackground(target, ClientRect());
    return;
  }
  target->Brush()->SetStyle(pf::bsSolid);
  target->Brush()->SetColor(GetFaceColor());
  target->FillRect(r);
}

// Text may have to be measured when the edit's canvas has no handle, for instance outside a paint.
// A 1 by 1 bitmap, kept for later calls, then provides a canvas. The face font is selected on each
// call, so a font change needs no extra step.
TCanvas* TQmxBaseEdit::MeasureCanvas() {
  TCanvas* canvas = Canvas();
  if (!canvas->HandleAllocated()) {
    if (!measure_) {
      measure_ = std::make_unique<pf::TBitmap>();
      measure_->SetSize(1, 1);
    }
    canvas = measure_->Canvas();
  }
  canvas->SetFont(GetFaceFont());
  return canvas;
}

int32_t TQmxBaseEdit::TextHeightOf(const std::string& s) {
  // During an update the height comes from the font alone, without a canvas and without looking at
  // s.
  int32_t h = IsUpdating() ? FontTextHeight(GetFaceFont()) : MeasureCanvas()->TextHeight(s);
  const TQmxThreeDStyle style = font3d_->Style();
  if (style == tdSunkenShadow || style == tdRaisedShadow || style == tdShadow)
    h += font3d_->Depth(1);
  return h;
}

int32_t TQmxBaseEdit::TextWidthOf(const std::string& s) {
  if (s.empty()) return 0;
  // Starts with zero width, and measuring extends it, so its width afterwards is that of the text
  // with its effects.
  TRect r{text_area_.left, text_area_.top, text_area_.left, text_area_.bottom};
  MeasureEffectText(MeasureCanvas(), s, font3d_.get(), &r, GetFaceFont(), false, false, 0, 0);
  return r.Width();
}

void TQmxBaseEdit::UpdateCaretShape() {
  // "Qp" reaches from a capital's top to a descender's bottom, a full line's height. Clamping at 0
  // comes before the cast, since -1 would become 65535.
  caret_->SetLineHeight(static_cast<uint16_t>(std::max(TextHeightOf("Qp"), 0)));
  caret_->CreateShape();
}

void TQmxBaseEdit::PositionCaret(int32_t x, int32_t y) {
  // Under-line styles move the caret down from the top of the text. With a height of 16, csUnder
  // adds 13, and csUnderBlock with a caret 4 high adds 10.
  const int32_t qp = MeasureCanvas()->TextHeight("Qp");
  if (caret_->Style() == csUnder) y += qp - 3;
  if (caret_->Style() == csUnderBlock) y += qp - caret_->Height() - 2;
  pf::SetCaretPos(x, y);
}

void TQmxBaseEdit::Paint() {
  if (!Canvas()->HandleAllocated()) return;
  if (IsUpdating() || IsLoading() || IsDestroying() || ComponentState().Contains(pf::csReading))
    return;
  PaintBackground();
  if (!IsFocused() && Flat() && !IsDesigning() && !ThemesInUse())
    PaintFlatFrame();
  else if (ThemesInUse() && Bevel()->Mode() == bmWindows)
    DrawThemedBackground(Canvas(), ClientRect());
  else
    GetFaceBevel()->PaintBevel(Canvas(), ClientRect(), Transparent());
  UpdateCaretPos();
}

// Runs after the inherited handling of the focus message. The caret needs its line height before
// its shape, and its shape before it can be shown.
void TQmxBaseEdit::FocusGained() {
  UpdateLayoutBuffered();
  if (caret_->Style() == csDefault)
    caret_->SetLineHeight(static_cast<uint16_t>(std::max(TextHeightOf("Qp"), 0)));
  caret_->CreateShape();
  caret_->Show();
  if (RedrawOnFocusGain()) RedrawText(-1);
  if (Flat()) {
    Paint3DFrame();
    if (ThemesInUse()) RedrawText(-1);
  }
  // Cleared before the redraws below, so a selection hidden when the focus was lost is drawn
  // again.
  selection_hidden_ = false;
  if (HideSelection() || AutoSelect()) {
    // A click that gives the focus places the caret instead of selecting everything.
    if (AutoSelect() && !button_down_) SelectAll();
    if (sel_length_ > 0) RedrawText(-1);
  }
  UpdateCaretPos();
}

void TQmxBaseEdit::FocusLost() {
  if (RedrawOnFocusLoss()) RedrawText(-1);
  caret_->Hide();
  caret_->DestroyShape();
  // Without the buffer, TargetCanvas returns to the window's own canvas.
  offscreen_.reset();
}

void TQmxBaseEdit::TakeFocus() {
  if (ParentForm() != nullptr && CanFocus()) {
    SetFocus();
    return;
  }
  // Without a form the focus message comes straight to the edit.
  TMessage focus{win::kWmSetFocus, 0, 0, 0};
  WindowProc(focus);
}

void TQmxBaseEdit::PlaceCaretAtMouse() {
  const int32_t p = CharAtMouse(last_mouse_);
  // A drag starts strictly inside the selection: with start 2 and length 3, positions 3 and 4
  // qualify but 2 and 5 don't. The sum is taken in 64 bits because a stored length can be close to
  // INT32_MAX.
  if (AllowSelectionDrag && !dragging_selection_ && sel_length_ > 0 && sel_start_ < p &&
      p < static_cast<int64_t>(sel_start_) + sel_length_)
    dragging_selection_ = true;
  const int32_t before = sel_length_;
  SetCaretPos(p);
  if (sel_length_ != before) RedrawText(caret_pos_);
}

// A resting mouse sends no messages, so the timer repeats the placement at the last known point.
// It extends the selection only if there is one already.
void TQmxBaseEdit::AutoScrollTick(TObject*) {
  extending_ = sel_length_ > 0;
  PlaceCaretAtMouse();
  extending_ = false;
}

void TQmxBaseEdit::StopAutoScroll() {
  if (!auto_scroll_timer_) return;
  auto_scroll_timer_->SetEnabled(false);
  auto_scroll_timer_->OnTimer = nullptr;
  auto_scroll_timer_.reset();
}

void TQmxBaseEdit::MouseDownLeft(int64_t lparam) {
  if (!Enabled()) return;
  last_mouse_ = PointOf(lparam);
  // Set before the focus is taken, because FocusGained reads it to decide whether to select
  // everything.
  button_down_ = true;
  if (!IsFocused()) TakeFocus();
  PlaceCaretAtMouse();
  if (!auto_scroll_timer_)
    auto_scroll_timer_ = std::make_unique<TQmxTimer>(
        200, [this](TObject* sender) { AutoScrollTick(sender); }, true, UseGlobalTimer);
}

void TQmxBaseEdit::MouseMoved(uint64_t keys, int64_t lparam) {
  if (!Enabled()) return;
  last_mouse_ = PointOf(lparam);
  // An exact comparison: with Shift, Ctrl or another button held as well, the move just updates
  // last_mouse_, which the timer reads.
  if (keys != win::kMkLButton) return;
  extending_ = selection_enabled_;
  const int32_t before = caret_pos_;
  SetCaretPos(CharAtMouse(last_mouse_));
  extending_ = false;
  if (caret_pos_ != before) RedrawText(caret_pos_);
}

// Ends a press and, if a selection was being dragged, moves its text to the caret. A drop on the
// selection itself, both ends included, moves nothing and just collapses it.
void TQmxBaseEdit::MouseUpLeft() {
  StopAutoScroll();
  button_down_ = false;
  if (!dragging_selection_) return;
  dragging_selection_ = false;
  int32_t t = caret_pos_;
  const int32_t s = sel_start_, l = std::max(sel_length_, 0);
  if (s <= t && t <= static_cast<int64_t>(s) + l) {
    sel_length_ = 0;
    sel_start_ = caret_pos_;
    RedrawText(-1);
    return;
  }
  const std::string moved = GetSelText();
  const int32_t moved_length = SelTextLength(INT32_MAX);
  ReplaceSelectionChars({});
  // Removing the text shifts what lies behind it. Dragging "bc" in "abcdef" to 6 leaves "adef" and
  // a target of 4, which gives "adebcf".
  if (t > s) t -= moved_length;
  // Steps back in front of CR, so the moved text can't split a CR LF pair.
  if (CharAt(t) == U'\n') --t;
  SetCaretPos(t);
  ReplaceSelection(moved);
  RedrawText(t);
  // The insertion moved the caret, so it is put back in front of the moved text.
  SetCaretPos(t);
}

void TQmxBaseEdit::ContextMenu(int64_t lparam) {
  const TPoint screen = ClientToScreen(PointOf(lparam));
  bool handled = false;
  // The handler is asked even if eoSuppressDefaultMenu is set, so a program can show its own menu
  // in place of the default one.
  if (OnContextPopup) OnContextPopup(this, screen, handled);
  if (handled || Options.Contains(eoSuppressDefaultMenu)) return;
  pf::TPopupMenu menu(nullptr);
  for (const MenuItem& entry : DefaultMenuItems()) {
    auto* item = new pf::TMenuItem(&menu);
    item->SetCaption(entry.caption);
    item->SetEnabled(entry.enabled);
    // Copied into the handler, because the list of entries is gone once the loop ends, while a
    // click comes later.
    const std::string caption = entry.caption;
    item->OnClick = [this, caption](TObject*) { RunMenuItem(caption); };
    menu.Items()->Add(item);
  }
  menu.SetPopupComponent(this);
  menu.Popup(screen.x, screen.y);
  // The menu is a local, so pending messages are run while it and its items still exist and a
  // queued click can reach its handler.
  pf::Application().ProcessMessages();
}

void TQmxBaseEdit::DoubleClicked() {
  if (!Enabled() || !selection_enabled_) return;
  BeginUpdate();
  SelectWordAtCaret();
  EndUpdate(true);
  RedrawText(caret_pos_);
}

void TQmxBaseEdit::WndProc(TMessage& m) {
  // A graphic child (the spin button, a custom button) has the mouse for its whole press:
  // the framework hands the messages over, and the caret and selection stay as they are.
  if (MouseMessageTarget(m) != nullptr) {
    TQmxCustomBevelPanel::WndProc(m);
    return;
  }
  // Edit and clipboard messages get the first chance; one handled there reaches neither the switch
  // nor the inherited procedure.
  if (EditMessage(m)) return;
  switch (m.Msg) {
    case win::kWmSetFocus:
      TQmxCustomBevelPanel::WndProc(m);
      FocusGained();
      return;
    case win::kWmKillFocus:
      // Has to happen before the focus is gone, so the redraw already leaves out the selection.
      if (HideSelection() && sel_length_ > 0) {
        selection_hidden_ = true;
        RedrawText(-1);
      }
      TQmxCustomBevelPanel::WndProc(m);
      FocusLost();
      return;
    case pf::WM_RBUTTONUP:
      // The framework's right-button handling (OnMouseUp, the PopupMenu) runs only when a
      // PopupMenu is set.
      if (PopupMenu() != nullptr || !Enabled()) break;
      ContextMenu(m.LParam);
      return;
    // Claims the background as erased without drawing it. Painting fills it anyway, and erasing
    // first would flicker.
    case win::kWmEraseBkgnd:
      m.Result = 1;
      return;
    case win::kWmSize:
      TQmxCustomBevelPanel::WndProc(m);
      if (IsFocused())
        UpdateLayoutBuffered();
      else
        UpdateLayout();
      return;
    case win::kWmLButtonDown:
      TQmxCustomBevelPanel::WndProc(m);
      MouseDownLeft(m.LParam);
      return;
    case win::kWmMouseMove:
      TQmxCustomBevelPanel::WndProc(m);
      MouseMoved(m.WParam, m.LParam);
      return;
    case win::kWmLButtonUp:
      TQmxCustomBevelPanel::WndProc(m);
      MouseUpLeft();
      return;
    // Arrives in place of the second button-down, so the caret set by the first click decides
    // which word is selected.
    case WM_LBUTTONDBLCLK:
      TQmxCustomBevelPanel::WndProc(m);
      DoubleClicked();
      return;
    case WM_GETDLGCODE:
      TQmxCustomBevelPanel::WndProc(m);
      // Added to the inherited flags, so arrows and characters come to the edit instead of serving
      // dialog navigation. Tab isn't claimed and still moves the focus.
      m.Result |= DLGC_WANTCHARS | DLGC_WANTARROWS;
      return;
    case CM_ENABLEDCHANGED:
      TQmxCustomBevelPanel::WndProc(m);
      RedrawText(-1);
      return;
    case CM_FONTCHANGED:
      TQmxCustomBevelPanel::WndProc(m);
      // The caret's height follows the font, so its shape is rebuilt once there is a window to
      // hold it.
      if (HandleAllocated()) UpdateCaretShape();
      return;
    case CM_MOUSEENTER:
      TQmxCustomBevelPanel::WndProc(m);
      if (!IsDesigning()) {
        if (FocusOnMouseAbove() && Enabled()) {
          TakeFocus();
        } else if (ThemesInUse() && Flat()) {
          Invalidate();
        }
      }
      return;
    case CM_MOUSELEAVE:
      TQmxCustomBevelPanel::WndProc(m);
      if (!IsDesigning() && ThemesInUse() && Flat()) RedrawText(-1);
      return;
    default:
      break;
  }
  TQmxCustomBevelPanel::WndProc(m);
}

}  // namespace brindle
