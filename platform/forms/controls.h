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

// The framework's own messages.
inline constexpr uint32_t CM_BASE = 0xB000;
inline constexpr uint32_t CM_COLORCHANGED = CM_BASE + 25;
inline constexpr uint32_t CM_FONTCHANGED = CM_BASE + 26;
inline constexpr uint32_t CM_VISIBLECHANGED = CM_BASE + 27;
inline constexpr uint32_t CM_PARENTCOLORCHANGED = CM_BASE + 29;
inline constexpr uint32_t CM_PARENTFONTCHANGED = CM_BASE + 30;
inline constexpr uint32_t CM_INVALIDATE = CM_BASE + 34;

// Window styles the framework reads.
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;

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
  virtual TRect ClientRect() const { return {0, 0, width_, height_}; }
  int32_t ClientWidth() const { return ClientRect().Width(); }
  int32_t ClientHeight() const { return ClientRect().Height(); }
  virtual void SetClientWidth(int32_t v) { SetWidth(v); }
  virtual void SetClientHeight(int32_t v) { SetHeight(v); }

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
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
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a) { align_ = a; }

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

 protected:
  virtual void WndProc(TMessage& message);
  virtual void DefaultHandler(TMessage& message) {}
  virtual void ColorChanged() { Invalidate(); }

 private:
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
  // Destroys and creates the window again, keeping the control.
  void RecreateWnd();
  const TCreateParams& Params() const { return params_; }

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int i) const { return controls_[static_cast<size_t>(i)]; }
  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);
  // Sends the message to every child control.
  void Broadcast(TMessage& message);
  // The controls this one holds that the root owns, for the form writer.
  void GetChildren(const GetChildProc& proc, TComponent* root) override;
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void Invalidate() override;
  void Update() override;

  // The part of the form's framebuffer this window may paint, in form client
  // coordinates: its rectangle cut by its parents' and, when asked, without its
  // windowed children.
  gdi::Region VisibleRegion(bool clip_children);
  // The window context over the form's framebuffer (null when there is none).
  gdi::DcRef GetDC();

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

 private:
  HWND handle_ = 0;
  window::WndProcRef instance_;
  TCreateParams params_;
  std::vector<TControl*> controls_;
  friend class TControl;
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

enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
KVX_FORMS_ENUM(TFormStyle, fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop)

class TCustomForm : public TWinControl {
 public:
  KVX_FORMS_CLASS(TCustomForm, TWinControl)
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  void SetClientWidth(int32_t v) override { client_width_ = v; SetBounds(Left(), Top(), v, Height()); }
  void SetClientHeight(int32_t v) override { client_height_ = v; SetBounds(Left(), Top(), Width(), v); }
  TFormStyle FormStyle() const { return form_style_; }
  void SetFormStyle(TFormStyle s);
  // The MDI client window of an fsMDIForm (0 otherwise).
  HWND ClientHandle();
  void Show();
  void Hide() { SetVisible(false); }
  TCanvas* Canvas() const { return canvas_; }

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
  TFormStyle form_style_ = fsNormal;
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

// The forms of the program, in creation order.
class TScreen {
 public:
  int FormCount() const { return static_cast<int>(forms_.size()); }
  TCustomForm* Forms(int i) const { return forms_[static_cast<size_t>(i)]; }
  int32_t PixelsPerInch() const { return kScreenPixelsPerInch; }

 private:
  std::vector<TCustomForm*> forms_;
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
};
TApplication& Application();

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

// The clipboard's text.
class TClipboard {
 public:
  std::string AsText() const;
  void SetAsText(const std::string& text);
  bool HasFormat(uint32_t format) const;
};
TClipboard& Clipboard();
inline constexpr uint32_t CF_TEXT = window::kCfText;

// Registers the framework's control classes (TForm, TTimer, ...) once.
void RegisterControlClasses();

}  // namespace platform::forms
