/*
 * Implements a windowed control that paints its own background and frame and can follow its
 * parent's background, a theme or a face controller. Window messages enter through WndProc, which
 * updates the hover, background and move state and leads on to the paint methods. Appearance is
 * read through the GetFace methods, which ask the face controller when one is set and otherwise
 * fall back on the control's own settings or null. An erase message comes before Paint and leaves
 * a flag that tells PaintBackground whether the parent's theme is already drawn.
 */
#include "desktop/controls/custom_control.h"

#include "desktop/controls/application.h"
#include "desktop/controls/theme_api.h"
#include "platform/forms/class_builder.h"

namespace brindle {

namespace pf = platform::forms;
namespace gdi = platform::gdi;
namespace win = platform::window;
using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

const ClassInfo& TQmxCustomControl::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxCustomControl>("TQmxCustomControl").Build();
  return info;
}

// The list's changes reach the same handler that SetList and SetIndex call with null, so the
// sender tells the cases apart.
TQmxImageListRef::TQmxImageListRef(pf::TComponent* owner, TNotifyEvent changed)
    : owner_(owner), changed_(std::move(changed)) {
  link_.OnChange = [this](TObject* sender) { changed_(sender); };
}

TQmxImageListRef::~TQmxImageListRef() { Unlink(); }

void TQmxImageListRef::Unlink() {
  // A list clears its links' sender as its destruction begins: the free notification
  // that follows must not call into what is left of it.
  if (TQmxBaseController* sender = link_.Sender()) sender->UnregisterChanges(&link_);
}

// Unlinking first keeps the link registered at most once, even when the same list is set again.
// The handler runs for a null list too, so that the control repaints without its images.
void TQmxImageListRef::SetList(TQmxCustomImageList* list) {
  Unlink();
  list_ = list;
  if (list != nullptr) {
    list->RegisterChanges(&link_);
    list->FreeNotification(owner_);
  }
  changed_(nullptr);
}

// The value is kept even without a list. The index which is not checked and must be 0 or 1.
void TQmxImageListRef::SetIndex(int which, int32_t v) {
  if (v < 0 || v == indexes_[which]) return;
  indexes_[which] = v;
  if (list_ != nullptr) changed_(nullptr);
}

bool AppThemed() {
  const ThemeApi& api = Theme();
  return ThemeLibraryLoaded() && api.IsAppThemed != nullptr && api.IsAppThemed() != 0;
}

TQmxCustomControl::TQmxCustomControl(TComponent* owner)
    : TCustomControl(owner),
      back_fx_(std::make_unique<TQmxBitmapEffectObject>()),
      images_(this, [this](TObject* sender) { ImageListChanged(sender); }) {
  SetBounds(Left(), Top(), 100, 40);
  back_fx_->OnChange = [this](TObject* sender) { Changed(sender); };
}

// The face controller is released while the control is still whole. The effect object's handler is
// cleared so that its destruction cannot call Changed on a control that is partly gone.
TQmxCustomControl::~TQmxCustomControl() {
  SetFaceController(nullptr);
  back_fx_->OnChange = nullptr;
}

void TQmxCustomControl::SetFaceController(TQmxFaceController* controller) {
  if (controller == face_controller_) return;
  if (face_controller_ != nullptr) {
    face_controller_->UnregisterEdit(this);
    face_controller_->RemoveFreeNotification(this);
  }
  face_controller_ = controller;
  if (controller != nullptr) {
    controller->FreeNotification(this);
    controller->RegisterEdit(this);
  }
  if (!IsLoading() && !ComponentState().Contains(pf::csReading) && !IsDestroying()) Invalidate();
}

void TQmxCustomControl::SetCtlXP(bool v) {
  if (v == ctl_xp_) return;
  ctl_xp_ = v;
  ThemeChanged();
}

// Descendants hear of the change through FlatChanged before the frame is drawn. Turning flat on
// under focus or the mouse draws nothing yet, as PaintFlatFrame returns early; DoExit or
// DoMouseExit draws it later.
void TQmxCustomControl::SetFlat(bool v) {
  if (v == flat_) return;
  flat_ = v;
  FlatChanged();
  if (flat_)
    PaintFlatFrame();
  else
    Paint3DFrame();
}

void TQmxCustomControl::SetTransparent(bool v) {
  if (v == transparent_) return;
  transparent_ = v;
  Perform(CM_QMXTRANSPARENTCHANGED, 0, 0);
}

// The count does not go below zero. After two BeginUpdate calls the first EndUpdate(true) leaves 1
// and requests nothing; the second reaches 0 and calls Changed. A true from an inner call is lost
// when the outer one passes false.
void TQmxCustomControl::EndUpdate(bool repaint) {
  if (update_count_ > 0) --update_count_;
  if (update_count_ == 0 && repaint) Changed();
}

// ThemeSupported is false in this class, so no themed frame is drawn until a descendant overrides
// it, whatever the other three tests say.
bool TQmxCustomControl::ThemesInUse() {
  return ThemeSupported() && QmxApplication().UseThemes() && AppThemed() && GetFaceThemed();
}

// A child of this class answers the broadcast by running ThemeChanged itself, so the change
// travels on to its own children.
void TQmxCustomControl::ThemeChanged() {
  Invalidate();
  TMessage message{CM_QMXTHEMECHANGED, 0, 0, 0};
  Broadcast(message);
}

bool TQmxCustomControl::UsesParentThemeBackground() {
  return GetFaceTransparent() && QmxApplication().UseThemes() && ctl_xp_ && !HasBackBitmap();
}

bool TQmxCustomControl::IsFocused() { return Focused(); }

pf::TFont* TQmxCustomControl::GetFaceFont() {
  if (face_controller_ != nullptr)
    if (pf::TFont* font = face_controller_->GetStateFont(this)) return font;
  return Font();
}
TQmx3DCaption* TQmxCustomControl::GetFace3DCaption() {
  return face_controller_ != nullptr ? face_controller_->GetState3DCaption(this) : nullptr;
}
bool TQmxCustomControl::GetFaceTransparent() {
  return face_controller_ != nullptr ? face_controller_->GetStateTransparent(this) : transparent_;
}
bool TQmxCustomControl::GetFaceCtlXP() {
  return face_controller_ != nullptr ? face_controller_->GetStateCtlXP(this) : ctl_xp_;
}
TColor TQmxCustomControl::GetFaceColor() {
  return face_controller_ != nullptr ? face_controller_->GetStateColor(this) : Color();
}
TQmxFillObject* TQmxCustomControl::GetFaceFill() {
  return face_controller_ != nullptr ? face_controller_->GetStateFill(this) : nullptr;
}
TQmxBitmapEffectObject* TQmxCustomControl::GetFaceBackFX() {
  if (face_controller_ != nullptr)
    if (TQmxBitmapEffectObject* fx = face_controller_->GetStateBackFX(this)) return fx;
  return back_fx_.get();
}
bool TQmxCustomControl::GetFaceThemed() {
  return face_controller_ != nullptr ? face_controller_->GetStateThemed(this) : ctl_xp_;
}
bool TQmxCustomControl::GetFaceCtl3D() {
  return face_controller_ != nullptr ? face_controller_->GetStateCtl3D(this) : Ctl3D();
}
TQmxBevel* TQmxCustomControl::GetFaceBevel() {
  return face_controller_ != nullptr ? face_controller_->GetStateBevel(this) : nullptr;
}

TBitmap* TQmxCustomControl::GetBackBitmap() {
  return HasBackBitmap() ? GetParentBackBitmap(this) : nullptr;
}
bool TQmxCustomControl::HasBackBitmap() { return HasParentBackground(this); }
gdi::PaletteRef TQmxCustomControl::GetBackPalette() { return GetParentBackPalette(this); }

// The buffered effect is marked stale before Repaint, which paints at once and would otherwise
// reuse it. The children come last, so that they refresh over the new background.
void TQmxCustomControl::RefreshBackground() {
  if (IsLoading() || IsDestroying()) return;
  if (TQmxBitmapEffectObject* fx = GetFaceBackFX()) fx->BufferValid = false;
  Repaint();
  RefreshChildBackgrounds(this);
}

// Later tests override earlier ones: disabled wins over read-only, then hover, then focus. A
// focused control under the mouse gets 2, and 6 if it is also read-only.
void TQmxCustomControl::GetThemeParams(std::u16string& class_name, int& part, int& state) {
  class_name = u"EDIT";
  part = 1;
  state = 1;
  if (IsFocused()) state = 5;
  if (mouse_above_) state = 2;
  if (IsReadOnly()) state = 6;
  if (!Enabled()) state = 4;
}

void TQmxCustomControl::DrawThemedBackground(TCanvas* canvas, const TRect& r) {
  std::u16string class_name;
  int part = 0, state = 0;
  GetThemeParams(class_name, part, state);
  const ThemeApi& api = Theme();
  if (api.OpenThemeData == nullptr) return;
  // The handle lives for this one call, so both ways out must close it; the catch closes it before
  // the exception goes on.
  HTHEME theme = api.OpenThemeData(Handle(), class_name.c_str());
  try {
    const gdi::Rect rect = r;
    if (api.DrawThemeBackground)
      api.DrawThemeBackground(theme, canvas->Handle(), part, state, &rect, nullptr);
  } catch (...) {
    if (api.CloseThemeData) api.CloseThemeData(theme);
    throw;
  }
  if (api.CloseThemeData) api.CloseThemeData(theme);
}

// The first source that applies wins: the parent's theme, then a background drawn by a
// descendant's DrawBackground, and last a solid fill. DrawBackground returns false in this class,
// so the base itself ends at the fill.
void TQmxCustomControl::PaintBackground() {
  if (parent_theme_drawn_) return;
  if (UsesParentThemeBackground() && ParentThemeBackgroundAllowed()) return;
  if (DrawBackground(Canvas(), ClientRect(), TPoint{0, 0}, 0)) return;
  Canvas()->Brush()->SetColor(GetFaceColor());
  Canvas()->Brush()->SetStyle(pf::bsSolid);
  Canvas()->FillRect(ClientRect());
}

void TQmxCustomControl::FillBackground(const TRect& r) {
  if (ThemesInUse()) return;
  if (BackgroundFromParent() && DrawBackground(Canvas(), r, TPoint{0, 0}, 0)) return;
  Canvas()->Brush()->SetColor(Color());
  Canvas()->Brush()->SetStyle(pf::bsSolid);
  Canvas()->FillRect(r);
}

void TQmxCustomControl::DrawDesignFrame() {
  TCanvas* c = Canvas();
  c->Pen()->SetStyle(pf::psDash);
  c->Pen()->SetColor(pf::clBlack);
  c->Brush()->SetStyle(pf::bsClear);
  c->Rectangle(0, 0, Width(), Height());
}

void TQmxCustomControl::Paint() {
  if (IsLoading()) return;
  PaintBackground();
  if (!IsDesigning())
    PaintFlatFrame();
  else if (ShowDesignFrame())
    DrawDesignFrame();
}

void TQmxCustomControl::FrameRect(gdi::Dc& dc, const TRect& r, TColor color) {
  gdi::BrushRef brush = gdi::CreateSolidBrush(pf::ColorToRGB(color));
  gdi::FrameRect(dc, r, *brush);
}

void TQmxCustomControl::PaintFlatFrame() {
  if (IsFocused() || !flat_ || mouse_above_) return;
  if (ThemesInUse()) {
    DrawThemedBackground(Canvas(), ClientRect());
    last_frame_ = kThemedFrame;
    return;
  }
  // Kind and width are recorded before the window test, so they can be read even when no window
  // exists to draw on.
  last_frame_ = kFlatFrame;
  last_frame_width_ = GetFaceCtl3D() ? 2 : 1;
  if (!HandleAllocated()) return;
  gdi::DcRef dc = GetDC(true);
  if (!dc) return;
  const TRect r{0, 0, Width(), Height()};
  FrameRect(*dc, r, pf::clBtnFace);
  if (GetFaceCtl3D()) FrameRect(*dc, TRect{1, 1, r.right - 1, r.bottom - 1}, pf::clBtnFace);
}

void TQmxCustomControl::Paint3DFrame() {
  if (ThemesInUse()) {
    DrawThemedBackground(Canvas(), ClientRect());
    last_frame_ = kThemedFrame;
    return;
  }
  last_frame_ = k3DFrame;
  last_frame_width_ = Ctl3D() ? 2 : 1;
  if (!HandleAllocated()) return;
  gdi::DcRef dc = GetDC(true);
  if (!dc) return;
  const TRect r{0, 0, Width(), Height()};
  if (Ctl3D()) {
    // On a 100 by 40 control this rectangle runs from 1,1 to 101,41, so its top and left lines
    // alone fall inside the window. The next one puts its right and bottom lines at x 98 and y 38.
    // DrawEdge then covers the outermost pixels, which completes a sunken border 2 pixels wide.
    FrameRect(*dc, TRect{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1}, pf::clWindowFrame);
    FrameRect(*dc, TRect{r.left, r.top, r.right - 1, r.bottom - 1}, pf::clBtnFace);
    gdi::Rect edge = r;
    gdi::DrawEdge(*dc, &edge, gdi::kBdrSunkenOuter, gdi::kBfRect | gdi::kBfAdjust);
  } else {
    FrameRect(*dc, r, pf::clWindowFrame);
  }
}

void TQmxCustomControl::DoEnter() {
  TCustomControl::DoEnter();
  has_focus_ = true;
  if (flat_ || face_controller_ != nullptr) Paint3DFrame();
}

void TQmxCustomControl::DoExit() {
  has_focus_ = false;
  PaintFlatFrame();
  TCustomControl::DoExit();
}

void TQmxCustomControl::FaceHoverChanged(bool hover) {
  face_hover_ = hover;
  if (HandleAllocated()) RecreateWnd();
  Changed();
  RefreshBackground();
}

void TQmxCustomControl::DoMouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
  if (face_controller_ != nullptr && !face_hover_) FaceHoverChanged(true);
  mouse_above_ = true;
}

void TQmxCustomControl::DoMouseExit() {
  // Cleared first, because PaintFlatFrame draws nothing while the mouse counts as above. With
  // face_hover_ set the frame is left to FaceHoverChanged, which rebuilds and repaints the window.
  mouse_above_ = false;
  if (!has_focus_ && flat_ && !face_hover_) PaintFlatFrame();
  if (face_controller_ != nullptr && face_hover_) FaceHoverChanged(false);
  if (OnMouseExit) OnMouseExit(this);
}

// A sizing edge wins over the move area, and an aligned control can be sized but not moved.
// Answering HTCAPTION makes Windows drag the control as if by a title bar; moving_ then marks the
// next kWmMove as the end of such a move.
int64_t TQmxCustomControl::HitTest(TPoint p, int64_t answer) {
  if (move_size_locked_ || IsDesigning()) return answer;
  if (sizable_ && answer == win::kHtClient) {
    if (const int code = BorderHitTest(p, ClientRect(), 4); code != 0) return code;
  }
  if (Align() != pf::alNone) return answer;
  TRect move;
  GetMoveArea(move);
  if (movable_ && answer == win::kHtClient && p.x >= move.left && p.x < move.right &&
      p.y >= move.top && p.y < move.bottom) {
    moving_ = true;
    return HTCAPTION;
  }
  return answer;
}

void TQmxCustomControl::DefineProperties(pf::TFiler& filer) {
  pf::TCustomControl::DefineProperties(filer);
  images_.DefineProperties(filer);
}

void TQmxCustomControl::Notification(TComponent* component, pf::TOperation operation) {
  TCustomControl::Notification(component, operation);
  if (operation != pf::opRemove) return;
  if (component == ImageList()) SetImageList(nullptr);
  if (component == face_controller_) SetFaceController(nullptr);
}

void TQmxCustomControl::CreateParams(pf::TCreateParams& params) {
  TCustomControl::CreateParams(params);
  params.Style |= pf::WS_CLIPCHILDREN;
}

void TQmxCustomControl::WndProc(TMessage& message) {
  switch (message.Msg) {
    case win::kWmSetFocus:
      TCustomControl::WndProc(message);
      if (HandleAllocated()) win::PostMessage(Handle(), CM_QMXAFTERENTER, 0, 0);
      if (face_controller_ != nullptr) Changed();
      return;
    case win::kWmKillFocus:
      TCustomControl::WndProc(message);
      if (HandleAllocated()) win::PostMessage(Handle(), CM_QMXAFTEREXIT, 0, 0);
      if (face_controller_ != nullptr) Changed();
      return;
    case CM_MOUSEENTER:
      TCustomControl::WndProc(message);
      if (!IsDesigning()) DoMouseEnter();
      return;
    case CM_MOUSELEAVE:
      TCustomControl::WndProc(message);
      if (!IsDesigning()) DoMouseExit();
      return;
    case pf::WM_NCHITTEST: {
      TCustomControl::WndProc(message);
      // The two screen coordinates are signed 16-bit halves. On a monitor left of the main one a
      // low word of 0xFFF6 is -10; without the cast it would be 65526.
      const TPoint p =
          ScreenToClient(TPoint{static_cast<int16_t>(message.LParam & 0xFFFF),
                                static_cast<int16_t>((message.LParam >> 16) & 0xFFFF)});
      const int64_t answer = HitTest(p, message.Result);
      if (answer != message.Result) BringToFront();
      message.Result = answer;
      return;
    }
    case CM_QMXAFTERENTER:
      if (OnAfterEnter) OnAfterEnter(this);
      return;
    case CM_QMXAFTEREXIT:
      if (OnAfterExit) OnAfterExit(this);
      return;
    case win::kWmThemeChanged:
      TCustomControl::WndProc(message);
      ThemeChanged();
      return;
    case CM_QMXTHEMECHANGED:
      ThemeChanged();
      return;
    case CM_QMXTRANSPARENTCHANGED:
      if (Visible() && HandleAllocated()) RecreateWnd();
      return;
    case CM_QMXPARENTBACKCHANGED:
      if (BackgroundFromParent()) {
        TMessage back{CM_QMXBACKCHANGED, 0, 0, 0};
        Broadcast(back);
      }
      return;
    case win::kWmEraseBkgnd:
      // Reset at each erase, or a theme drawn in an earlier pass would make PaintBackground skip
      // its fill.
      parent_theme_drawn_ = false;
      if (Transparent() && UsesParentThemeBackground() && ParentThemeBackgroundAllowed()) {
        // The parent's themed face shows through; PaintBackground then leaves it alone.
        const ThemeApi& api = Theme();
        if (message.WParam != 0 && api.DrawThemeParentBackground != nullptr &&
            api.DrawThemeParentBackground(Handle(), reinterpret_cast<gdi::Dc*>(message.WParam),
                                          nullptr) >= 0)
          parent_theme_drawn_ = true;
        message.Result = 1;
        return;
      }
      if (BackgroundFromParent()) {
        message.Result = 1;
        return;
      }
      break;
    case win::kWmSize:
      TCustomControl::WndProc(message);
      if (TQmxBitmapEffectObject* fx = GetFaceBackFX()) fx->BufferValid = false;
      if (BackgroundFromParent())
        RefreshBackground();
      else
        Invalidate();
      return;
    case win::kWmMove:
      TCustomControl::WndProc(message);
      // A moved control lies over another part of its parent's background, so the buffer is stale
      // though the size is the same.
      if (BackgroundFromParent()) {
        if (TQmxBitmapEffectObject* fx = GetFaceBackFX()) fx->BufferValid = false;
        Repaint();
      }
      if (moving_) {
        // Cleared before DoMoved, so a handler that moves the control again does not raise the
        // event a second time.
        moving_ = false;
        DoMoved();
      }
      return;
    default:
      break;
  }
  TCustomControl::WndProc(message);
}

}  // namespace brindle
