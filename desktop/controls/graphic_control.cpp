/*
 * Non-windowed controls that paint on their parent's canvas, built up in four layers. Property
 * setters, the back effect and the bevel report changes through virtual Changed, which a derived
 * layer overrides to choose between a deferred and an immediate repaint. Theme and transparency
 * changes travel as messages through WndProc, so a derived class can intercept them. Backgrounds
 * come from the parent: a point is mapped into the parent's back bitmap and the pixels there are
 * copied. Owned objects call back into the control, so destructors detach those callbacks first.
 */
#include "desktop/controls/graphic_control.h"

#include "desktop/controls/application.h"
#include "platform/forms/class_builder.h"
#include "platform/window/window_system.h"

namespace brindle {

namespace pf = platform::forms;
namespace win = platform::window;
using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

const ClassInfo& TQmxControl::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxControl>("TQmxControl").Build();
  return info;
}
const ClassInfo& TQmxBaseControl::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxBaseControl>("TQmxBaseControl").Build();
  return info;
}
const ClassInfo& TQmxBaseGraphicControl::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TQmxBaseGraphicControl>("TQmxBaseGraphicControl").Build();
  return info;
}

const ClassInfo& TQmxGraphicControl::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxGraphicControl>("TQmxGraphicControl").Build();
  return info;
}

TQmxControl::TQmxControl(TComponent* owner) : TGraphicControl(owner) {}

// While ThemeSupported answers false, as it does here, the new value is only stored and nothing is
// repainted.
void TQmxControl::SetCtlXP(bool v) {
  if (v == ctl_xp_) return;
  ctl_xp_ = v;
  ThemeChanged();
}

void TQmxControl::ThemeChanged() {
  if (ThemeSupported()) Invalidate();
}

void TQmxControl::DoBoundsChanged(TQmxBoundsChanges changes) {
  if (OnBoundsChanged) OnBoundsChanged(this, changes);
}

void TQmxControl::DoMouseEnter() {
  if (Enabled() && OnMouseEnter) OnMouseEnter(this);
}

void TQmxControl::DoMouseExit() {
  if (Enabled() && OnMouseExit) OnMouseExit(this);
}

// Streaming sets many properties in a row and a dying control must not ask for paint, so requests
// are dropped in those states.
void TQmxControl::Changed(TObject*) {
  if (IsLoading() || IsDestroying() || ComponentState().Contains(pf::csReading)) return;
  Invalidate();
}

TBitmap* TQmxControl::GetBackBitmap() { return GetParentBackBitmap(this); }
bool TQmxControl::HasBackBitmap() { return HasParentBackground(this); }

TPoint TQmxControl::MapBackPoint(TPoint p) {
  return HasBackBitmap() ? MapToParentBackground(this, p) : p;
}

// The source rectangle has the size of r, so nothing is stretched: if offset maps to (23, 14), a
// 10 x 10 r is filled from (23, 14) to (33, 24).
bool TQmxControl::DrawBackground(TCanvas* canvas, const TRect& r, TPoint offset, uint16_t) {
  if (TBitmap* back = GetBackBitmap()) {
    const TPoint q = MapBackPoint(offset);
    canvas->CopyRect(r, back->Canvas(), TRect{q.x, q.y, q.x + r.Width(), q.y + r.Height()});
  }
  return true;
}

bool TQmxControl::ThemesInUse() {
  return ThemeSupported() && QmxApplication().UseThemes() && ctl_xp_;
}

// Sets each pen property it relies on, since the canvas may hold earlier settings; the clear brush
// keeps the interior as painted.
void TQmxControl::DrawDesignFrame() {
  TCanvas* c = Canvas();
  c->Pen()->SetStyle(pf::psDash);
  c->Pen()->SetColor(pf::clBlack);
  c->Pen()->SetWidth(1);
  c->Pen()->SetMode(pf::pmCopy);
  c->Brush()->SetStyle(pf::bsClear);
  c->Rectangle(0, 0, Width(), Height());
}

// Compares the bounds before and after the inherited call rather than the arguments, so the event
// reports what really changed. Going from (10, 10, 30, 30) to (10, 20, 30, 40) reports both
// bcPosition and bcSize.
void TQmxControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  const int32_t l = Left(), t = Top(), w = Width(), h = Height();
  TGraphicControl::SetBounds(left, top, width, height);
  TQmxBoundsChanges changes;
  if (Left() != l || Top() != t) changes.Include(bcPosition);
  if (Width() != w || Height() != h) changes.Include(bcSize);
  if (!changes.Empty() && !IsLoading()) DoBoundsChanged(changes);
}

void TQmxControl::WndProc(TMessage& message) {
  switch (message.Msg) {
    case CM_QMXTHEMECHANGED:
      ThemeChanged();
      return;
    default:
      break;
  }
  TGraphicControl::WndProc(message);
}

TQmxBaseControl::TQmxBaseControl(TComponent* owner)
    : TQmxControl(owner),
      images_(this, [this](TObject* sender) { ImageListChanged(sender); }),
      back_fx_(std::make_unique<TQmxBitmapEffectObject>()) {
  back_fx_->OnChange = [this](TObject* sender) { Changed(sender); };
}

// The effect outlives this destructor body, so its callback is cut before the control's members go
// away.
TQmxBaseControl::~TQmxBaseControl() { back_fx_->OnChange = nullptr; }

void TQmxBaseControl::RefreshBackground() {
  if (Visible() && !IsLoading() && UsesParentBackground()) Changed();
  // The buffered effect goes stale even when the control is loading or doesn't show the parent's
  // background.
  if (Visible()) back_fx_->BufferValid = false;
}

// A non-windowed control has no handle, so its position is added to reach the parent's client
// coordinates first: (0, 0, 30, 30) at Left 5, Top 7 becomes (5, 7, 35, 37). Without a parent
// handle rect comes back unchanged.
TRect TQmxBaseControl::ClientRectToScreen(const TRect& rect) const {
  TRect r = rect;
  if (Parent() != nullptr && Parent()->HandleAllocated()) {
    const win::WindowId parent = Parent()->Handle();
    int32_t x0 = rect.left + Left(), y0 = rect.top + Top();
    int32_t x1 = rect.right + Left(), y1 = rect.bottom + Top();
    win::ClientToScreen(parent, &x0, &y0);
    win::ClientToScreen(parent, &x1, &y1);
    r = TRect{x0, y0, x1, y1};
  }
  return r;
}

bool TQmxBaseControl::NoImage() {
  return !(ImageList() != nullptr && ImageList()->IsValidImage(ListIndex(), ImageIndex()));
}

void TQmxBaseControl::DefineProperties(pf::TFiler& filer) {
  TQmxControl::DefineProperties(filer);
  images_.DefineProperties(filer);
}

void TQmxBaseControl::Notification(TComponent* component, pf::TOperation operation) {
  TQmxControl::Notification(component, operation);
  // Drops the reference while the list is being removed, so no dangling pointer stays behind.
  if (operation == pf::opRemove && component == ImageList()) SetImageList(nullptr);
}

TQmxBaseGraphicControl::TQmxBaseGraphicControl(TComponent* owner) : TQmxBaseControl(owner) {
  SetBounds(Left(), Top(), 30, 30);
}

void TQmxBaseGraphicControl::SetTransparent(bool v) {
  if (v == transparent_) return;
  transparent_ = v;
  Perform(CM_QMXTRANSPARENTCHANGED, 0, 0);
}

// A transparent control needs what lies beneath it painted again, so it only invalidates; an
// opaque one can repaint itself at once.
void TQmxBaseGraphicControl::Changed(TObject*) {
  if (transparent_)
    Invalidate();
  else
    Repaint();
}

void TQmxBaseGraphicControl::Paint() {
  if (IsDesigning()) DrawDesignFrame();
}

void TQmxBaseGraphicControl::WndProc(TMessage& message) {
  if (message.Msg == CM_QMXTRANSPARENTCHANGED) {
    if (Visible()) Changed();
    // The message ends here and doesn't reach the inherited handlers.
    return;
  }
  TQmxBaseControl::WndProc(message);
}

TQmxGraphicControl::TQmxGraphicControl(TComponent* owner)
    : TQmxBaseGraphicControl(owner), bevel_(std::make_unique<TQmxBevel>()) {
  bevel_->OnChange = [this](TObject* sender) { Changed(sender); };
}

TQmxGraphicControl::~TQmxGraphicControl() { bevel_->OnChange = nullptr; }

void TQmxGraphicControl::Paint() {
  if (IsLoading()) return;
  // A bevel of extent 0 would leave the control invisible in the designer, so the dashed frame
  // stands in for it; the inherited Paint draws nothing at run time.
  if (ShowDesignFrame() && bevel_->Extent() == 0) {
    TQmxBaseGraphicControl::Paint();
    return;
  }
  bevel_->PaintBevel(Canvas(), ClientRect(), Transparent());
}

}  // namespace brindle
