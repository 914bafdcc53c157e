/*
 * Implements the windowed control, which owns a window handle, holds child controls and turns
 * window messages into painting, focus, keyboard and layout work. Handles are made on demand, the
 * parent's before the child's, and are entered in one shared map that leads from a handle back to
 * its control. Messages come in through MainWndProc, which guards against exceptions, and WndProc
 * sorts them, handing mouse messages on to graphic children that have no window. Drawing goes into
 * the form's framebuffer, clipped to the part of the control that is not covered. The order of
 * controls_ is the stacking order, the last one on top, and hit testing, clipping and repainting
 * all depend on it.
 */
#include "platform/forms/controls.h"

#include <algorithm>
#include <map>

#include "platform/forms/class_builder.h"
#include "platform/forms/controls_internal.h"
#include "platform/forms/input_internal.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"

namespace platform::forms {

// The map is built on the first call, so it is ready whatever the order in which static objects
// are set up. CreateWnd enters a control and DestroyWnd takes it out; the map does not own the
// pointers.
std::map<HWND, TWinControl*>& WindowControls() {
  static std::map<HWND, TWinControl*> controls;
  return controls;
}

// ---------------------------------------------------------------------------------------
// Window procedures.

window::WndProcRef MakeObjectInstance(TWndMethod method) {
  return window::MakeWndProc(
      [method = std::move(method)](HWND, uint32_t msg, uint64_t wparam, int64_t lparam) {
        TMessage m{msg, wparam, lparam, 0};
        method(m);
        return m.Result;
      });
}

void FreeObjectInstance(window::WndProcRef& instance) { instance.reset(); }

// Returns 0 when no window can be made. The window is not entered in WindowControls, so
// FindControl gives null for it, and the caller has to end it with DeallocateHWnd.
HWND AllocateHWnd(TWndMethod method) {
  const HWND w = window::CreateWindow(0, 0, 0, 0);
  if (w == 0) return 0;
  window::SetWindowProc(w, MakeObjectInstance(std::move(method)));
  return w;
}

void DeallocateHWnd(HWND window) {
  if (window != 0) window::DestroyWindow(window);
}

TWinControl* FindControl(HWND window) {
  const auto it = WindowControls().find(window);
  return it == WindowControls().end() ? nullptr : it->second;
}

window::WndProcRef GetWindowLongProc(HWND window) { return window::GetWindowProc(window); }

window::WndProcRef SetWindowLongProc(HWND window, window::WndProcRef proc) {
  return window::SetWindowProc(window, std::move(proc));
}

// Answers for windows of controls and for two indices; anything else gives 0, so 0 may mean an
// unknown window as well as a real value. Asking for the parent can create the parent's window,
// because it goes through Handle().
int64_t GetWindowLong(HWND window, int index) {
  TWinControl* control = FindControl(window);
  if (control == nullptr) return 0;
  if (index == GWL_EXSTYLE) return control->Params().ExStyle;
  if (index == GWL_HWNDPARENT)
    return control->Parent() != nullptr ? static_cast<int64_t>(control->Parent()->Handle()) : 0;
  return 0;
}

int64_t SetWindowLong(HWND window, int index, int64_t value) {
  TWinControl* control = FindControl(window);
  if (control == nullptr) return 0;
  // The old value has to be read before the change, since it is the return value.
  const int64_t before = GetWindowLong(window, index);
  if (index == GWL_EXSTYLE) {
    control->SetExStyle(static_cast<uint32_t>(value));
  } else if (index == GWL_HWNDPARENT) {
    // A handle that belongs to no control, 0 included, leaves the parent as it is; the repaint
    // below happens all the same. It comes after SetParent, so it covers the place under the new
    // parent.
    TWinControl* parent = FindControl(static_cast<HWND>(value));
    if (parent != nullptr && parent != control->Parent()) control->SetParent(parent);
    if (control->TransparentWindow()) control->InvalidateBeneath();
    control->Invalidate();
  }
  return before;
}

// ---------------------------------------------------------------------------------------
// TWinControl.

const ClassInfo& TWinControl::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TWinControl>("TWinControl").Build();
  return info;
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

// Children are let go, not deleted. The loop ends because detaching a child takes it out of
// controls_. RemoveControl destroys the window of a control that leaves its parent, so the last
// line matters for one that had no parent, such as a form.
TWinControl::~TWinControl() {
  // Leaving the parent while still a windowed control lets the form forget its focus.
  if (Parent() != nullptr) SetParent(nullptr);
  while (!controls_.empty()) controls_.back()->SetParent(nullptr);
  if (handle_) DestroyWnd();
}

// The child goes to the end of controls_ and so on top of its siblings. Its parent_ is set before
// the rest, because creating its window looks the parent up.
void TWinControl::InsertControl(TControl* c) {
  controls_.push_back(c);
  c->parent_ = this;
  if (auto* w = dynamic_cast<TWinControl*>(c)) tab_list_.push_back(w);
  if (c->parent_show_hint_) c->show_hint_ = ShowHint();
  c->NoteAnchors();
  if (c->parent_font_) {
    c->font_->Assign(Font());
    // Set again after the Assign, so that the child keeps following this control's font whatever
    // the assignment did to the flag.
    c->parent_font_ = true;
  }
  if (c->parent_color_) c->color_ = Color();
  // A child gets its window at once only if this control has one; otherwise CreateWnd makes it
  // later together with this one.
  if (auto* w = dynamic_cast<TWinControl*>(c); w && HandleAllocated()) w->Handle();
  c->Invalidate();
}

// The form is told and the window destroyed while the child still has its parent, since code run
// by either step may look for the form through parent_. That link is therefore cleared last.
void TWinControl::RemoveControl(TControl* c) {
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    if (TCustomForm* form = ParentForm()) form->ControlRemoved(w);
    if (w->HandleAllocated()) w->DestroyWnd();
    std::erase(tab_list_, w);
  }
  ForgetInputControl(c);
  std::erase(controls_, c);
  c->parent_ = nullptr;
}

// The loop runs over a copy because a handler may add or remove children. The children share one
// message, so a Result set by one of them is seen by the next.
void TWinControl::NotifyControls(uint32_t msg) {
  TMessage m{msg, 0, 0, 0};
  for (TControl* c : std::vector<TControl*>(controls_)) c->WindowProc(m);
}

// Takes a point in this control's client coordinates and looks from the topmost child down.
// Graphic children are searched first and windowed ones in a second pass, so where both kinds lie
// under the point the graphic one is returned, whatever their stacking order.
TControl* TWinControl::ControlAtPos(TPoint pos, bool allow_disabled, bool allow_windowed) const {
  for (int pass = 0; pass < (allow_windowed ? 2 : 1); ++pass) {
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
      TControl* c = *it;
      const bool windowed = dynamic_cast<TWinControl*>(c) != nullptr;
      if (windowed != (pass == 1)) continue;
      if (!c->Visible() || (!allow_disabled && !c->Enabled())) continue;
      if (PtInRect(c->BoundsRect(), pos)) return c;
    }
  }
  return nullptr;
}

// Gives the border width on one side: a plain border with a client edge takes 1 + 2 = 3 pixels.
// Without a window params_ is not filled in yet, so CreateParams is asked into a copy; that call
// creates the parent's window if there is a parent.
int32_t TWinControl::BorderInset() const {
  TCreateParams p = params_;
  if (handle_ == 0) const_cast<TWinControl*>(this)->CreateParams(p);
  int32_t inset = 0;
  if (p.Style & WS_BORDER) inset += 1;
  if (p.ExStyle & WS_EX_CLIENTEDGE) inset += 2;
  return inset;
}

TRect TWinControl::ClientRect() const {
  const int32_t i = BorderInset();
  // A width of 100 with an inset of 3 leaves 94. A control smaller than its borders gets an empty
  // client area, never a negative one.
  return {0, 0, std::max(Width() - 2 * i, 0), std::max(Height() - 2 * i, 0)};
}

TPoint TWinControl::ClientOrigin() const {
  const TPoint p = TControl::ClientOrigin();
  const int32_t i = BorderInset();
  return {p.x + i, p.y + i};
}

gdi::Point ClientFormOrigin(const TWinControl* control) {
  // A control without a parent is the form itself, whose client area starts at the framebuffer's
  // corner, so no inset is added.
  if (control->Parent() == nullptr) return {0, 0};
  const gdi::Point o = control->FormOrigin();
  const int32_t i = control->BorderInset();
  return {o.x + i, o.y + i};
}

void TWinControl::SetZOrder(bool topmost) {
  TControl::SetZOrder(topmost);
  if (Parent() != nullptr && Parent()->HandleAllocated()) Parent()->Invalidate();
}

void TWinControl::SetTabStop(bool v) {
  if (v == tab_stop_) return;
  tab_stop_ = v;
  Perform(CM_TABSTOPCHANGED, 0, 0);
}

int32_t TWinControl::TabOrder() const {
  if (Parent() == nullptr) return -1;
  const auto& list = Parent()->tab_list_;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

// The control is taken out before the index is applied, so the index counts places in the list
// without it: with A, B, C, moving A to 1 gives B, A, C. A negative or too large value puts it at
// the end.
void TWinControl::SetTabOrder(int32_t v) {
  if (Parent() == nullptr) return;
  auto& list = Parent()->tab_list_;
  std::erase(list, this);
  const size_t at = v < 0 ? list.size() : std::min<size_t>(static_cast<size_t>(v), list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), this);
}

std::vector<TWinControl*> TWinControl::TabOrderList() const { return tab_list_; }

namespace {
// Walks the tree depth first, listing a container before its own children, so the result is the
// order in which Tab visits them.
void AddTabOrder(const TWinControl* w, std::vector<TWinControl*>& out) {
  for (TWinControl* c : w->TabOrderList()) {
    out.push_back(c);
    AddTabOrder(c, out);
  }
}
}  // namespace

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool go_forward,
                                          bool check_tab_stop, bool check_parent) const {
  std::vector<TWinControl*> list;
  AddTabOrder(this, list);
  if (list.empty()) return nullptr;
  const auto found = std::find(list.begin(), list.end(), current);
  const int n = static_cast<int>(list.size());
  // The loop steps before it looks. When current is not in the list, going forward starts at n - 1
  // so that index 0 is tried first, and going back starts at 0 so that n - 1 is. The starting
  // control is tried last and may be returned itself.
  int start = found == list.end() ? (go_forward ? n - 1 : 0)
                                   : static_cast<int>(found - list.begin());
  int i = start;
  do {
    i = go_forward ? (i + 1) % n : (i + n - 1) % n;
    TWinControl* c = list[static_cast<size_t>(i)];
    if (c->CanFocus() && (!check_tab_stop || c->TabStop()) &&
        (!check_parent || c->Parent() == this))
      return c;
  } while (i != start);
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool go_forward, bool check_tab_stop) {
  if (TWinControl* next = FindNextControl(current, go_forward, check_tab_stop, false))
    next->SetFocus();
}

// One hidden or disabled ancestor is enough to refuse the focus, and so is the lack of a form.
bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c != nullptr; c = c->Parent()) {
    if (!c->Visible() || !c->Enabled()) return false;
  }
  return ParentForm() != nullptr;
}

bool TWinControl::Focused() const { return handle_ != 0 && GetFocus() == handle_; }

void TWinControl::SetFocus() {
  if (TCustomForm* form = ParentForm()) {
    form->SetFocusedControl(this);
  } else {
    forms::SetFocus(Handle());
  }
}

void TWinControl::SetCtl3D(bool v) {
  // Setting the value directly also stops the control from following its parent, so the same value
  // is a change while parent_ctl3d_ is still on.
  if (v == ctl3d_ && !parent_ctl3d_) return;
  ctl3d_ = v;
  parent_ctl3d_ = false;
  Perform(CM_CTL3DCHANGED, 0, 0);
  NotifyControls(CM_PARENTCTL3DCHANGED);
}

void TWinControl::SetParentCtl3D(bool v) {
  if (v == parent_ctl3d_) return;
  parent_ctl3d_ = v;
  if (v && Parent()) {
    ctl3d_ = Parent()->Ctl3D();
    Perform(CM_CTL3DCHANGED, 0, 0);
  }
}

void TWinControl::Realign() {
  TRect r = ClientRect();
  AlignControls(nullptr, r);
}

// Docks children by shrinking rect as each is placed, so the order of the alignments decides who
// gets the corners. In a 200 by 100 client area, a top bar 20 high takes the full width, a left
// pane 50 wide then gets 80 of height, and an alClient child gets the remaining 150 by 80. Heights
// and widths are read again after SetBounds, so a control that settles on another size takes up
// what it really has.
void TWinControl::AlignControls(TControl*, TRect& rect) {
  control_state_.Include(csAligning);
  const TRect client = ClientRect();
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : std::vector<TControl*>(controls_)) {
      if (c->Align() != a || !c->Visible()) continue;
      switch (a) {
        case alTop:
          c->SetBounds(rect.left, rect.top, rect.Width(), c->Height());
          rect.top += c->Height();
          break;
        case alBottom:
          c->SetBounds(rect.left, rect.bottom - c->Height(), rect.Width(), c->Height());
          rect.bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(rect.left, rect.top, c->Width(), rect.Height());
          rect.left += c->Width();
          break;
        case alRight:
          c->SetBounds(rect.right - c->Width(), rect.top, c->Width(), rect.Height());
          rect.right -= c->Width();
          break;
        case alClient:
          c->SetBounds(rect.left, rect.top, rect.Width(), rect.Height());
          break;
        default:
          break;
      }
    }
  }
  // Anchored controls keep their distances to the anchored edges.
  for (TControl* c : std::vector<TControl*>(controls_)) {
    // A noted parent size of zero both ways means there is nothing to measure from, so the child
    // stays put.
    if (c->Align() != alNone || (c->anchor_parent_.cx == 0 && c->anchor_parent_.cy == 0)) continue;
    const TAnchors an = c->Anchors();
    const TRect a = c->anchor_rect_;
    // New places are worked out from the noted rectangle and parent size, not from the current
    // bounds. If the client width went from 200 to 240, dw is 40: a child anchored left and right
    // grows by 40, one anchored only right moves by 40, and one anchored to neither moves by 20.
    const int32_t dw = client.Width() - c->anchor_parent_.cx;
    const int32_t dh = client.Height() - c->anchor_parent_.cy;
    int32_t l = a.left, t = a.top, w = a.Width(), h = a.Height();
    if (an.Contains(akRight)) {
      if (an.Contains(akLeft)) w += dw; else l += dw;
    } else if (!an.Contains(akLeft)) {
      l += dw / 2;
    }
    if (an.Contains(akBottom)) {
      if (an.Contains(akTop)) h += dh; else t += dh;
    } else if (!an.Contains(akTop)) {
      t += dh / 2;
    }
    c->SetBounds(l, t, w, h);
  }
  control_state_.Exclude(csAligning);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyPress(uint32_t& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

// A key passes through up to three stages: the form's dialog handling, the control's own event
// handler, and DefaultHandler. Each stage can end the journey, and without a form the dialog stage
// is skipped.
void TWinControl::KeyMessage(TMessage& message) {
  TCustomForm* form = ParentForm();
  const TShiftState shift = KeyboardShiftState();
  switch (message.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const uint64_t vk = message.WParam;
      // Escape cancels a drag under way, wherever the focus is.
      if (vk == window::kVkEscape && Drag().source != nullptr && Drag().started) {
        Drag().source->EndDrag(false);
        message.Result = 1;
        return;
      }
      const bool special = vk == window::kVkTab || vk == window::kVkReturn ||
                           vk == window::kVkEscape || (vk >= window::kVkLeft && vk <= window::kVkDown);
      // The control may claim the key before it is taken as a dialog key.
      const bool claimed =
          special && form != nullptr && Perform(CM_WANTSPECIALKEY, vk, message.LParam) != 0;
      // Kept for the WM_CHAR that follows this key, where the claim is not asked for again.
      // Without it, a Tab the control has claimed would be dropped there as a focus key.
      tab_claimed_ = vk == window::kVkTab && claimed;
      if (special && !claimed && form != nullptr) {
        // Plain Tab and Shift+Tab move the focus unless the dialog code asks for tabs. Any other
        // Tab goes on to KeyDown, while Return, Escape and the arrows are offered to the form as
        // CM_DIALOGKEY first.
        if (vk == window::kVkTab && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt) &&
            (Perform(WM_GETDLGCODE, 0, 0) & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) == 0) {
          form->SelectNext(form->ActiveControl(), !shift.Contains(ssShift), true);
          return;
        }
        if (vk != window::kVkTab && form->Perform(CM_DIALOGKEY, vk, message.LParam) != 0) {
          message.Result = 1;
          return;
        }
      }
      uint16_t key = static_cast<uint16_t>(message.WParam);
      // The handler gets the key by reference: it may replace it, and the new value goes on to
      // DefaultHandler, or set it to 0 to consume it.
      KeyDown(key, shift);
      // A consumed key reaches descendants' handlers as 0.
      message.WParam = key;
      if (key != 0) DefaultHandler(message);
      return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      uint16_t key = static_cast<uint16_t>(message.WParam);
      KeyUp(key, shift);
      message.WParam = key;
      if (key != 0) DefaultHandler(message);
      return;
    }
    case WM_CHAR: {
      const int64_t code = Perform(WM_GETDLGCODE, 0, 0);
      // Tab moved the focus when its key went down; a character another control took
      // as its accelerator is gone. Either way descendants see the character as 0.
      const bool tab_wanted = (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) != 0 || tab_claimed_;
      // Character 9 is Tab. The form's accelerators are tried only when the control does not ask
      // for characters, so a control that takes typing keeps its letters.
      if ((message.WParam == 9 && !tab_wanted && form) ||
          ((code & DLGC_WANTCHARS) == 0 && form != nullptr &&
           form->Perform(CM_DIALOGCHAR, message.WParam, message.LParam) != 0)) {
        message.WParam = 0;
        message.Result = 1;
        return;
      }
      uint32_t key = static_cast<uint32_t>(message.WParam);
      KeyPress(key);
      message.WParam = key;
      if (key != 0) DefaultHandler(message);
      return;
    }
    case WM_SYSCHAR:
      if (form != nullptr && form->Perform(CM_DIALOGCHAR, message.WParam, message.LParam) != 0)
        message.Result = 1;
      return;
    default:
      return;
  }
}

// Stops at the first child that sets Result. A windowed child broadcasts CM_DIALOGCHAR and
// CM_DIALOGKEY to its own children in turn, so those travel down the whole tree until one control
// answers.
void TWinControl::Broadcast(TMessage& message) {
  for (TControl* c : std::vector<TControl*>(controls_)) {
    c->WindowProc(message);
    if (message.Result != 0) return;
  }
}

// Reports only the children that root owns. The loop runs over controls_ itself, so proc must not
// add or remove children.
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

// Everything in params is wiped first, so an override has to call this before adding its own
// styles.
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
  CreateParams(params_);
  const int32_t width = WindowSide(params_.Width), height = WindowSide(params_.Height);
  // A form is a window of its own on the display; windowed controls are drawn into their
  // form's framebuffer, so they stay windows of the layer's tables.
  // A tool window (a drop-down list's) floats above the others and is not activated.
  if (params_.WndParent != 0)
    handle_ = window::CreateWindow(params_.X, params_.Y, width, height);
  else if (params_.ExStyle & WS_EX_TOOLWINDOW)
    handle_ = window::CreateFloatingWindow(window::FloatingKind::kTool, params_.X, params_.Y, width,
                                           height);
  else
    handle_ =
        window::CreateTopLevelWindow(params_.X, params_.Y, width, height, params_.Caption.c_str());
  // Thrown before the map or the procedure is touched, so a failed attempt leaves handle_ at 0 and
  // nothing to undo.
  if (handle_ == 0) throw EInvalidOp("Error creating window");
  // The control has to be in the map and its procedure installed before the create message is
  // performed, because handlers may look it up or send to its window. The children follow, as they
  // need this handle for their own parameters.
  WindowControls()[handle_] = this;
  instance_ = MakeObjectInstance([this](TMessage& m) { MainWndProc(0, m); });
  window::SetWindowProc(handle_, instance_);
  Perform(window::kWmCreate, 0, 0);
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->Handle();
  window::InvalidateRect(handle_, nullptr, true);
}

// Needs an existing window; the callers here check that. Children go first, and the destroy
// messages are sent while the procedure and the map entry still stand. handle_ is cleared near the
// end, so a handler that asks for Handle() meanwhile gets the old window and does not create
// another.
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
  // The focus stays with this control or the child that had it.
  TWinControl* focused = FindControl(GetFocus());
  bool inside = false;
  for (const TControl* c = focused; c != nullptr; c = c->Parent()) inside |= c == this;
  DestroyWnd();
  Handle();
  if (inside && focused->HandleAllocated()) {
    InputFocusRestore(focused->Handle());
  }
}

void TWinControl::MainWndProc(uint64_t, TMessage& message) {
  // The caret blinks on its window's timer whichever loop dispatches it (ours or the
  // host toolkit's), before the control's own procedure sees anything.
  if (message.Msg == window::kWmTimer && message.WParam == kCaretTimerId) {
    CaretBlink();
    return;
  }
  // The caller is the window layer, so an exception must not pass this point; it goes to the
  // application's handler and the message counts as done.
  try {
    WindowProc(message);
  } catch (const std::exception& e) {
    Application().HandleException(this, e);
  }
}

// Graphic children have no window, so their mouse messages arrive here. Null means that this
// control handles the message itself, which is also the result when it holds the capture or a
// control elsewhere does.
TControl* TWinControl::MouseMessageTarget(const TMessage& message) const {
  if (message.Msg < WM_MOUSEMOVE || message.Msg > WM_MBUTTONDBLCLK) return nullptr;
  // A graphic child holding the capture, else the topmost one under the point, takes it.
  TControl* capture = CaptureControl();
  if (capture != nullptr && capture != this) {
    if (capture->Parent() == this && dynamic_cast<TWinControl*>(capture) == nullptr)
      return capture;
  } else if (capture == nullptr) {
    // Each half is a signed 16-bit number: 0xFFFF reads as -1, a point just left of or above the
    // client area.
    const TPoint p{static_cast<int16_t>(message.LParam & 0xFFFF),
                   static_cast<int16_t>((message.LParam >> 16) & 0xFFFF)};
    TControl* c = ControlAtPos(p, false);
    if (c != nullptr && dynamic_cast<TWinControl*>(c) == nullptr) return c;
  }
  return nullptr;
}

void TWinControl::WndProc(TMessage& message) {
  if (message.Msg >= WM_MOUSEMOVE && message.Msg <= WM_MBUTTONDBLCLK) {
    if (TControl* target = MouseMessageTarget(message)) {
      // The point is shifted into the child's coordinates: (50, 30) over a child at (40, 25)
      // arrives as (10, 5). Both halves are narrowed to 16 bits when packed again, so that a
      // negative x does not spill into y.
      const int32_t x = static_cast<int16_t>(message.LParam & 0xFFFF) - target->Left();
      const int32_t y = static_cast<int16_t>((message.LParam >> 16) & 0xFFFF) - target->Top();
      message.Result = target->Perform(
          message.Msg, message.WParam,
          static_cast<int64_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                               static_cast<uint16_t>(x)));
      return;
    }
  }
  // Cases that return are finished here; those that break go on to the inherited handling as well.
  switch (message.Msg) {
    case window::kWmPaint:
      PaintHandler(message);
      return;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      KeyMessage(message);
      return;
    case WM_SETFOCUS:
      if (TCustomForm* form = ParentForm()) form->FocusChanged(this);
      break;
    case CM_ENTER:
      DoEnter();
      break;
    case CM_EXIT:
      DoExit();
      break;
    case CM_DIALOGCHAR:
    case CM_DIALOGKEY:
      Broadcast(message);
      return;
    case WM_COMMAND:
      // A child control's notice goes back to the control itself.
      if (message.LParam != 0) {
        // LParam holds the handle of the child that sent the notice. It gets the notice back as
        // CN_COMMAND, so a control class can react to its own events without help from its parent.
        if (TWinControl* child = FindControl(static_cast<HWND>(message.LParam));
            child != nullptr && child != this) {
          message.Result = child->Perform(CN_COMMAND, message.WParam, message.LParam);
          return;
        }
      }
      break;
    case WM_NCLBUTTONDOWN:
      BeginMoveSize(this, static_cast<int64_t>(message.WParam));
      return;
    case WM_NCPAINT:
      if (message.WParam != 0) PaintNonClient(*reinterpret_cast<gdi::Dc*>(message.WParam));
      return;
    case CM_PARENTCTL3DCHANGED:
      if (parent_ctl3d_ && Parent()) {
        ctl3d_ = Parent()->Ctl3D();
        Perform(CM_CTL3DCHANGED, 0, 0);
      }
      break;
    case CM_CTL3DCHANGED:
    case CM_ENABLEDCHANGED:
      Invalidate();
      break;
    case window::kWmEraseBkgnd:
      if (message.WParam != 0) EraseBackground(*reinterpret_cast<gdi::Dc*>(message.WParam));
      message.Result = 1;
      return;
    case CM_COLORCHANGED:
    case CM_FONTCHANGED: {
      // A separate message goes to the children, so a Result set by one of them does not show up
      // in the message that the inherited handling sees next.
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

// Hit tests are worked out here from the control's own geometry. Client coordinates start inside
// the border, so the border has negative ones: with an inset of 2, the point (-1, 5) is HTBORDER.
void TWinControl::DefaultHandler(TMessage& message) {
  if (message.Msg == WM_NCHITTEST) {
    const TPoint screen{static_cast<int16_t>(message.LParam & 0xFFFF),
                        static_cast<int16_t>((message.LParam >> 16) & 0xFFFF)};
    const TPoint p = ScreenToClient(screen);
    const TRect client = ClientRect();
    const int32_t i = BorderInset();
    if (PtInRect(client, p)) {
      message.Result = HTCLIENT;
    } else if (PtInRect({-i, -i, client.right + i, client.bottom + i}, p)) {
      message.Result = HTBORDER;
    } else {
      message.Result = HTNOWHERE;
    }
    return;
  }
  // Numbers from CM_BASE up are the library's own messages, which the default window procedure has
  // no part in.
  if (handle_ != 0 && message.Msg < CM_BASE)
    message.Result = window::DefWindowProc(handle_, message.Msg, message.WParam, message.LParam);
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // The bounds are compared before and after the inherited call, not with the arguments, so what
  // counts is the place and size the control really ended up with.
  const TRect before = BoundsRect();
  TControl::SetBounds(left, top, width, height);
  const TRect after = BoundsRect();
  const bool sized = before.Width() != after.Width() || before.Height() != after.Height();
  const bool moved = before.left != after.left || before.top != after.top;
  if (handle_ && (sized || moved)) {
    window::ResizeWindow(handle_, WindowSide(Width()), WindowSide(Height()));
    // A form moves its own window on screen only when it is moved, so a position the
    // window system chose stays until the program asks for another.
    if (Parent() != nullptr || moved) window::MoveWindow(handle_, Left(), Top());
    if (sized) {
      const TRect c = ClientRect();
      // WM_SIZE carries the client size, not the outer one, with the height in the upper half: 300
      // by 200 is packed as 200 * 65536 + 300 = 13107500.
      Perform(WM_SIZE, 0, (static_cast<int64_t>(static_cast<uint16_t>(c.Height())) << 16) |
                              static_cast<uint16_t>(c.Width()));
    }
    if (moved) {
      Perform(WM_MOVE, 0, (static_cast<int64_t>(static_cast<uint16_t>(Top())) << 16) |
                              static_cast<uint16_t>(Left()));
    }
  }
  // Runs without a window too, so the children are already in place when one is created. A mere
  // move leaves their layout as it was.
  if (sized) Realign();
}

// Windowed children keep an update area of their own and have to be marked separately. Graphic
// children need no call, since they are painted as part of this window.
void TWinControl::Invalidate() {
  if (!handle_) return;
  window::InvalidateRect(handle_, nullptr, true);
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->Invalidate();
}

void TWinControl::Update() {
  if (handle_) window::UpdateWindow(handle_);
}

// A window's box in form coordinates. No sum overflows: places and sizes are held within
// 2^24 pixels (SetBounds).
static gdi::Rect BoxAt(gdi::Point origin, int32_t width, int32_t height) {
  return {origin.x, origin.y, origin.x + width, origin.y + height};
}

// Gives the part of this control that can be seen, in form coordinates: its box cut down to the
// client area of each ancestor, less whatever covers it. Transparent windows are not taken out,
// because what lies beneath has to be drawn for them to show it.
gdi::Region TWinControl::VisibleRegion(bool clip_children) {
  gdi::Rect r = BoxAt(FormOrigin(), Width(), Height());
  for (const TWinControl* c = Parent(); c != nullptr; c = c->Parent()) {
    const gdi::Point po = ClientFormOrigin(c);
    const TRect cr = c->ClientRect();
    r = gdi::Intersect(r, gdi::Offset(cr, po.x, po.y));
  }
  // Windowed siblings above this one and above each parent cover it; the covered parts
  // are taken out in one step, however many windows there are.
  std::vector<gdi::Rect> covered;
  // Siblings after w in the list lie above it. The climb repeats this for each ancestor, as a
  // window covering the parent covers this control too.
  for (const TWinControl* w = this; w->Parent() != nullptr; w = w->Parent()) {
    const auto& siblings = w->Parent()->controls_;
    auto it = std::find(siblings.begin(), siblings.end(), w);
    if (it == siblings.end()) continue;
    for (++it; it != siblings.end(); ++it) {
      auto* s = dynamic_cast<TWinControl*>(*it);
      if (s == nullptr || !s->Visible() || s->TransparentWindow()) continue;
      covered.push_back(BoxAt(s->FormOrigin(), s->Width(), s->Height()));
    }
  }
  if (clip_children) {
    for (TControl* c : controls_) {
      auto* w = dynamic_cast<TWinControl*>(c);
      if (w == nullptr || !w->Visible() || w->TransparentWindow()) continue;
      covered.push_back(BoxAt(w->FormOrigin(), w->Width(), w->Height()));
    }
  }
  gdi::Region region = gdi::Region::FromRect(r);
  if (!covered.empty()) region.Combine(region, gdi::Region::FromRects(covered), gdi::kRgnDiff);
  return region;
}

// Returns null without a form or framebuffer, so callers have to check. The whole-window context
// starts at the outer corner and can reach the border; the other starts at the client corner and
// is clipped to the client area.
gdi::DcRef TWinControl::GetDC(bool whole_window) {
  TCustomForm* form = ParentForm();
  if (form == nullptr || !form->Framebuffer()) return nullptr;
  gdi::Region visible = VisibleRegion((params_.Style & WS_CLIPCHILDREN) != 0);
  if (whole_window) return gdi::CreateWindowDC(form->Framebuffer(), FormOrigin(), visible);
  const gdi::Point o = ClientFormOrigin(this);
  visible.Combine(visible, gdi::Region::FromRect(gdi::Offset(ClientRect(), o.x, o.y)),
                  gdi::kRgnAnd);
  return gdi::CreateWindowDC(form->Framebuffer(), o, visible);
}

// The rectangle shrinks by one after the frame, so that the sunken edge is drawn inside it. The
// widths have to agree with BorderInset, or the client area would overlap the border.
void TWinControl::PaintNonClient(gdi::Dc& dc) {
  const TCreateParams& p = params_;
  gdi::Rect r{0, 0, Width(), Height()};
  if (p.Style & WS_BORDER) {
    gdi::FrameRect(dc, r, gdi::Brush{gdi::kBsSolid, ColorToRGB(clWindowFrame), 0, nullptr});
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  if (p.ExStyle & WS_EX_CLIENTEDGE) gdi::DrawEdge(dc, &r, gdi::kEdgeSunken, gdi::kBfRect);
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
  const gdi::Point o = ClientFormOrigin(this);
  // Computed once: with many windowed children it costs a pass over them each.
  const gdi::Region own = VisibleRegion((params_.Style & WS_CLIPCHILDREN) != 0);
  // Painted in list order, so a later graphic child draws over an earlier one. Those outside the
  // update area are skipped.
  for (TControl* c : std::vector<TControl*>(controls_)) {
    auto* g = dynamic_cast<TGraphicControl*>(c);
    if (g == nullptr || !g->Visible()) continue;
    const TRect b = gdi::Intersect(g->BoundsRect(), update);
    if (b.IsEmpty()) continue;
    // The control's part of the update belongs to the context's visible part, as the
    // update region does: clipping set and removed while painting cannot widen it.
    gdi::Region visible = own;
    visible.Combine(visible, gdi::Region::FromRect(gdi::Offset(b, o.x, o.y)), gdi::kRgnAnd);
    // The context's origin is the child's own corner, so the child draws from (0, 0) wherever it
    // stands.
    gdi::DcRef cdc = gdi::CreateWindowDC(
        form->Framebuffer(), {o.x + g->Left(), o.y + g->Top()}, visible);
    g->PaintInto(*cdc);
  }
}

void TWinControl::SetExStyle(uint32_t ex_style) {
  // Has to be read before the new style is stored, for comparison. Only a change of transparency
  // causes a repaint here.
  const bool was_transparent = TransparentWindow();
  params_.ExStyle = ex_style;
  if (was_transparent == TransparentWindow() || !handle_) return;
  // What lay beneath was cut out of the parent and the lower siblings, or now must be.
  InvalidateBeneath();
  Invalidate();
}

void TWinControl::InvalidateBeneath() {
  if (Parent() == nullptr) return;
  const TRect b = BoundsRect();
  const window::Rect r{b.left, b.top, b.right, b.bottom};
  if (Parent()->HandleAllocated()) window::InvalidateRect(Parent()->Handle(), &r, true);
  for (TWinControl* s : OverlappedSiblings(false)) s->Invalidate();
}

// Lists the siblings above or below this one that are visible, have a window and share some area
// with it. Siblings' bounds are in the same parent coordinates, so they can be compared directly;
// boxes that merely touch do not count.
std::vector<TWinControl*> TWinControl::OverlappedSiblings(bool above) const {
  std::vector<TWinControl*> found;
  if (Parent() == nullptr) return found;
  const auto& siblings = Parent()->controls_;
  const auto self = std::find(siblings.begin(), siblings.end(), this);
  if (self == siblings.end()) return found;
  const TRect b = BoundsRect();
  const auto add = [&](TControl* c) {
    auto* w = dynamic_cast<TWinControl*>(c);
    if (w != nullptr && w->Visible() && w->HandleAllocated() &&
        !gdi::Intersect(b, w->BoundsRect()).IsEmpty())
      found.push_back(w);
  };
  if (above)
    std::for_each(self + 1, siblings.end(), add);
  else
    std::for_each(siblings.begin(), self, add);
  return found;
}

void TWinControl::PaintHandler(TMessage& message) {
  window::Rect update;
  bool erase = false;
  if (!window::GetUpdateRect(handle_, &update, &erase)) return;
  if (TransparentWindow()) {
    // What lies beneath is drawn first, so that this window paints over it.
    if (Parent() != nullptr) Parent()->Update();
    for (TWinControl* s : OverlappedSiblings(false)) s->Update();
    // Asked again because painting the parent and the siblings may have changed this window's
    // update area or left nothing to do.
    if (!window::GetUpdateRect(handle_, &update, &erase)) return;
  }
  // Done before drawing, so that an invalidation raised while painting stays pending and leads to
  // another paint; done afterwards, it would be wiped out.
  window::ValidateRect(handle_, nullptr);
  // Transparent windows over this one show its drawing: they paint again after it.
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->TransparentWindow()) w->Invalidate();
  for (TWinControl* s : OverlappedSiblings(true))
    if (s->TransparentWindow()) s->Invalidate();
  TCustomForm* form = ParentForm();
  if (form == nullptr || !form->Framebuffer() || !Showing()) return;
  // The caret is off while the content is drawn and comes back once everything is painted.
  DrawCaretIfIn(handle_, false);
  const TRect r = gdi::Intersect({update.left, update.top, update.right, update.bottom},
                                 ClientRect());
  {
    if (BorderInset() > 0) {
      // The border lies outside the client context, so it needs one for the whole window. If that
      // is null, WM_NCPAINT carries 0 and WndProc draws nothing.
      gdi::DcRef window_dc = GetDC(true);
      Perform(WM_NCPAINT, reinterpret_cast<uint64_t>(window_dc.get()), 0);
    }
    const gdi::Point o = ClientFormOrigin(this);
    gdi::Region visible = VisibleRegion((params_.Style & WS_CLIPCHILDREN) != 0);
    visible.Combine(visible, gdi::Region::FromRect(gdi::Offset(r, o.x, o.y)), gdi::kRgnAnd);
    gdi::DcRef dc = gdi::CreateWindowDC(form->Framebuffer(), o, visible);
    // Background first, then the control's own content, then the graphic children on top; the
    // context is clipped to the update area and the visible part.
    if (erase) Perform(window::kWmEraseBkgnd, reinterpret_cast<uint64_t>(dc.get()), 0);
    PaintWindow(*dc);
    PaintControls(*dc, r);
  }
  DrawCaretIfIn(handle_, true);
  const gdi::Point fo = FormOrigin();
  // Shows the whole outer box, not just the update area, since the border may have been redrawn
  // too.
  form->Present({fo.x, fo.y, fo.x + Width(), fo.y + Height()});
  message.Result = 0;
}

}  // namespace platform::forms
