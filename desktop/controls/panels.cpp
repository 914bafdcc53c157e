/*
 * Implements a panel that copies its parent's background into its client area and a descendant
 * that adds a bevel. Background drawing maps client points into the back bitmap, then copies
 * straight from it, from the effect's buffer or from a freshly rendered temporary. The bevel is
 * either a window border, set through the styles in CreateParams, or painted inside the client
 * area. Because the border belongs to the window's creation styles, changes of the bevel, the
 * theme or Ctl3D lead to RecreateWindow, while focus and mouse changes merely repaint the frame.
 */
#include "desktop/controls/panels.h"

#include "desktop/controls/application.h"
#include "desktop/controls/theme_api.h"
#include "platform/forms/class_builder.h"

namespace brindle {

namespace pf = platform::forms;
namespace win = platform::window;
using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

const ClassInfo& TQmxCustomPanel::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxCustomPanel>("TQmxCustomPanel").Build();
  return info;
}

const ClassInfo& TQmxCustomBevelPanel::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxCustomBevelPanel>("TQmxCustomBevelPanel")
                                     .Republish("Color")
                                     .NoDefault()
                                     .Build();
  return info;
}

TQmxCustomPanel::TQmxCustomPanel(TComponent* owner) : TQmxCustomControl(owner) {
  SetColor(pf::clBtnFace);
}

TBitmap* TQmxCustomPanel::GetBackBitmap() {
  TBitmap* bitmap = TQmxCustomControl::GetBackBitmap();
  // Matches the 24-bit format of the temporary bitmap that DrawBackground renders the effects
  // into.
  if (bitmap != nullptr && HasBackBitmap() && GetFaceBackFX() != nullptr &&
      GetFaceBackFX()->Active())
    bitmap->SetPixelFormat(pf::pf24bit);
  return bitmap;
}

// Maps a client point to its place in the back bitmap. With a width of 104 and a client width of
// 100, x moves 2 further right to step over the left border.
TPoint TQmxCustomPanel::MapBackPoint(TPoint p) {
  if (!HasBackBitmap()) return p;
  TPoint q = MapToParentBackground(this, p);
  // The border is taken as equal on both sides.
  if (Width() != ClientWidth()) q.x += (Width() - ClientWidth()) / 2;
  if (Height() != ClientHeight()) q.y += (Height() - ClientHeight()) / 2;
  return q;
}

bool TQmxCustomPanel::DrawBackground(TCanvas* canvas, const TRect& r, TPoint offset,
                                     uint16_t flags) {
  if (IsLoading() || IsDestroying()) return false;
  TBitmap* back = GetBackBitmap();
  if (back == nullptr) return false;
  const TPoint origin = MapBackPoint(TPoint{0, 0});
  // The client area in back bitmap coordinates; src below is the part of it that belongs under r.
  const TRect b{origin.x, origin.y, origin.x + ClientWidth(), origin.y + ClientHeight()};
  TRect src = platform::gdi::Offset(r, offset.x + b.left, offset.y + b.top);
  TQmxBitmapEffectObject* fx = GetFaceBackFX();
  if (fx == nullptr || !fx->Active()) {
    canvas->CopyRect(r, back->Canvas(), src);
    return true;
  }
  // The buffer and the temporary hold just this panel's area, starting at 0, 0, so the panel's
  // origin is taken off again.
  src = platform::gdi::Offset(src, -b.left, -b.top);
  if (fx->BufferValid && fx->Buffer() != nullptr && fx->Buffer()->Width() > 0) {
    canvas->CopyRect(r, fx->Buffer()->Canvas(), src);
    return true;
  }
  TBitmap temp;
  temp.SetPixelFormat(pf::pf24bit);
  temp.SetSize(b.Width() + 2, b.Height() + 2);
  ApplyBitmapEffects(fx, back, b, TRect{0, 0, temp.Width(), temp.Height()}, &temp);
  canvas->CopyRect(r, temp.Canvas(), src);
  return true;
}

void TQmxCustomPanel::WndProc(TMessage& message) {
  TQmxCustomControl::WndProc(message);
  if (message.Msg == win::kWmSize) {
    // The buffer was rendered for the old size; clearing the flag makes DrawBackground stop
    // copying from it.
    if (TQmxBitmapEffectObject* fx = GetFaceBackFX()) fx->BufferValid = false;
  } else if (message.Msg == win::kWmMove) {
    // After a move, a different part of the parent lies behind the panel.
    if (BackgroundFromParent()) RefreshBackground();
  }
}

TQmxCustomBevelPanel::TQmxCustomBevelPanel(TComponent* owner)
    : TQmxCustomPanel(owner), bevel_(std::make_unique<TQmxBevel>()) {
  bevel_->OwnerSuppliesBorder = true;
  // Goes through the virtual Changed, which recognises the bevel by its address and recreates the
  // window.
  bevel_->OnChange = [this](TObject* sender) { Changed(sender); };
}

// The handler captures this, so it is detached before the members and the base parts are
// destroyed.
TQmxCustomBevelPanel::~TQmxCustomBevelPanel() { bevel_->OnChange = nullptr; }

void TQmxCustomBevelPanel::RecreateWindow() {
  ++recreate_count_;
  if (HandleAllocated()) RecreateWnd();
}

void TQmxCustomBevelPanel::Loaded() {
  TQmxCustomPanel::Loaded();
  // Changed ignores the bevel while the panel is loading, so the border styles catch up here in
  // one step.
  if (HandleAllocated()) RecreateWnd();
}

void TQmxCustomBevelPanel::ThemeChanged() {
  // While loading, the recreation is left to Loaded.
  if (!IsLoading()) RecreateWindow();
}

void TQmxCustomBevelPanel::GetSizeGripArea(TRect& r) {
  const TRect inside = BevelClientRect(*GetFaceBevel(), ClientRect());
  // The system's scroll-bar arrow sizes.
  constexpr int32_t kArrowWidth = 17, kArrowHeight = 17;
  // The square sits in the inner bottom right corner: an inside area ending at 200, 100 gives 183,
  // 83, 200, 100.
  r = TRect{inside.right - kArrowWidth, inside.bottom - kArrowHeight, inside.right, inside.bottom};
}

// Falls back to the panel's own bevel, so callers here use the result without a null test. Code
// that must know whether the face state supplies a bevel asks TQmxCustomPanel::GetFaceBevel
// instead.
TQmxBevel* TQmxCustomBevelPanel::GetFaceBevel() {
  if (TQmxBevel* face = TQmxCustomPanel::GetFaceBevel()) return face;
  return bevel_.get();
}

void TQmxCustomBevelPanel::Changed(TObject* sender) {
  if (IsLoading() || IsDestroying() || ComponentState().Contains(pf::csReading)) return;
  // A change of the own bevel may add or remove the window border, which a repaint would not do.
  if (sender != nullptr && sender == bevel_.get())
    RecreateWindow();
  else
    TQmxCustomPanel::Changed(sender);
}

// The design frame stands in for a bevel that takes up no space and is not the window's border
// either.
bool TQmxCustomBevelPanel::ShowDesignFrame() {
  if (GetFaceBevel()->Extent() != 0) return false;
  return GetFaceBevel()->Mode() != bmWindows;
}

void TQmxCustomBevelPanel::DoMouseEnter() {
  // Set before painting, since PaintFlatFrame leaves the frame alone while the mouse is above.
  mouse_above_ = true;
  if (!IsFocused() && Flat() && !has_focus_) Paint3DFrame();
  TQmxCustomPanel::DoMouseEnter();
}

void TQmxCustomBevelPanel::DoEnter() {
  if ((!IsFocused() && Flat()) || FaceController() != nullptr) Paint3DFrame();
  TQmxCustomPanel::DoEnter();
}

void TQmxCustomBevelPanel::Paint3DFrame() {
  if (GetFaceBevel()->Mode() == bmWindows) {
    TQmxCustomPanel::Paint3DFrame();
    return;
  }
  last_frame_ = k3DFrame;
  last_frame_width_ = GetFaceBevel()->Extent();
  GetFaceBevel()->PaintBevel(Canvas(), ClientRect(), true);
}

void TQmxCustomBevelPanel::PaintFlatFrame() {
  TQmxBevel* face = TQmxCustomPanel::GetFaceBevel();
  if (face != nullptr) {
    face->PaintBevel(Canvas(), ClientRect(), true);
    return;
  }
  if (IsFocused() || !Flat() || mouse_above_) return;
  if (bevel_->Mode() == bmWindows) {
    TQmxCustomPanel::PaintFlatFrame();
    return;
  }
  last_frame_ = kFlatFrame;
  last_frame_width_ = bevel_->Extent();
  // Erases the painted bevel with the background.
  const int32_t e = bevel_->Extent(), f = bevel_->ExtentRightBottom();
  const int32_t w = Width(), h = Height();
  FillBackground(TRect{0, 0, w, e});
  FillBackground(TRect{0, e, e, h});
  FillBackground(TRect{e, h - f - 1, w, h});
  FillBackground(TRect{w - f, e, w, h - f});
}

void TQmxCustomBevelPanel::Paint() {
  PaintBackground();
  if (IsDesigning() && ShowDesignFrame()) {
    DrawDesignFrame();
    return;
  }
  // A flat panel without focus and without a face bevel goes to PaintFlatFrame, so its own bevel
  // is not painted here.
  if (IsFocused() || !Flat() || IsDesigning() || TQmxCustomPanel::GetFaceBevel() != nullptr)
    GetFaceBevel()->PaintBevel(Canvas(), ClientRect(), Transparent());
  else
    PaintFlatFrame();
}

void TQmxCustomBevelPanel::AlignControls(pf::TControl* control, TRect& rect) {
  // Shrinks the rectangle before the inherited alignment uses it, which keeps aligned children off
  // the bevel.
  rect = BevelClientRect(*GetFaceBevel(), rect);
  TQmxCustomPanel::AlignControls(control, rect);
}

void TQmxCustomBevelPanel::CreateParams(pf::TCreateParams& params) {
  TQmxCustomPanel::CreateParams(params);
  if (GetFaceBevel()->Mode() == bmWindows) {
    // The framework's new-style controls flag is set: a sunken client edge with Ctl3D.
    if (Ctl3D())
      params.ExStyle |= WS_EX_CLIENTEDGE;
    else
      params.Style |= WS_BORDER;
  }
  // Comes last so that it also removes border styles set by the inherited CreateParams.
  if (ThemesInUse()) {
    params.ExStyle &= ~WS_EX_CLIENTEDGE;
    params.Style &= ~WS_BORDER;
  }
}

void TQmxCustomBevelPanel::WndProc(TMessage& message) {
  if (message.Msg == CM_QMXFRAMECHANGED) {
    if (bevel_->OwnerSuppliesBorder) RecreateWindow();
    // The message ends here and does not reach the inherited WndProc.
    return;
  }
  // The border styles follow Ctl3D (the framework's new-style controls flag is set).
  if (message.Msg == pf::CM_CTL3DCHANGED && GetFaceBevel()->Mode() == bmWindows &&
      !ThemesInUse())
    RecreateWindow();
  TQmxCustomPanel::WndProc(message);
}

}  // namespace brindle
