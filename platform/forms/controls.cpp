/*
 * Implements controls, forms, the application loop, timers and the caret on the window layer. A
 * queued message goes from TApplication::ProcessMessage through the window's procedure to
 * MainWndProc, then the replaceable WindowProc and the virtual WndProc; Perform enters at
 * WindowProc directly. Painting never reaches the display at once: windowed and graphic controls
 * draw into their form's framebuffer through clipped contexts, and Present copies the changed
 * rectangle out. WindowControls, the map from window to control, is filled by CreateWnd and
 * emptied by DestroyWnd, and the caret relies on it to find where to draw.
 */
#include "platform/forms/controls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "platform/forms/class_builder.h"
#include "platform/window/backend.h"
#include "platform/forms/filer.h"

namespace platform::forms {
namespace {

// Windowed controls by their window, for the caret.
std::map<HWND, TWinControl*>& WindowControls() {
  // A function-local static is built at first use, so the map exists however early in the program
  // a control creates its window.
  static std::map<HWND, TWinControl*> controls;
  return controls;
}

// ProcessMessage takes every timer message with this id for the caret before dispatching, so a
// control's own timer must use another id or its window never hears of it.
constexpr uint32_t kCaretTimerId = 0xFFFE;

// Runs paint with the canvas on dc in the control's font; the canvas lets go of dc
// however paint ends.
template <class F>
void PaintOnCanvas(TControlCanvas* canvas, gdi::Dc& dc, TFont* font, F&& paint) {
  canvas->SetDc(&dc);
  // Assigned anew at each painting, so a font that Paint sets on the canvas lasts for that
  // painting only.
  canvas->Font()->Assign(font);
  try {
    paint();
  } catch (...) {
    // The context lives only as long as the caller's painting; without this an exception would
    // leave the canvas pointing at a context that is gone.
    canvas->SetDc(nullptr);
    throw;
  }
  canvas->SetDc(nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Window procedures.

window::WndProcRef MakeObjectInstance(TWndMethod method) {
  return window::MakeWndProc(
      [method = std::move(method)](HWND, uint32_t msg, uint64_t wparam, int64_t lparam) {
        // Result starts at 0, so a method that does not set it answers 0 to the sender.
        TMessage m{msg, wparam, lparam, 0};
        method(m);
        return m.Result;
      });
}

void FreeObjectInstance(window::WndProcRef& instance) { instance.reset(); }

HWND AllocateHWnd(TWndMethod method) {
  const HWND w = window::CreateWindow(0, 0, 0, 0);
  if (w == 0) return 0;
  window::SetWindowProc(w, MakeObjectInstance(std::move(method)));
  return w;
}

void DeallocateHWnd(HWND window) {
  if (window != 0) window::DestroyWindow(window);
}

window::WndProcRef GetWindowLongProc(HWND window) { return window::GetWindowProc(window); }

window::WndProcRef SetWindowLongProc(HWND window, window::WndProcRef proc) {
  return window::SetWindowProc(window, std::move(proc));
}

// ---------------------------------------------------------------------------------------
// TControl.

const ClassInfo& TControlCanvas::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TControlCanvas>("TControlCanvas").Build();
  return info;
}

// Builds the class description once, on the first call. As and Default qualify the property named
// just before them, so a new property must not be put between a property and its qualifiers.
const ClassInfo& TControl::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TControl>("TControl")
          .Property("Left", &TControl::Left, &TControl::SetLeft)
          .Property("Top", &TControl::Top, &TControl::SetTop)
          .Property("Width", &TControl::Width, &TControl::SetWidth)
          .Property("Height", &TControl::Height, &TControl::SetHeight)
          .Property("Align", &TControl::Align, &TControl::SetAlign)
          .Default(alNone)
          .Property("Caption", &TControl::Caption, &TControl::SetCaption)
          .Default(std::string())
          .Property("Color", &TControl::Color, &TControl::SetColor)
          .As(ColorTypeInfo())
          .Default(clWindow)
          .Property("Enabled", &TControl::Enabled, &TControl::SetEnabled)
          .Default(true)
          .Property("Font", &TControl::Font, &TControl::SetFont)
          .Property("ParentColor", &TControl::ParentColor, &TControl::SetParentColor)
          .Default(false)
          .Property("ParentFont", &TControl::ParentFont, &TControl::SetParentFont)
          .Default(true)
          .Property("Visible", &TControl::Visible, &TControl::SetVisible)
          .Default(true)
          .Property("OnClick", &TControl::OnClick)
          .Build();
  return info;
}

// WindowProc starts as a call to the virtual WndProc, so code that replaces it should keep the old
// value and call it for messages it does not handle.
TControl::TControl(TComponent* owner) : TComponent(owner), font_(new TFont()) {
  WindowProc = [this](TMessage& m) { WndProc(m); };
  // Any change of the font, made by whoever holds it, ends following the parent's font. That is
  // why each place here that copies the parent's font sets parent_font_ to true again afterwards.
  font_->OnChange = [this](TObject*) {
    parent_font_ = false;
    Perform(CM_FONTCHANGED, 0, 0);
  };
}

// At this point the object is no longer a TWinControl, so RemoveControl's cast finds no window to
// destroy; ~TWinControl has already done that.
TControl::~TControl() {
  SetParent(nullptr);
  delete font_;
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) {
    // Done while parent_ still names the old parent, because a graphic control's area is
    // invalidated in its parent's window.
    Invalidate();
    parent_->RemoveControl(this);
  }
  if (parent) parent->InsertControl(this);
}

// Invalidates twice, once with the old bounds and once with the new, so that both the area left
// and the area entered are repainted. Negative sizes are stored as 0: a width of -5 becomes 0.
void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  Invalidate();
  left_ = left;
  top_ = top;
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  Invalidate();
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  // TGraphicControl::Invalidate ignores a control that is not visible, so hiding must invalidate
  // before the flag changes and showing after it.
  if (!v) Invalidate();
  visible_ = v;
  if (v) Invalidate();
  Perform(CM_VISIBLECHANGED, v, 0);
}

bool TControl::Showing() const {
  if (!visible_) return false;
  if (parent_) return parent_->Showing();
  // The topmost ancestor has to be a form; a control whose chain of parents ends in anything else
  // is not showing, even when every one of them is visible.
  return dynamic_cast<const TCustomForm*>(this) != nullptr;
}

void TControl::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  // A colour set explicitly ends following the parent. Setting the colour the control already has
  // returns earlier and leaves ParentColor as it was.
  parent_color_ = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool v) {
  if (v == parent_color_) return;
  parent_color_ = v;
  if (v && parent_) {
    color_ = parent_->Color();
    Perform(CM_COLORCHANGED, 0, 0);
    // A handler of the message may call SetColor, which clears the flag, so it is set again here.
    parent_color_ = true;
  }
}

void TControl::SetParentFont(bool v) {
  if (v == parent_font_) return;
  parent_font_ = v;
  if (v && parent_) {
    font_->Assign(parent_->Font());
    // Assign runs the font's OnChange, which has just cleared the flag.
    parent_font_ = true;
  }
}

void TControl::SetCaption(const std::string& text) {
  if (text == caption_) return;
  caption_ = text;
  Invalidate();
}

// Needs no window, so notices reach graphic controls and windowed controls whose window does not
// exist yet. An exception from a handler goes to the caller, not through MainWndProc.
int64_t TControl::Perform(uint32_t msg, uint64_t wparam, int64_t lparam) {
  TMessage m{msg, wparam, lparam, 0};
  if (WindowProc) WindowProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& message) {
  switch (message.Msg) {
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
    case CM_INVALIDATE:
      Invalidate();
      break;
    case CM_PARENTCOLORCHANGED:
      if (parent_color_ && parent_) {
        color_ = parent_->Color();
        Invalidate();
      }
      break;
    case CM_PARENTFONTCHANGED:
      if (parent_font_ && parent_) {
        // The change of font performs CM_FONTCHANGED on this control, which a windowed control
        // broadcasts to its own children, so a new font travels down the tree as far as ParentFont
        // holds.
        font_->Assign(parent_->Font());
        parent_font_ = true;
      }
      break;
    default:
      break;
  }
  DefaultHandler(message);
}

void TControl::Invalidate() {}

void TControl::Repaint() {
  Invalidate();
  if (parent_) parent_->Update();
}

TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

// Adds up the offsets of the control and its parents, leaving out the topmost one, whose Left and
// Top are not inside any client area. A button at (5, 7) in a panel at (20, 30) on a form gives
// (25, 37).
gdi::Point TControl::FormOrigin() const {
  gdi::Point p;
  for (const TControl* c = this; c->parent_ != nullptr; c = c->parent_) {
    p.x += c->left_;
    p.y += c->top_;
  }
  return p;
}

// The parent's font and colour may have changed since InsertControl copied them, so the control
// takes them again once loading is done. The colour is written directly, without a
// CM_COLORCHANGED.
void TControl::Loaded() {
  TComponent::Loaded();
  if (parent_ && parent_font_) {
    font_->Assign(parent_->Font());
    parent_font_ = true;
  }
  if (parent_ && parent_color_) color_ = parent_->Color();
}

void TControl::ReadState(TReader& reader) {
  // The parent is set before the properties are read, so they are applied to a control already in
  // place. The second test keeps a control that is itself the reader's parent from becoming its
  // own parent.
  if (auto* parent = dynamic_cast<TWinControl*>(reader.Parent()); parent && parent != this)
    SetParent(parent);
  TComponent::ReadState(reader);
}

TComponent* TControl::GetParentComponent() const { return parent_; }

void TControl::SetParentComponent(TComponent* parent) {
  // A component that is not a windowed control casts to null, which detaches the control from its
  // present parent.
  SetParent(dynamic_cast<TWinControl*>(parent));
}

// ---------------------------------------------------------------------------------------
// TGraphicControl.

const ClassInfo& TGraphicControl::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TGraphicControl>("TGraphicControl").Build();
  return info;
}

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), canvas_(new TControlCanvas()) {}

TGraphicControl::~TGraphicControl() { delete canvas_; }

// Having no window, the control marks its bounds in the parent's window, in whose client
// coordinates they are. The parent's next paint then draws it through PaintControls.
void TGraphicControl::Invalidate() {
  TWinControl* p = Parent();
  if (p == nullptr || !p->HandleAllocated() || !Visible()) return;
  const TRect r = BoundsRect();
  const window::Rect wr{r.left, r.top, r.right, r.bottom};
  window::InvalidateRect(p->Handle(), &wr, true);
}

void TGraphicControl::PaintInto(gdi::Dc& dc) {
  PaintOnCanvas(canvas_, dc, Font(), [this] { Paint(); });
}

// ---------------------------------------------------------------------------------------
// TWinControl.

const ClassInfo& TWinControl::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TWinControl>("TWinControl").Build();
  return info;
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

// Each SetParent(nullptr) takes the child out of controls_, which is what ends the loop. The
// children are detached, not deleted; freeing them is left to whoever owns them.
TWinControl::~TWinControl() {
  while (!controls_.empty()) controls_.back()->SetParent(nullptr);
  if (handle_) DestroyWnd();
}

// The new child goes to the end of the list, which is the top of the z-order. It takes the
// parent's font and colour if it follows them, and gets a window at once only if this control has
// one; otherwise CreateWnd makes it later.
void TWinControl::InsertControl(TControl* c) {
  controls_.push_back(c);
  c->parent_ = this;
  if (c->parent_font_) {
    c->font_->Assign(Font());
    c->parent_font_ = true;
  }
  if (c->parent_color_) c->color_ = Color();
  if (auto* w = dynamic_cast<TWinControl*>(c); w && HandleAllocated()) w->Handle();
  c->Invalidate();
}

void TWinControl::RemoveControl(TControl* c) {
  // The child's window was made under this control's window, so it goes while parent_ is still set
  // and the handlers of its destroy messages can still reach the parent.
  if (auto* w = dynamic_cast<TWinControl*>(c); w && w->HandleAllocated()) w->DestroyWnd();
  std::erase(controls_, c);
  c->parent_ = nullptr;
}

void TWinControl::Broadcast(TMessage& message) {
  // Walks a copy, since a handler may add, remove or reorder children and so invalidate iterators
  // into controls_.
  for (TControl* c : std::vector<TControl*>(controls_)) {
    c->WindowProc(message);
    if (message.Result != 0) return;
  }
}

void TWinControl::GetChildren(const GetChildProc& proc, TComponent* root) {
  for (TControl* c : controls_)
    if (c->Owner() == root) proc(c);
}

HWND TWinControl::Handle() {
  if (handle_ == 0) {
    if (Parent()) Parent()->Handle();
    CreateWnd();
  }
  return handle_;
}

// Called by CreateWnd for each new window. A descendant calls this first and then adjusts the
// result, since it resets everything in params.
void TWinControl::CreateParams(TCreateParams& params) {
  params = {};
  params.Caption = Caption();
  params.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (Visible()) params.Style |= WS_VISIBLE;
  params.X = Left();
  params.Y = Top();
  params.Width = Width();
  params.Height = Height();
  if (Parent()) params.WndParent = Parent()->Handle();
}

void TWinControl::CreateWnd() {
  // The parameters are kept: the WS_CLIPCHILDREN bit in them later decides whether painting and
  // GetDC leave out the windowed children.
  CreateParams(params_);
  // A form is a window of its own on the display; windowed controls are drawn into their
  // form's framebuffer, so they stay windows of the layer's tables.
  handle_ = params_.WndParent == 0
                ? window::CreateTopLevelWindow(params_.X, params_.Y, params_.Width,
                                               params_.Height, params_.Caption.c_str())
                : window::CreateWindow(params_.X, params_.Y, params_.Width, params_.Height);
  if (handle_ == 0) throw EInvalidOp("Error creating window");
  // Registered before any message is sent, so a WM_CREATE handler works with a window that is
  // already known by its control.
  WindowControls()[handle_] = this;
  instance_ = MakeObjectInstance([this](TMessage& m) { MainWndProc(0, m); });
  window::SetWindowProc(handle_, instance_);
  Perform(window::kWmCreate, 0, 0);
  // Children inserted before this window existed get theirs now; any that already have one just
  // return it.
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->Handle();
  window::InvalidateRect(handle_, nullptr, true);
}

// Children go first, while their parent's window still exists. The destroy messages are sent with
// handle_ and the map entry still valid, so handlers can use the window one last time; only then
// is it forgotten and destroyed.
void TWinControl::DestroyWnd() {
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->HandleAllocated()) w->DestroyWnd();
  const HWND h = handle_;
  window::SendMessage(h, window::kWmDestroy, 0, 0);
  window::SendMessage(h, window::kWmNcDestroy, 0, 0);
  WindowControls().erase(h);
  window::DestroyWindow(h);
  handle_ = 0;
  instance_.reset();
}

void TWinControl::RecreateWnd() {
  if (!handle_) return;
  DestroyWnd();
  Handle();
}

// Stops standard exceptions here, so a failing handler is reported with this control as sender
// instead of unwinding through the window layer.
void TWinControl::MainWndProc(uint64_t, TMessage& message) {
  try {
    WindowProc(message);
  } catch (const std::exception& e) {
    Application().HandleException(this, e);
  }
}

void TWinControl::WndProc(TMessage& message) {
  switch (message.Msg) {
    case window::kWmPaint:
      PaintHandler(message);
      return;
    case window::kWmEraseBkgnd:
      // WParam carries the address of the paint context as an integer, as PaintHandler sends it.
      // With 0 nothing is drawn, but the message still counts as handled.
      if (message.WParam != 0) EraseBackground(*reinterpret_cast<gdi::Dc*>(message.WParam));
      message.Result = 1;
      return;
    case CM_COLORCHANGED:
    case CM_FONTCHANGED: {
      // The children are told before TControl::WndProc invalidates this control. By then the new
      // colour or font is already stored, and those that follow the parent read it from there.
      TMessage m{message.Msg == CM_COLORCHANGED ? CM_PARENTCOLORCHANGED : CM_PARENTFONTCHANGED,
                 0, 0, 0};
      Broadcast(m);
      break;
    }
    default:
      break;
  }
  TControl::WndProc(message);
}

void TWinControl::DefaultHandler(TMessage& message) {
  // Messages from CM_BASE (0xB000) upwards belong to the framework and mean nothing to the window
  // layer, so they stop here with their Result untouched.
  if (handle_ != 0 && message.Msg < CM_BASE)
    message.Result = window::DefWindowProc(handle_, message.Msg, message.WParam, message.LParam);
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  TControl::SetBounds(left, top, width, height);
  if (handle_) {
    // Uses Width and Height rather than the arguments, because the inherited SetBounds has raised
    // negative sizes to 0.
    window::ResizeWindow(handle_, Width(), Height());
    window::MoveWindow(handle_, Left(), Top());
  }
}

// Each windowed child has an update area of its own, so the whole subtree is marked. Graphic
// children need no mark, as this window's paint draws them.
void TWinControl::Invalidate() {
  if (!handle_) return;
  window::InvalidateRect(handle_, nullptr, true);
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->Invalidate();
}

void TWinControl::Update() {
  if (handle_) window::UpdateWindow(handle_);
}

// Works in form client coordinates. A 100 by 50 control at (80, 10) on a form 150 wide and 100
// high starts as x 80 to 180 and is cut to 80 to 150. Overlapping siblings are not subtracted.
gdi::Region TWinControl::VisibleRegion(bool clip_children) {
  const gdi::Point o = FormOrigin();
  gdi::Rect r{o.x, o.y, o.x + Width(), o.y + Height()};
  for (const TControl* c = Parent(); c != nullptr; c = c->Parent()) {
    const gdi::Point po = c->FormOrigin();
    r = gdi::Intersect(r, {po.x, po.y, po.x + c->Width(), po.y + c->Height()});
  }
  gdi::Region region = gdi::Region::FromRect(r);
  if (clip_children) {
    for (TControl* c : controls_) {
      auto* w = dynamic_cast<TWinControl*>(c);
      if (w == nullptr || !w->Visible()) continue;
      const gdi::Point co = w->FormOrigin();
      region.Combine(region,
                     gdi::Region::FromRect({co.x, co.y, co.x + w->Width(), co.y + w->Height()}),
                     gdi::kRgnDiff);
    }
  }
  return region;
}

// The context draws into the framebuffer only, so the caller must follow with the form's Present
// for anything to appear, as InvertCaret does. Null when the control is on no form or the form has
// no window yet.
gdi::DcRef TWinControl::GetDC() {
  TCustomForm* form = ParentForm();
  if (form == nullptr || !form->Framebuffer()) return nullptr;
  return gdi::CreateWindowDC(form->Framebuffer(), FormOrigin(),
                             VisibleRegion((params_.Style & WS_CLIPCHILDREN) != 0));
}

void TWinControl::EraseBackground(gdi::Dc& dc) {
  gdi::Rect clip;
  dc.GetClipBox(&clip);
  gdi::FillRect(dc, {0, 0, Width(), Height()},
                gdi::Brush{gdi::kBsSolid, ColorToRGB(Color()), 0, nullptr});
}

void TWinControl::PaintControls(gdi::Dc& dc, const TRect& update) {
  TCustomForm* form = ParentForm();
  if (form == nullptr || !form->Framebuffer()) return;
  const gdi::Point o = FormOrigin();
  // Computed once: with many windowed children it costs a pass over them each.
  const gdi::Region own = VisibleRegion((params_.Style & WS_CLIPCHILDREN) != 0);
  for (TControl* c : std::vector<TControl*>(controls_)) {
    auto* g = dynamic_cast<TGraphicControl*>(c);
    if (g == nullptr || !g->Visible()) continue;
    // Bounds (10, 10, 30, 30) and an update of (0, 0, 20, 20) leave (10, 10, 20, 20) to paint.
    // With this window at (5, 5) in the form, the clip becomes (15, 15, 25, 25) and the context's
    // origin (15, 15).
    const TRect b = gdi::Intersect(g->BoundsRect(), update);
    if (b.IsEmpty()) continue;
    // The control's part of the update belongs to the context's visible part, as the
    // update region does: clipping set and removed while painting cannot widen it.
    gdi::Region visible = own;
    visible.Combine(visible, gdi::Region::FromRect(gdi::Offset(b, o.x, o.y)), gdi::kRgnAnd);
    gdi::DcRef cdc = gdi::CreateWindowDC(
        form->Framebuffer(), {o.x + g->Left(), o.y + g->Top()}, visible);
    g->PaintInto(*cdc);
  }
}

namespace {
void DrawCaretIfIn(HWND window, bool want_drawn);
}

void TWinControl::PaintHandler(TMessage& message) {
  window::Rect update;
  bool erase = false;
  if (!window::GetUpdateRect(handle_, &update, &erase)) return;
  // Comes before the test for a hidden form, so a window that cannot paint now does not go on
  // receiving WM_PAINT.
  window::ValidateRect(handle_, nullptr);
  TCustomForm* form = ParentForm();
  if (form == nullptr || !form->Framebuffer() || !Showing()) return;
  // The caret is drawn by inverting pixels. Painting over it while it is drawn would make the next
  // inversion leave a mark instead of removing one.
  DrawCaretIfIn(handle_, false);
  const TRect r{update.left, update.top, update.right, update.bottom};
  {
    const gdi::Point o = FormOrigin();
    gdi::Region visible = VisibleRegion((params_.Style & WS_CLIPCHILDREN) != 0);
    visible.Combine(visible, gdi::Region::FromRect(gdi::Offset(r, o.x, o.y)), gdi::kRgnAnd);
    gdi::DcRef dc = gdi::CreateWindowDC(form->Framebuffer(), o, visible);
    // Sent as a message rather than called, so a replaced WindowProc can take over the erasing.
    if (erase) Perform(window::kWmEraseBkgnd, reinterpret_cast<uint64_t>(dc.get()), 0);
    PaintWindow(*dc);
    PaintControls(*dc, r);
  }
  DrawCaretIfIn(handle_, true);
  const gdi::Point o = FormOrigin();
  // The update rectangle is in this window's coordinates, while Present expects the form's.
  form->Present(gdi::Offset(r, o.x, o.y));
  message.Result = 0;
}

// ---------------------------------------------------------------------------------------
// TCustomControl and forms.

const ClassInfo& TCustomControl::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TCustomControl>("TCustomControl").Build();
  return info;
}

TCustomControl::TCustomControl(TComponent* owner)
    : TWinControl(owner), canvas_(new TControlCanvas()) {}

TCustomControl::~TCustomControl() { delete canvas_; }

void TCustomControl::PaintWindow(gdi::Dc& dc) {
  PaintOnCanvas(canvas_, dc, Font(), [this] { Paint(); });
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

const ClassInfo& TCustomForm::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TCustomForm>("TCustomForm")
          .Republish("Color")
          .Default(clBtnFace)
          .Property("ClientHeight", &TCustomForm::ClientHeight, &TCustomForm::SetClientHeight)
          .Property("ClientWidth", &TCustomForm::ClientWidth, &TCustomForm::SetClientWidth)
          .Property("FormStyle", &TCustomForm::FormStyle, &TCustomForm::SetFormStyle)
          .Default(fsNormal)
          .Property("OnCreate", &TCustomForm::OnCreate)
          .Property("OnPaint", &TCustomForm::OnPaint)
          .Build();
  return info;
}

const ClassInfo& TForm::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TForm>("TForm").Build();
  return info;
}

TCustomForm::TCustomForm(TComponent* owner)
    : TWinControl(owner), canvas_(new TControlCanvas()) {
  SetColor(clBtnFace);
  // A form starts hidden, unlike other controls, and appears through Show.
  SetVisible(false);
  Screen().forms_.push_back(this);
}

TCustomForm::~TCustomForm() {
  std::erase(Screen().forms_, this);
  while (ControlCount() > 0) Controls(ControlCount() - 1)->SetParent(nullptr);
  // Must happen here: once this destructor ends, a virtual call would reach
  // TWinControl::DestroyWnd and skip the MDI client window and the framebuffer.
  if (HandleAllocated()) DestroyWnd();
  delete canvas_;
}

void TCustomForm::GetChildren(const GetChildProc& proc, TComponent* root) {
  TWinControl::GetChildren(proc, root);
  TComponent::GetChildren(proc, root);
}

void TCustomForm::SetFormStyle(TFormStyle s) {
  if (s == form_style_) return;
  form_style_ = s;
  // The MDI client window is made only in CreateWnd, so a changed style needs a new window.
  // Without a window this does nothing and the style applies when one is made.
  RecreateWnd();
}

HWND TCustomForm::ClientHandle() {
  if (form_style_ != fsMDIForm) return 0;
  // Makes sure the form's window exists, since CreateWnd is what fills client_handle_.
  Handle();
  return client_handle_;
}

void TCustomForm::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  params.Style &= ~WS_CHILD;
  params.Style |= WS_CLIPCHILDREN;
  // A zero parent makes CreateWnd choose a top-level window.
  params.WndParent = 0;
}

void TCustomForm::CreateWnd() {
  // Created before the window, so handlers and children that ask for a context during creation
  // find a picture to draw into. A form of size 0 still gets one pixel each way.
  framebuffer_ = gdi::Bitmap::CreateRgb(std::max(Width(), 1), std::max(Height(), 1));
  TWinControl::CreateWnd();
  if (form_style_ == fsMDIForm) {
    client_handle_ = window::CreateWindow(0, 0, Width(), Height());
    window::SetWindowProc(client_handle_, window::MakeWndProc(&window::DefWindowProc));
  }
}

void TCustomForm::DestroyWnd() {
  if (client_handle_) window::DestroyWindow(client_handle_);
  client_handle_ = 0;
  TWinControl::DestroyWnd();
  // Released last, since handlers of the destroy messages sent by the inherited method may still
  // draw.
  framebuffer_.reset();
}

void TCustomForm::Show() {
  // Visible is set first so that CreateParams puts WS_VISIBLE in the style. The Invalidate below
  // serves a window that existed already; a new one is invalidated by CreateWnd.
  SetVisible(true);
  Handle();
  Invalidate();
}

void TCustomForm::PaintWindow(gdi::Dc& dc) {
  PaintOnCanvas(canvas_, dc, Font(), [this] {
    if (OnPaint) OnPaint(this);
  });
}

void TCustomForm::Present(const TRect& rect) {
  if (!framebuffer_ || !HandleAllocated()) return;
  const TRect r = gdi::Intersect(rect, {0, 0, framebuffer_->width(), framebuffer_->height()});
  if (r.IsEmpty()) return;
  window::DcHandle dc = window::GetDC(Handle());
  window::BitmapHeader header;
  header.width = framebuffer_->width();
  // A negative height marks rows stored from the top down, as in a Windows DIB.
  header.height = -framebuffer_->height();
  header.bits = 32;
  // The source y is the distance of the rectangle's lower edge from the bottom of the picture: in
  // a framebuffer 100 high, rows 20 to 30 give 100 - 30 = 70.
  window::SetDIBitsToDevice(dc, r.left, r.top, r.Width(), r.Height(), r.left,
                            framebuffer_->height() - r.bottom, 0,
                            static_cast<uint32_t>(framebuffer_->height()), framebuffer_->bits(),
                            header);
  window::ReleaseDC(Handle(), dc);
}

// ---------------------------------------------------------------------------------------
// Application.

const ClassInfo& TApplication::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TApplication>("TApplication").Build();
  return info;
}

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}

TApplication::~TApplication() {
  if (handle_) DeallocateHWnd(handle_);
}

TApplication& Application() {
  // Never deleted, so code that runs while other statics are being destroyed can still use it.
  static TApplication* app = new TApplication(nullptr);
  return *app;
}

HWND TApplication::Handle() {
  // Made on first use, and again if the window has been destroyed in the meantime.
  if (handle_ == 0 || !window::IsWindow(handle_))
    handle_ = AllocateHWnd([this](TMessage& m) { AppWndProc(m); });
  return handle_;
}

void TApplication::AppWndProc(TMessage& message) {
  // The newest hook is asked first, and one that returns true ends the handling with its own
  // Result. UnhookMainWindow removes the newest, so hooks must be taken off in the reverse order
  // of adding.
  for (auto it = hooks_.rbegin(); it != hooks_.rend(); ++it)
    if ((*it)(message)) return;
  message.Result = window::DefWindowProc(handle_, message.Msg, message.WParam, message.LParam);
}

void TApplication::HookMainWindow(TWindowHook hook) { hooks_.push_back(std::move(hook)); }
void TApplication::UnhookMainWindow() {
  if (!hooks_.empty()) hooks_.pop_back();
}

void TApplication::HandleException(TObject* sender, const std::exception& e) {
  if (OnException) {
    OnException(sender, e);
    return;
  }
  std::fprintf(stderr, "%s\n", e.what());
}

namespace {
void CaretBlink();
}

bool TApplication::ProcessMessage() {
  window::Message m;
  if (!window::PeekMessage(&m, 0, 0, 0, window::kPmRemove)) return false;
  if (m.message == window::kWmQuit) {
    terminated_ = true;
    // True means a message was taken, even this one. Run ends because of the flag, while
    // ProcessMessages goes on until the queue is empty.
    return true;
  }
  if (m.message == window::kWmTimer && m.wparam == kCaretTimerId) {
    CaretBlink();
    return true;
  }
  try {
    window::DispatchMessage(m);
  } catch (const std::exception& e) {
    // Catches what MainWndProc does not see, such as exceptions from the procedures of windows
    // made by AllocateHWnd.
    HandleException(this, e);
  }
  // A procedure that does not paint must not keep WM_PAINT coming.
  if (m.message == window::kWmPaint) window::ValidateRect(m.window, nullptr);
  return true;
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
}

void TApplication::Run() {
  while (!terminated_) {
    if (ProcessMessage()) continue;
    // Reached only when the queue is empty. The queue and the terminate flag are not looked at
    // again until IdleWait returns, so it must not wait without end.
    if (IdleWait)
      IdleWait();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// ---------------------------------------------------------------------------------------
// TTimer.

const ClassInfo& TTimer::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TTimer>("TTimer")
                                     .Property("Enabled", &TTimer::Enabled, &TTimer::SetEnabled)
                                     .Default(true)
                                     .Property("Interval", &TTimer::Interval, &TTimer::SetInterval)
                                     .Default(1000u)
                                     .Property("OnTimer", &TTimer::OnTimer, &TTimer::SetOnTimer)
                                     .Build();
  return info;
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  window_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
}

TTimer::~TTimer() {
  enabled_ = false;
  DeallocateHWnd(window_);
}

void TTimer::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t v) {
  if (v == interval_) return;
  interval_ = v;
  UpdateTimer();
}

// Handlers should be set through here: assigning the OnTimer member directly does not start the
// system timer, which runs only while a handler is present.
void TTimer::SetOnTimer(TNotifyEvent e) {
  OnTimer = std::move(e);
  UpdateTimer();
}

// Stops the timer and starts it again only when it is enabled, has a handler and a nonzero
// interval, so any change starts a full new interval. The id 1 cannot clash, as the window belongs
// to this timer alone.
void TTimer::UpdateTimer() {
  window::KillTimer(window_, 1);
  if (enabled_ && interval_ != 0 && OnTimer) {
    if (window::SetTimer(window_, 1, interval_) == 0)
      throw EInvalidOp("Not enough timers available");
  }
}

void TTimer::WndProc(TMessage& message) {
  if (message.Msg == window::kWmTimer) {
    try {
      if (OnTimer) OnTimer(this);
    } catch (const std::exception& e) {
      // Caught here so that the timer is reported as the sender; from ProcessMessage it would be
      // the application.
      Application().HandleException(this, e);
    }
    return;
  }
  message.Result = window::DefWindowProc(window_, message.Msg, message.WParam, message.LParam);
}

// ---------------------------------------------------------------------------------------
// Caret.

namespace {

struct Caret {
  HWND window = 0;
  gdi::BitmapRef bitmap;
  CaretShape shape = CaretShape::kSolid;
  int32_t width = 0, height = 0;
  gdi::Point pos;
  int hide_count = 1;  // a new caret is hidden
  // Whether the pixels are inverted at this moment. Only InvertCaret changes it, apart from the
  // resets when a caret is created or destroyed.
  bool drawn = false;
  bool blink_on = true;  // the blink phase
};

thread_local Caret g_caret;
uint32_t g_blink_ms = 530;

// Inverting twice restores the picture, so one routine both draws and erases. Position, size and
// shape must therefore stay the same between the two calls. When the control or its context is
// gone it returns without changing drawn.
void InvertCaret() {
  Caret& c = g_caret;
  auto it = WindowControls().find(c.window);
  if (it == WindowControls().end()) return;
  TWinControl* control = it->second;
  gdi::DcRef dc = control->GetDC();
  if (!dc) return;
  const TRect r{c.pos.x, c.pos.y, c.pos.x + c.width, c.pos.y + c.height};
  switch (c.shape) {
    case CaretShape::kSolid:
      gdi::PatBlt(*dc, r.left, r.top, r.Width(), r.Height(), gdi::kDstInvert);
      break;
    case CaretShape::kGrey: {
      gdi::BitmapRef pattern = gdi::Bitmap::CreateMonochrome(8, 8);
      // A checkerboard: (0, 0) gives 0, (1, 0) gives 1, (1, 1) gives 0. With black and white as
      // the two colours, the XOR below leaves half of the pixels alone and inverts the other half.
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pattern->SetRaw(x, y, (x + y) & 1);
      dc->SetTextColor(0);
      dc->SetBkColor(0xFFFFFF);
      dc->SelectBrush(gdi::CreatePatternBrush(pattern));
      gdi::PatBlt(*dc, r.left, r.top, r.Width(), r.Height(), gdi::kPatInvert);
      break;
    }
    case CaretShape::kBitmap: {
      gdi::DcRef src = gdi::CreateCompatibleDC(nullptr);
      src->SelectBitmap(c.bitmap);
      // The bitmap is XORed in: its black pixels leave the picture as it is and its white ones
      // invert it.
      gdi::BitBlt(*dc, r.left, r.top, r.Width(), r.Height(), src.get(), 0, 0, gdi::kSrcInvert);
      break;
    }
  }
  c.drawn = !c.drawn;
  // The drawing went into the framebuffer, so just the caret's rectangle is copied to the display.
  if (TCustomForm* form = control->ParentForm()) {
    const gdi::Point o = control->FormOrigin();
    form->Present(gdi::Offset(r, o.x, o.y));
  }
}

void DrawCaretIfIn(HWND window, bool want_drawn) {
  Caret& c = g_caret;
  if (c.window != window || c.window == 0) return;
  // The caret is wanted only when the caller allows it, no hide is outstanding and the blink phase
  // is on. Inverting only on a difference makes repeated calls harmless.
  const bool should = want_drawn && c.hide_count == 0 && c.blink_on;
  if (should != c.drawn) InvertCaret();
}

void CaretBlink() {
  Caret& c = g_caret;
  if (c.window == 0) return;
  // The phase goes on changing while the caret is hidden; ShowCaret sets it back to on.
  c.blink_on = !c.blink_on;
  DrawCaretIfIn(c.window, true);
}

}  // namespace

bool CreateCaret(HWND window, const gdi::BitmapRef& bitmap, int32_t width, int32_t height,
                 CaretShape shape) {
  if (!window::IsWindow(window)) return false;
  // Erases the old caret with its own position and size before they are overwritten.
  DestroyCaret();
  Caret& c = g_caret;
  c = Caret{};
  c.window = window;
  // A bitmap overrides both the shape and the size passed in. Without one, a width or height of 0
  // becomes 1.
  c.shape = bitmap ? CaretShape::kBitmap : shape;
  c.bitmap = bitmap;
  c.width = bitmap ? bitmap->width() : std::max(width, 1);
  c.height = bitmap ? bitmap->height() : std::max(height, 1);
  window::SetTimer(window, kCaretTimerId, g_blink_ms);
  return true;
}

bool DestroyCaret() {
  Caret& c = g_caret;
  if (c.window == 0) return false;
  // Must precede the reset, which forgets where the inverted pixels are.
  if (c.drawn) InvertCaret();
  window::KillTimer(c.window, kCaretTimerId);
  c = Caret{};
  return true;
}

bool ShowCaret(HWND window) {
  Caret& c = g_caret;
  if (c.window == 0 || (window != 0 && window != c.window)) return false;
  // Hides are counted. A new caret has 1, so one show draws it; after two more hides the count is
  // 2, the next show leaves it hidden at 1 and the one after that draws it. Extra shows do not go
  // below 0.
  if (c.hide_count > 0) --c.hide_count;
  // Restarts the phase so the caret appears at once rather than at the next blink.
  c.blink_on = true;
  DrawCaretIfIn(c.window, true);
  return true;
}

bool HideCaret(HWND window) {
  Caret& c = g_caret;
  if (c.window == 0 || (window != 0 && window != c.window)) return false;
  ++c.hide_count;
  // Although it passes true, this erases the caret, because the count is now above 0.
  DrawCaretIfIn(c.window, true);
  return true;
}

bool SetCaretPos(int32_t x, int32_t y) {
  Caret& c = g_caret;
  if (c.window == 0) return false;
  const bool was = c.drawn;
  // Erases at the old place and draws at the new one. A caret that is hidden or in its off phase
  // just has its position changed.
  if (was) InvertCaret();
  c.pos = {x, y};
  if (was) InvertCaret();
  return true;
}

bool GetCaretPos(gdi::Point* out) {
  if (g_caret.window == 0 || out == nullptr) return false;
  *out = g_caret.pos;
  return true;
}

uint32_t GetCaretBlinkTime() { return g_blink_ms; }

bool SetCaretBlinkTime(uint32_t ms) {
  if (ms == 0) return false;
  g_blink_ms = ms;
  // A caret already blinking takes the new time at once; otherwise CreateCaret uses it for the
  // next one.
  if (g_caret.window) window::SetTimer(g_caret.window, kCaretTimerId, ms);
  return true;
}

bool CaretDrawn() { return g_caret.drawn; }

// ---------------------------------------------------------------------------------------
// Clipboard and registration.

std::string TClipboard::AsText() const { return window::GetClipboardText().value_or(""); }
void TClipboard::SetAsText(const std::string& text) { window::SetClipboardText(text); }
bool TClipboard::HasFormat(uint32_t format) const {
  return window::IsClipboardFormatAvailable(format);
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

void RegisterControlClasses() {
  // The static's initialiser runs once, even with several threads calling, so later calls do
  // nothing.
  static const bool once = [] {
    RegisterClasses({&TForm::StaticClass(), &TTimer::StaticClass()});
    return true;
  }();
  (void)once;
}

}  // namespace platform::forms
