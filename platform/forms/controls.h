// Controls and forms on the window layer. A windowed control's Handle is a window id:
// forms are top-level windows, windowed controls child windows. A form keeps the picture
// of its client area in a 32-bit framebuffer; painting draws into it through window
// contexts clipped to the painted window's visible part, and the painted rectangle is
// presented to the window layer when painting ends. Graphic controls have no window:
// their parent paints them.
//
// Messages reach a control through its WindowProc (replaceable), which starts at the
// control's WndProc; a windowed control's window procedure is made from MainWndProc.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/component.h"
#include "platform/forms/graphics.h"
#include "platform/window/cursors.h"
#include "platform/window/messages.h"

namespace platform::forms {

using HWND = window::WindowId;

struct TMessage {
  uint32_t Msg = 0;
  uint64_t WParam = 0;
  int64_t LParam = 0;
  int64_t Result = 0;
};
using TWndMethod = std::function<void(TMessage& message)>;

// Notices reflected to the focused control before the key message itself: CN_BASE plus
// the message; a non-zero answer ends the key there.
inline constexpr uint32_t CN_BASE = 0xBC00;

// The framework's own messages.
inline constexpr uint32_t CM_BASE = 0xB000;
inline constexpr uint32_t CM_ACTIVATE = CM_BASE + 0;
inline constexpr uint32_t CM_DEACTIVATE = CM_BASE + 1;
inline constexpr uint32_t CM_GOTFOCUS = CM_BASE + 2;
inline constexpr uint32_t CM_LOSTFOCUS = CM_BASE + 3;
inline constexpr uint32_t CM_CANCELMODE = CM_BASE + 4;
inline constexpr uint32_t CM_DIALOGKEY = CM_BASE + 5;
// WParam the character (a code point); answered 1 by the control it belongs to.
inline constexpr uint32_t CM_DIALOGCHAR = CM_BASE + 6;
inline constexpr uint32_t CM_FOCUSCHANGED = CM_BASE + 7;
inline constexpr uint32_t CM_PARENTFONTCHANGED = CM_BASE + 8;
inline constexpr uint32_t CM_PARENTCOLORCHANGED = CM_BASE + 9;
inline constexpr uint32_t CM_HITTEST = CM_BASE + 10;
inline constexpr uint32_t CM_VISIBLECHANGED = CM_BASE + 11;
inline constexpr uint32_t CM_ENABLEDCHANGED = CM_BASE + 12;
inline constexpr uint32_t CM_COLORCHANGED = CM_BASE + 13;
inline constexpr uint32_t CM_FONTCHANGED = CM_BASE + 14;
inline constexpr uint32_t CM_CURSORCHANGED = CM_BASE + 15;
inline constexpr uint32_t CM_CTL3DCHANGED = CM_BASE + 16;
inline constexpr uint32_t CM_PARENTCTL3DCHANGED = CM_BASE + 17;
inline constexpr uint32_t CM_TEXTCHANGED = CM_BASE + 18;
inline constexpr uint32_t CM_MOUSEENTER = CM_BASE + 19;  // LParam the control (graphic ones)
inline constexpr uint32_t CM_MOUSELEAVE = CM_BASE + 20;
inline constexpr uint32_t CM_MENUCHANGED = CM_BASE + 21;
// WParam a virtual key (Tab, an arrow, Return or Escape) about to be taken as a dialog
// key; a control that answers non-zero gets it as an ordinary key instead.
inline constexpr uint32_t CM_WANTSPECIALKEY = CM_BASE + 22;
inline constexpr uint32_t CM_BUTTONPRESSED = CM_BASE + 24;  // WParam the group, LParam the sender
inline constexpr uint32_t CM_SHOWINGCHANGED = CM_BASE + 25;
inline constexpr uint32_t CM_ENTER = CM_BASE + 26;
inline constexpr uint32_t CM_EXIT = CM_BASE + 27;
inline constexpr uint32_t CM_SHOWHINTCHANGED = CM_BASE + 34;
inline constexpr uint32_t CM_PARENTSHOWHINTCHANGED = CM_BASE + 35;
inline constexpr uint32_t CM_SYSCOLORCHANGE = CM_BASE + 36;
inline constexpr uint32_t CM_TABSTOPCHANGED = CM_BASE + 40;
inline constexpr uint32_t CM_CONTROLLISTCHANGE = CM_BASE + 44;
inline constexpr uint32_t CM_CHILDKEY = CM_BASE + 46;
inline constexpr uint32_t CM_HINTSHOW = CM_BASE + 48;
inline constexpr uint32_t CM_RECREATEWND = CM_BASE + 51;
inline constexpr uint32_t CM_INVALIDATE = CM_BASE + 52;
inline constexpr uint32_t CM_CONTROLCHANGE = CM_BASE + 54;

// The system's messages, by the names the controls use.
inline constexpr uint32_t WM_SETFOCUS = window::kWmSetFocus;
inline constexpr uint32_t WM_KILLFOCUS = window::kWmKillFocus;
inline constexpr uint32_t WM_SIZE = window::kWmSize;
inline constexpr uint32_t WM_MOVE = window::kWmMove;
inline constexpr uint32_t WM_PAINT = window::kWmPaint;
inline constexpr uint32_t WM_ERASEBKGND = window::kWmEraseBkgnd;
inline constexpr uint32_t WM_SETTEXT = window::kWmSetText;
inline constexpr uint32_t WM_GETTEXT = window::kWmGetText;
inline constexpr uint32_t WM_GETTEXTLENGTH = window::kWmGetTextLength;
inline constexpr uint32_t WM_CANCELMODE = window::kWmCancelMode;
inline constexpr uint32_t WM_SETCURSOR = window::kWmSetCursor;
inline constexpr uint32_t WM_MOUSEACTIVATE = window::kWmMouseActivate;
inline constexpr uint32_t WM_NEXTDLGCTL = window::kWmNextDlgCtl;
inline constexpr uint32_t WM_CONTEXTMENU = window::kWmContextMenu;
inline constexpr uint32_t WM_NCHITTEST = window::kWmNcHitTest;
inline constexpr uint32_t WM_NCPAINT = window::kWmNcPaint;
inline constexpr uint32_t WM_GETDLGCODE = window::kWmGetDlgCode;
inline constexpr uint32_t WM_NCLBUTTONDOWN = window::kWmNcLButtonDown;
inline constexpr uint32_t WM_KEYDOWN = window::kWmKeyDown;
inline constexpr uint32_t WM_KEYUP = window::kWmKeyUp;
inline constexpr uint32_t WM_CHAR = window::kWmChar;
inline constexpr uint32_t WM_SYSKEYDOWN = window::kWmSysKeyDown;
inline constexpr uint32_t WM_SYSKEYUP = window::kWmSysKeyUp;
inline constexpr uint32_t CN_KEYUP = CN_BASE + WM_KEYUP;
// A child's notice: the code in WParam's high word, the child's window in LParam. The
// parent hands it back to the child as CN_COMMAND.
inline constexpr uint32_t WM_COMMAND = window::kWmCommand;
inline constexpr uint32_t CN_COMMAND = CN_BASE + WM_COMMAND;
inline constexpr uint32_t CN_SYSKEYUP = CN_BASE + WM_SYSKEYUP;
inline constexpr uint32_t WM_SYSCHAR = window::kWmSysChar;
inline constexpr uint32_t WM_TIMER = window::kWmTimer;
inline constexpr uint32_t WM_MOUSEMOVE = window::kWmMouseMove;
inline constexpr uint32_t WM_LBUTTONDOWN = window::kWmLButtonDown;
inline constexpr uint32_t WM_LBUTTONUP = window::kWmLButtonUp;
inline constexpr uint32_t WM_LBUTTONDBLCLK = window::kWmLButtonDblClk;
inline constexpr uint32_t WM_RBUTTONDOWN = window::kWmRButtonDown;
inline constexpr uint32_t WM_RBUTTONUP = window::kWmRButtonUp;
inline constexpr uint32_t WM_RBUTTONDBLCLK = window::kWmRButtonDblClk;
inline constexpr uint32_t WM_MBUTTONDOWN = window::kWmMButtonDown;
inline constexpr uint32_t WM_MBUTTONUP = window::kWmMButtonUp;
inline constexpr uint32_t WM_MBUTTONDBLCLK = window::kWmMButtonDblClk;
inline constexpr uint32_t WM_MOUSEWHEEL = window::kWmMouseWheel;
inline constexpr uint32_t WM_CAPTURECHANGED = window::kWmCaptureChanged;
inline constexpr uint32_t WM_CUT = window::kWmCut;
inline constexpr uint32_t WM_COPY = window::kWmCopy;
inline constexpr uint32_t WM_PASTE = window::kWmPaste;
inline constexpr uint32_t WM_CLEAR = window::kWmClear;
inline constexpr uint32_t WM_UNDO = window::kWmUndo;
inline constexpr uint32_t WM_THEMECHANGED = window::kWmThemeChanged;
inline constexpr uint32_t WM_USER = window::kWmUser;
inline constexpr uint64_t MK_LBUTTON = window::kMkLButton;
inline constexpr uint64_t MK_RBUTTON = window::kMkRButton;
inline constexpr uint64_t MK_SHIFT = window::kMkShift;
inline constexpr uint64_t MK_CONTROL = window::kMkControl;
inline constexpr uint64_t MK_MBUTTON = window::kMkMButton;
inline constexpr int64_t HTNOWHERE = window::kHtNowhere;
inline constexpr int64_t HTCLIENT = window::kHtClient;
inline constexpr int64_t HTCAPTION = window::kHtCaption;
inline constexpr int64_t HTLEFT = window::kHtLeft;
inline constexpr int64_t HTRIGHT = window::kHtRight;
inline constexpr int64_t HTTOP = window::kHtTop;
inline constexpr int64_t HTTOPLEFT = window::kHtTopLeft;
inline constexpr int64_t HTTOPRIGHT = window::kHtTopRight;
inline constexpr int64_t HTBOTTOM = window::kHtBottom;
inline constexpr int64_t HTBOTTOMLEFT = window::kHtBottomLeft;
inline constexpr int64_t HTBOTTOMRIGHT = window::kHtBottomRight;
inline constexpr int64_t HTBORDER = window::kHtBorder;
// WM_GETDLGCODE's answers.
inline constexpr int64_t DLGC_WANTARROWS = 0x0001;
inline constexpr int64_t DLGC_WANTTAB = 0x0002;
inline constexpr int64_t DLGC_WANTALLKEYS = 0x0004;
inline constexpr int64_t DLGC_HASSETSEL = 0x0008;
inline constexpr int64_t DLGC_WANTCHARS = 0x0080;
inline constexpr int64_t DLGC_STATIC = 0x0100;
inline constexpr int64_t DLGC_BUTTON = 0x2000;

// Window styles the framework reads.
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
// Painted after its parent and the siblings beneath it, and not cut out of them, so what
// its context reads is what lies beneath.
inline constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr uint32_t WS_EX_CONTROLPARENT = 0x00010000;  // stored
// Window class styles (stored; the window layer redraws on size anyway).
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
inline constexpr uint32_t CS_DBLCLKS = 0x0008;

// A window procedure that calls method (the message's Result is returned).
window::WndProcRef MakeObjectInstance(TWndMethod method);
void FreeObjectInstance(window::WndProcRef& instance);
// A hidden window whose messages go to method; 0 on failure.
HWND AllocateHWnd(TWndMethod method);
void DeallocateHWnd(HWND window);

// Replaceable window procedures by index, as the system keeps them.
inline constexpr int GWL_WNDPROC = -4;
window::WndProcRef GetWindowLongProc(HWND window);
window::WndProcRef SetWindowLongProc(HWND window, window::WndProcRef proc);
// The other values by index, for a control's window (0 for any other window or index):
// GWL_EXSTYLE the extended style; GWL_HWNDPARENT the parent's window. Setting returns the
// value before. Setting the parent window to the control's own parent again only
// repaints the control (a transparent one with what lies beneath it); another control's
// window becomes its parent.
inline constexpr int GWL_HWNDPARENT = -8;
inline constexpr int GWL_EXSTYLE = -20;
int64_t GetWindowLong(HWND window, int index);
int64_t SetWindowLong(HWND window, int index, int64_t value);

class TWinControl;
class TCustomForm;

// The canvas of a control: the window context of its painting.
class TControlCanvas : public TCanvas {
 public:
  KVX_FORMS_CLASS(TControlCanvas, TCanvas)
  void SetDc(gdi::Dc* dc) { SetHandle(dc); }
};

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
KVX_FORMS_ENUM(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient)
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
KVX_FORMS_ENUM(TAnchorKind, akLeft, akTop, akRight, akBottom)
using TAnchors = TSet<TAnchorKind>;

enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
KVX_FORMS_ENUM(TShiftStateItem, ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble)
using TShiftState = TSet<TShiftStateItem>;
enum TMouseButton { mbLeft, mbRight, mbMiddle };
KVX_FORMS_ENUM(TMouseButton, mbLeft, mbRight, mbMiddle)

// The shift state of a mouse message's key bits, and of the keys held now.
TShiftState KeysToShiftState(uint64_t mk_bits);
TShiftState KeyboardShiftState();
// Whether caption's accelerator (the character after a single '&') is the character
// key, case ignored by the thread's locale.
bool IsAccel(uint32_t key, std::string_view caption);
// The caption without its '&' marks ("&&" stays one '&').
std::string StripHotkey(std::string_view caption);

using TMouseEvent =
    Event<void(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y)>;
using TMouseMoveEvent = Event<void(TObject* sender, TShiftState shift, int32_t x, int32_t y)>;
using TMouseWheelEvent = Event<void(TObject* sender, TShiftState shift, int32_t delta,
                                    TPoint mouse_pos, bool& handled)>;
// Key is a virtual-key code; setting it to 0 consumes the key.
using TKeyEvent = Event<void(TObject* sender, uint16_t& key, TShiftState shift)>;
// Key is a Unicode code point; setting it to 0 consumes the character.
using TKeyPressEvent = Event<void(TObject* sender, uint32_t& key)>;
using TContextPopupEvent = Event<void(TObject* sender, TPoint mouse_pos, bool& handled)>;

// Cursors by their framework numbers; Screen().Cursors maps them to window-layer cursors.
using TCursor = int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

// Stored only: text runs left to right, and nothing is dragged or docked.
enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
KVX_FORMS_ENUM(TBiDiMode, bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign,
               bdRightToLeftReadingOnly)
enum TDragKind { dkDrag, dkDock };
KVX_FORMS_ENUM(TDragKind, dkDrag, dkDock)
enum TDragMode { dmManual, dmAutomatic };
KVX_FORMS_ENUM(TDragMode, dmManual, dmAutomatic)

enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
KVX_FORMS_ENUM(TDragState, dsDragEnter, dsDragLeave, dsDragMove)
// Accept starts true when the handler is set (false without one).
using TDragOverEvent = Event<void(TObject* sender, TObject* source, int32_t x, int32_t y,
                                  TDragState state, bool& accept)>;
using TDragDropEvent = Event<void(TObject* sender, TObject* source, int32_t x, int32_t y)>;
// Target is null when the drag ended without a drop.
using TEndDragEvent = Event<void(TObject* sender, TObject* target, int32_t x, int32_t y)>;

enum TControlStyleItem {
  csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents, csFramed,
  csSetCaption, csOpaque, csDoubleClicks, csFixedWidth, csFixedHeight, csNoDesignVisible,
  csReplicatable, csNoStdEvents, csDisplayDragImage, csReflector, csActionClient, csMenuEvents
};
KVX_FORMS_ENUM(TControlStyleItem, csAcceptsControls, csCaptureMouse, csDesignInteractive,
               csClickEvents, csFramed, csSetCaption, csOpaque, csDoubleClicks, csFixedWidth,
               csFixedHeight, csNoDesignVisible, csReplicatable, csNoStdEvents,
               csDisplayDragImage, csReflector, csActionClient, csMenuEvents)
using TControlStyle = TSet<TControlStyleItem>;
enum TControlStateItem { csLButtonDown, csClicked, csFocusing, csCreating, csAligning };
using TControlState = TSet<TControlStateItem>;

class TControl;
class TPopupMenu;
class TBasicAction;

// Limits of a control's size (0: none).
class TSizeConstraints : public TPersistent {
 public:
  KVX_FORMS_CLASS(TSizeConstraints, TPersistent)
  explicit TSizeConstraints(TControl* control = nullptr) : control_(control) {}
  int32_t MaxHeight() const { return max_height_; }
  int32_t MaxWidth() const { return max_width_; }
  int32_t MinHeight() const { return min_height_; }
  int32_t MinWidth() const { return min_width_; }
  void SetMaxHeight(int32_t v);
  void SetMaxWidth(int32_t v);
  void SetMinHeight(int32_t v);
  void SetMinWidth(int32_t v);
  void Assign(const TPersistent* source) override;
  // Width and height brought within the limits.
  void Apply(int32_t& width, int32_t& height) const;

 private:
  void Changed();
  TControl* control_;
  int32_t max_height_ = 0, max_width_ = 0, min_height_ = 0, min_width_ = 0;
};

class TControl : public TComponent {
 public:
  KVX_FORMS_CLASS(TControl, TComponent)
  explicit TControl(TComponent* owner);
  ~TControl() override;

  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetLeft(int32_t v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int32_t v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int32_t v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int32_t v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  void SetBoundsRect(const TRect& r) { SetBounds(r.left, r.top, r.Width(), r.Height()); }
  virtual TRect ClientRect() const { return {0, 0, width_, height_}; }
  int32_t ClientWidth() const { return ClientRect().Width(); }
  int32_t ClientHeight() const { return ClientRect().Height(); }
  virtual void SetClientWidth(int32_t v) { SetWidth(v); }
  virtual void SetClientHeight(int32_t v) { SetHeight(v); }
  // The client area's origin on screen, and conversions to and from it.
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible itself and every parent up to a visible form.
  bool Showing() const;
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TFont* Font() const { return font_; }
  void SetFont(TFont* f) { font_->Assign(f); }
  bool ParentColor() const { return parent_color_; }
  void SetParentColor(bool v);
  bool ParentFont() const { return parent_font_; }
  void SetParentFont(bool v);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);
  const std::string& Text() const { return caption_; }
  void SetText(const std::string& text) { SetCaption(text); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool v);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors a);
  TSizeConstraints* Constraints() const { return constraints_; }
  void SetConstraints(TSizeConstraints* c) { constraints_->Assign(c); }
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& h) { hint_ = h; }
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return parent_show_hint_; }
  void SetParentShowHint(bool v);
  TPopupMenu* PopupMenu() const { return popup_menu_; }
  void SetPopupMenu(TPopupMenu* menu);
  TBasicAction* Action() const { return action_; }
  void SetAction(TBasicAction* action);
  // Stored only.
  TBiDiMode BiDiMode() const { return bidi_mode_; }
  void SetBiDiMode(TBiDiMode m) { bidi_mode_ = m; }
  bool ParentBiDiMode() const { return parent_bidi_mode_; }
  void SetParentBiDiMode(bool v) { parent_bidi_mode_ = v; }
  TDragKind DragKind() const { return drag_kind_; }
  void SetDragKind(TDragKind k) { drag_kind_ = k; }
  TDragMode DragMode() const { return drag_mode_; }
  void SetDragMode(TDragMode m) { drag_mode_ = m; }
  TCursor DragCursor() const { return drag_cursor_; }
  void SetDragCursor(TCursor c) { drag_cursor_ = c; }

  // Drag and drop within the control's form. While dragging the control holds the mouse;
  // the control under the pointer is asked through DragOver (entered, moved over, left)
  // whether it takes the drop, and gets DragDrop when the button comes up over it;
  // OnEndDrag then tells the source. An immediate drag starts at once, another once the
  // pointer moved threshold pixels (negative: 5) with the button held; until then the
  // button's release is an ordinary click. With dmAutomatic a left button going down
  // begins a drag that is not immediate.
  void BeginDrag(bool immediate, int32_t threshold = -1);
  // Whether this control is the source of a drag, begun or waiting for the threshold.
  bool Dragging() const;
  // Ends the drag this control is the source of, dropping where the pointer is when drop
  // and the control under it accepted.
  void EndDrag(bool drop);
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;
  // The control a drag would be over at a screen point: the topmost visible, enabled
  // control there inside form (form itself when none).
  static TControl* FindDragTarget(TWinControl* form, TPoint screen);

  TControlStyle ControlStyle() const { return control_style_; }
  void SetControlStyle(TControlStyle s) { control_style_ = s; }
  TControlState ControlState() const { return control_state_; }
  void SetControlState(TControlState s) { control_state_ = s; }

  // The mouse capture: every mouse message goes to this control until released.
  bool MouseCapture() const;
  void SetMouseCapture(bool v);
  // Front and back of its parent's children (windowed and graphic controls apart).
  void BringToFront() { SetZOrder(true); }
  void SendToBack() { SetZOrder(false); }
  virtual void SetZOrder(bool topmost);

  TWndMethod WindowProc;
  // Sends a message straight to WindowProc.
  int64_t Perform(uint32_t msg, uint64_t wparam, int64_t lparam);
  virtual void Invalidate();
  void Repaint();
  virtual void Update() {}

  // The form this control lies on (null when none).
  TCustomForm* ParentForm() const;
  // The control's origin in the client area of its form.
  gdi::Point FormOrigin() const;

  void Loaded() override;
  void ReadState(TReader& reader) override;
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TMouseWheelEvent OnMouseWheel;
  TContextPopupEvent OnContextPopup;
  // Stored only.
  TNotifyEvent OnStartDock;
  TNotifyEvent OnEndDock;

  // What the framework's routing calls; descendants override.
  virtual void Click();
  virtual void DblClick();
  // A change of the action the control follows (check_defaults: only where the control
  // still has its defaults).
  virtual void ActionChange(TObject* sender, bool check_defaults);
  // The palette the control wants realized when it paints; none by default.
  virtual gdi::PaletteRef GetPalette() { return nullptr; }

 protected:
  virtual void WndProc(TMessage& message);
  virtual void DefaultHandler(TMessage& message) {}
  virtual void ColorChanged() { Invalidate(); }
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  // Wheel turned by delta (120 a notch): OnMouseWheel; whether it was handled.
  virtual bool DoMouseWheel(TShiftState shift, int32_t delta, TPoint mouse_pos);
  // The context menu at mouse_pos (screen; (-1, -1) from the keyboard): OnContextPopup,
  // then PopupMenu. Whether it was handled.
  virtual bool DoContextPopup(TPoint mouse_pos);
  void Notification(TComponent* component, TOperation operation) override;
  // x, y in this control's client coordinates.
  virtual void DragOver(TObject* source, int32_t x, int32_t y, TDragState state, bool& accept);
  virtual void DragDrop(TObject* source, int32_t x, int32_t y);
  virtual void DoEndDrag(TObject* target, int32_t x, int32_t y);

 private:
  void MouseMessage(TMessage& message);
  // The pointer moved to a screen point while this control is the drag source.
  void DragTo(TPoint screen);
  void NoteAnchors();
  int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TWinControl* parent_ = nullptr;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clWindow;
  bool parent_color_ = false;
  bool parent_font_ = true;
  TFont* font_;
  std::string caption_;
  TAlign align_ = alNone;
  TAnchors anchors_{akLeft, akTop};
  TSizeConstraints* constraints_;
  TCursor cursor_ = crDefault;
  std::string hint_;
  bool show_hint_ = false;
  bool parent_show_hint_ = true;
  TPopupMenu* popup_menu_ = nullptr;
  TBasicAction* action_ = nullptr;
  TBiDiMode bidi_mode_ = bdLeftToRight;
  bool parent_bidi_mode_ = true;
  TDragKind drag_kind_ = dkDrag;
  TDragMode drag_mode_ = dmManual;
  TCursor drag_cursor_ = crDrag;
  TControlStyle control_style_{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  TControlState control_state_;
  // Where the anchors hold the control, in its parent's client area (set when placed).
  TRect anchor_rect_;
  TSize anchor_parent_;
  friend class TWinControl;
};

// A control without a window, painted by its parent through Canvas.
class TGraphicControl : public TControl {
 public:
  KVX_FORMS_CLASS(TGraphicControl, TControl)
  explicit TGraphicControl(TComponent* owner);
  ~TGraphicControl() override;
  TCanvas* Canvas() const { return canvas_; }
  void Invalidate() override;
  // Paints into dc (the parent's paint context, origin at the control's top-left).
  void PaintInto(gdi::Dc& dc);

 protected:
  virtual void Paint() {}

 private:
  TControlCanvas* canvas_;
};

struct TCreateParams {
  std::string Caption;
  // The system window class the control stands for ("BUTTON" for push buttons); empty for
  // the framework's own.
  std::string WinClassName;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = 0;
};

class TWinControl : public TControl {
 public:
  KVX_FORMS_CLASS(TWinControl, TControl)
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  // The window, created on first use (with the parent's).
  HWND Handle();
  bool HandleAllocated() const { return handle_ != 0; }
  void HandleNeeded() { Handle(); }
  // Destroys and creates the window again, keeping the control: the same children,
  // text, bounds and focus.
  void RecreateWnd();
  const TCreateParams& Params() const { return params_; }
  // Replaces the extended style of the window's parameters; a change of
  // WS_EX_TRANSPARENT repaints the control and what lies beneath it.
  void SetExStyle(uint32_t ex_style);
  bool TransparentWindow() const { return (params_.ExStyle & WS_EX_TRANSPARENT) != 0; }
  // Repaints the parent's part under the control and the windowed siblings beneath it.
  void InvalidateBeneath();

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  // Children in z-order, bottom first.
  TControl* Controls(int i) const { return controls_[static_cast<size_t>(i)]; }
  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);
  // Sends the message to every child control (stops at the first nonzero Result).
  void Broadcast(TMessage& message);
  // Sends the message (WParam 0, LParam 0) to every child control.
  void NotifyControls(uint32_t msg);
  // The topmost visible child at pos (client coordinates): graphic controls above
  // windowed ones; disabled ones only when asked, windowed ones only when asked.
  TControl* ControlAtPos(TPoint pos, bool allow_disabled, bool allow_windowed = false) const;
  // The graphic child a mouse message of this window goes to (the one holding the capture,
  // else the topmost under the point), which WndProc hands it to; null when the window
  // keeps it. A descendant handling mouse messages itself leaves those alone.
  TControl* MouseMessageTarget(const TMessage& message) const;
  // The controls this one holds that the root owns, for the form writer.
  void GetChildren(const GetChildProc& proc, TComponent* root) override;
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  TRect ClientRect() const override;
  TPoint ClientOrigin() const override;
  void Invalidate() override;
  void Update() override;
  void SetZOrder(bool topmost) override;

  // Focus.
  bool TabStop() const { return tab_stop_; }
  void SetTabStop(bool v);
  // The position in the parent's tab order (-1 without a parent).
  int32_t TabOrder() const;
  void SetTabOrder(int32_t v);
  // Visible and enabled up to the form.
  virtual bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();
  // The children in tab order.
  std::vector<TWinControl*> TabOrderList() const;
  // The next control after current in tab order among every windowed control inside
  // this one (null: none).
  TWinControl* FindNextControl(TWinControl* current, bool go_forward, bool check_tab_stop,
                               bool check_parent) const;
  void SelectNext(TWinControl* current, bool go_forward, bool check_tab_stop);

  bool Ctl3D() const { return ctl3d_; }
  void SetCtl3D(bool v);
  bool ParentCtl3D() const { return parent_ctl3d_; }
  void SetParentCtl3D(bool v);
  // Arranges the aligned children in rect (the client area at first) and moves the
  // anchored ones with the client area.
  virtual void AlignControls(TControl* control, TRect& rect);
  void Realign();
  // Stored only.
  const std::string& ImeName() const { return ime_name_; }
  void SetImeName(const std::string& n) { ime_name_ = n; }
  int32_t ImeMode() const { return ime_mode_; }
  void SetImeMode(int32_t m) { ime_mode_ = m; }

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;

  // The part of the form's framebuffer this window may paint, in form client
  // coordinates: its rectangle cut by its parents' and, when asked, without its
  // windowed children.
  gdi::Region VisibleRegion(bool clip_children);
  // The window context over the form's framebuffer (null when there is none): the client
  // area, or with whole_window the window with its non-client border.
  gdi::DcRef GetDC(bool whole_window = false);
  // The non-client border's width on each side (WS_BORDER 1, WS_EX_CLIENTEDGE 2).
  int32_t BorderInset() const;

 protected:
  virtual void CreateParams(TCreateParams& params);
  virtual void CreateWnd();
  virtual void DestroyWnd();
  void WndProc(TMessage& message) override;
  void DefaultHandler(TMessage& message) override;
  void MainWndProc(uint64_t wparam_msg, TMessage& message);
  // WM_PAINT: erase, PaintWindow, then the graphic controls, then present.
  virtual void PaintHandler(TMessage& message);
  virtual void PaintWindow(gdi::Dc& dc) {}
  // Fills the background with Color.
  virtual void EraseBackground(gdi::Dc& dc);
  void PaintControls(gdi::Dc& dc, const TRect& update);
  // WM_NCPAINT: the border of WS_BORDER or WS_EX_CLIENTEDGE.
  virtual void PaintNonClient(gdi::Dc& dc);

  virtual void DoEnter();
  virtual void DoExit();
  // Key is 0 afterwards when a handler consumed it.
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyPress(uint32_t& key);
  virtual void KeyUp(uint16_t& key, TShiftState shift);

 private:
  void KeyMessage(TMessage& message);
  // The windowed siblings with a window whose bounds meet this control's, above it or
  // beneath it.
  std::vector<TWinControl*> OverlappedSiblings(bool above) const;
  HWND handle_ = 0;
  bool tab_claimed_ = false;  // the last Tab down was claimed as an ordinary key
  window::WndProcRef instance_;
  TCreateParams params_;
  std::vector<TControl*> controls_;  // z-order, bottom first
  std::vector<TWinControl*> tab_list_;
  bool tab_stop_ = false;
  bool ctl3d_ = true;
  bool parent_ctl3d_ = true;
  std::string ime_name_;
  int32_t ime_mode_ = 3;
  friend class TControl;
  friend class TCustomForm;
};

// A windowed control that paints itself on Canvas.
class TCustomControl : public TWinControl {
 public:
  KVX_FORMS_CLASS(TCustomControl, TWinControl)
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;
  TCanvas* Canvas() const { return canvas_; }

 protected:
  virtual void Paint() {}
  void PaintWindow(gdi::Dc& dc) override;

 private:
  TControlCanvas* canvas_;
};

// Where a form is placed when it is shown: poScreenCenter and poDesktopCenter centre it
// on the screen, poMainFormCenter and poOwnerFormCenter on the application's main form or
// the owning form (the screen when there is none); the others keep Left and Top.
enum TPosition {
  poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
  poMainFormCenter, poOwnerFormCenter
};
KVX_FORMS_ENUM(TPosition, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly,
               poScreenCenter, poDesktopCenter, poMainFormCenter, poOwnerFormCenter)

enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
KVX_FORMS_ENUM(TFormStyle, fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop)
// What closing a form does: caNone keeps it open; caHide and caFree hide it (the owner
// frees it); caMinimize hides it too, as no window is minimised here.
enum TCloseAction { caNone, caHide, caFree, caMinimize };
KVX_FORMS_ENUM(TCloseAction, caNone, caHide, caFree, caMinimize)
using TCloseEvent = Event<void(TObject* sender, TCloseAction& action)>;

class TCustomForm : public TWinControl {
 public:
  KVX_FORMS_CLASS(TCustomForm, TWinControl)
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  void SetClientWidth(int32_t v) override { client_width_ = v; SetBounds(Left(), Top(), v, Height()); }
  void SetClientHeight(int32_t v) override { client_height_ = v; SetBounds(Left(), Top(), Width(), v); }
  TFormStyle FormStyle() const { return form_style_; }
  // fsStayOnTop makes the form's window topmost (kept above the others); a change of
  // style makes the window anew.
  void SetFormStyle(TFormStyle s);
  // The MDI client window of an fsMDIForm (0 otherwise).
  HWND ClientHandle();
  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  // Places the form as Position says (Show does, before the form appears).
  void ApplyPosition();
  void Show();
  TCanvas* Canvas() const { return canvas_; }

  // Shows the form and runs a loop of its own until ModalResult is not 0 (a button's
  // ModalResult, or SetModalResult by a handler); the form is hidden again and the result
  // returned, ModalResult cleared. The other forms are disabled meanwhile.
  int32_t ShowModal();
  int32_t ModalResult() const { return modal_result_; }
  void SetModalResult(int32_t r) { modal_result_ = r; }
  // Closes the form (WM_CLOSE does the same): OnClose may keep it open; a modal form ends
  // its loop with mrCancel, another is hidden, and the main form also ends the program's
  // loop (Application().Terminate()).
  void Close();
  TCloseEvent OnClose;

  // The control that has the focus when the form is active (null: the form itself).
  TWinControl* ActiveControl() const { return active_control_; }
  void SetActiveControl(TWinControl* control);
  // Whether the form's window is the active window.
  bool Active() const { return active_; }
  // Moves the focus to control (null: the form); false when it cannot take it.
  bool SetFocusedControl(TWinControl* control);
  void FocusControl(TWinControl* control) { SetFocusedControl(control); }
  // Makes the form's window the active one.
  void Activate();
  TPoint ClientOrigin() const override;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;

  // The client area's picture (null before the window exists).
  const gdi::BitmapRef& Framebuffer() const { return framebuffer_; }
  // Copies rect (form client coordinates) of the framebuffer to the window layer.
  void Present(const TRect& rect);

  TNotifyEvent OnPaint;
  TNotifyEvent OnCreate;

  // The form's controls, then its components that have no parent.
  void GetChildren(const GetChildProc& proc, TComponent* root) override;
  bool HasParent() const override { return false; }

 protected:
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void PaintWindow(gdi::Dc& dc) override;

 private:
  void WndProc(TMessage& message) override;
  // The focus reached control (WM_SETFOCUS): CM_EXIT to the control that had it, CM_ENTER
  // to the new one.
  void FocusChanged(TWinControl* control);
  void ControlRemoved(TWinControl* control);
  friend class TWinControl;
  TFormStyle form_style_ = fsNormal;
  TPosition position_ = poDesigned;
  int32_t modal_result_ = 0;
  bool modal_ = false;  // inside ShowModal's loop
  TWinControl* active_control_ = nullptr;
  TWinControl* entered_ = nullptr;
  bool active_ = false;
  int32_t client_width_ = 0, client_height_ = 0;
  gdi::BitmapRef framebuffer_;
  HWND client_handle_ = 0;
  TControlCanvas* canvas_;
};

class TForm : public TCustomForm {
 public:
  KVX_FORMS_CLASS(TForm, TCustomForm)
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

// Tests: while set, a modal loop with nothing waiting calls the hook instead of waiting;
// the hook runs a step (keys, clicks, ...) and returns false when it has none left, which
// ends the loop with mrCancel (2) rather than waiting for ever.
using TModalStepHook = std::function<bool(TCustomForm& form)>;
void SetModalStepHook(TModalStepHook hook);

// The forms of the program, in creation order.
class TScreen {
 public:
  int FormCount() const { return static_cast<int>(forms_.size()); }
  TCustomForm* Forms(int i) const { return forms_[static_cast<size_t>(i)]; }
  int32_t PixelsPerInch() const { return kScreenPixelsPerInch; }
  // The cursor of the whole program while not crDefault (the controls' otherwise).
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  // The window-layer cursor of a framework cursor number (crDefault: the arrow).
  window::CursorHandle Cursors(TCursor c) const;
  TCustomForm* ActiveForm() const;
  TWinControl* ActiveControl() const;
  int32_t Width() const;
  int32_t Height() const;

 private:
  std::vector<TCustomForm*> forms_;
  TCursor cursor_ = crDefault;
  friend class TCustomForm;
};
TScreen& Screen();

using TExceptionEvent = Event<void(TObject* sender, const std::exception& e)>;
using TWindowHook = std::function<bool(TMessage& message)>;

class TApplication : public TComponent {
 public:
  KVX_FORMS_CLASS(TApplication, TComponent)
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  HWND Handle();
  TCustomForm* MainForm() const { return main_form_; }
  void SetMainForm(TCustomForm* form) { main_form_ = form; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& t) { title_ = t; }
  // Handles one message; false when the queue was empty.
  bool ProcessMessage();
  // Handles every message waiting, painting included.
  void ProcessMessages();
  // The loop: messages until Terminate (or WM_QUIT); idle waits through IdleWait.
  void Run();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // An exception a handler raised: OnException, or its message on standard error.
  void HandleException(TObject* sender, const std::exception& e);
  void HookMainWindow(TWindowHook hook);
  void UnhookMainWindow();

  // Whether one of the program's windows is the active window.
  bool Active() const;
  // Hints: shown for the control at rest under the mouse HintPause ms after it came
  // there, while ShowHint.
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool v);
  uint32_t HintPause() const { return hint_pause_; }
  void SetHintPause(uint32_t ms) { hint_pause_ = ms; }
  void HideHint();
  void CancelHint();
  // The hint window's text while it shows ("" when none).
  std::string HintShowing() const;
  HWND HintWindow() const;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;

  TExceptionEvent OnException;
  // What Run does when nothing is waiting (default: sleep a millisecond).
  std::function<void()> IdleWait;

 private:
  void AppWndProc(TMessage& message);
  HWND handle_ = 0;
  TCustomForm* main_form_ = nullptr;
  std::string title_;
  bool terminated_ = false;
  std::vector<TWindowHook> hooks_;
  bool show_hint_ = true;
  uint32_t hint_pause_ = 500;
};
TApplication& Application();

// The cursor's position on screen.
bool GetCursorPos(TPoint& out);
// The window with the keyboard focus (0: none) and its change: WM_KILLFOCUS to the old
// one, WM_SETFOCUS to the new one; the previous focus.
HWND GetFocus();
HWND SetFocus(HWND window);
// The control of a window of this thread (null: none).
TWinControl* FindControl(HWND window);
// The control that holds the mouse capture, windowed or graphic (null: none).
TControl* CaptureControl();
void SetCaptureControl(TControl* control);

// A timer component: OnTimer every Interval milliseconds while Enabled.
class TTimer : public TComponent {
 public:
  KVX_FORMS_CLASS(TTimer, TComponent)
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t v);
  TNotifyEvent OnTimer;
  void SetOnTimer(TNotifyEvent e);

 private:
  void UpdateTimer();
  void WndProc(TMessage& message);
  bool enabled_ = true;
  uint32_t interval_ = 1000;
  HWND window_ = 0;
};

// The caret: one per GUI thread, shown by inverting its rectangle in its window.
enum class CaretShape { kSolid, kGrey, kBitmap };
bool CreateCaret(HWND window, const gdi::BitmapRef& bitmap, int32_t width, int32_t height,
                 CaretShape shape = CaretShape::kSolid);
bool DestroyCaret();
bool ShowCaret(HWND window);
bool HideCaret(HWND window);
bool SetCaretPos(int32_t x, int32_t y);
bool GetCaretPos(gdi::Point* out);
uint32_t GetCaretBlinkTime();
bool SetCaretBlinkTime(uint32_t ms);
// Whether the caret is drawn at this moment (tests).
bool CaretDrawn();

// The clipboard: its text, and pictures in the formats TPicture registers (a bitmap, an
// enhanced metafile, a JPEG image once registered).
class TClipboard : public TPersistent {
 public:
  KVX_FORMS_CLASS(TClipboard, TPersistent)
  std::string AsText() const;
  void SetAsText(const std::string& text);
  bool HasFormat(uint32_t format) const;
  // Empties the clipboard and puts the graphic (a TBitmap, a TMetafile, a TJPEGImage, or
  // a TPicture's graphic) on it in the format its class is registered for. Throws
  // EInvalidGraphic for an empty picture or a class without a format.
  void Assign(const TPersistent* source) override;

 protected:
  // A TPicture takes the first registered format the clipboard holds (in the order of
  // registration, the bitmap last as any image reads as one); a TBitmap, TMetafile or
  // TJPEGImage takes its own class's format.
  // Throws EInvalidGraphic when the clipboard holds no such format or its bytes do not
  // read, leaving dest as it was.
  void AssignTo(TPersistent* dest) const override;
};
TClipboard& Clipboard();
inline constexpr uint32_t CF_TEXT = window::kCfText;

// Registers the framework's control classes (TForm, TTimer, ...) once.
void RegisterControlClasses();

}  // namespace platform::forms
