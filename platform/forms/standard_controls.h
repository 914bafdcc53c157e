// The framework's standard controls, drawn by us on the GDI layer: labels, single-line
// edits, push buttons, group boxes and panels. Each keeps its state (text, selection,
// pressed, ...) apart from its painting, so tests drive keys and mouse and read the state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/string_list.h"

namespace platform::forms {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
KVX_FORMS_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter)
enum TBorderStyle { bsNone, bsSingle };
KVX_FORMS_ENUM(TBorderStyle, bsNone, bsSingle)
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
KVX_FORMS_ENUM(TBevelCut, bvNone, bvLowered, bvRaised, bvSpace)

// A form's or button's answer when a modal form ends.
using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

// Push-button window styles.
inline constexpr uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;

// A caption without a window. With AutoSize (the default) the label takes its text's
// size; its accelerator ('&' mark) moves the focus to FocusControl.
class TLabel : public TGraphicControl {
 public:
  KVX_FORMS_CLASS(TLabel, TGraphicControl)
  explicit TLabel(TComponent* owner);

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  TWinControl* FocusControl() const { return focus_control_; }
  void SetFocusControl(TWinControl* c);
  // Resizes to the caption's extent (without its '&' marks) while AutoSize.
  void AdjustBounds();

 protected:
  void Paint() override;
  void WndProc(TMessage& message) override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TAlignment alignment_ = taLeftJustify;
  bool auto_size_ = true;
  bool transparent_ = false;
  TWinControl* focus_control_ = nullptr;
};

// A single line of editable text with a caret and a selection, both counted in characters
// (code points) of Text. Typing replaces the selection; Left, Right, Home and End move
// the caret (with Shift they extend the selection); Backspace and Delete erase;
// Ctrl+A, Ctrl+C, Ctrl+X and Ctrl+V select all and go through the clipboard. ReadOnly
// allows moving, selecting and copying only. Every change of Text, by the user or by
// a program, fires OnChange.
class TCustomEdit : public TCustomControl {
 public:
  KVX_FORMS_CLASS(TCustomEdit, TCustomControl)
  explicit TCustomEdit(TComponent* owner);

  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool v) { read_only_ = v; }
  // 0: no limit. Longer typing or pasting is cut to the limit; Text set by a program is not.
  int32_t MaxLength() const { return max_length_; }
  void SetMaxLength(int32_t v) { max_length_ = v < 0 ? 0 : v; }
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle s);
  bool AutoSelect() const { return auto_select_; }
  void SetAutoSelect(bool v) { auto_select_ = v; }
  // Set when the user changed the text; a program clears it.
  bool Modified() const { return modified_; }
  void SetModified(bool v) { modified_ = v; }

  // The selection: [SelStart, SelStart + SelLength) in characters; the caret stands at its
  // moving end. Out-of-range values are brought within the text.
  int32_t SelStart() const;
  void SetSelStart(int32_t v);
  int32_t SelLength() const;
  void SetSelLength(int32_t v);
  std::string SelText() const;
  // Replaces the selection by text (a program's edit: ReadOnly and MaxLength do not apply).
  void SetSelText(const std::string& text);
  void SelectAll();
  void ClearSelection();
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  void Clear() { SetText(""); }
  // The caret's character position.
  int32_t CaretPos() const { return caret_; }

  TNotifyEvent OnChange;

  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(uint32_t& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;

 protected:
  virtual void Change();
  void CreateParams(TCreateParams& params) override;
  void DoEnter() override;
  void Paint() override;
  void WndProc(TMessage& message) override;

  // Many lines (a memo's): a line ends at LF, CR LF or a lone CR, and the caret never
  // stands inside a CR LF. Enter breaks the line with CR LF, Up and Down move to the
  // nearest place on the line above or below, Home and End keep to the caret's line
  // (with Ctrl, the whole text's ends), pasted line breaks are kept.
  bool MultiLine() const { return multi_line_; }
  void SetMultiLine(bool on) { multi_line_ = on; }

 private:
  // Where each line starts and ends (its break excluded), in characters.
  struct Span {
    int32_t start, end;
  };
  std::vector<Span> Spans(const std::u32string& chars) const;
  static size_t LineOf(const std::vector<Span>& spans, int32_t pos);
  // The caret's place one character before or after pos, stepping over a whole CR LF.
  int32_t Step(int32_t pos, int direction) const;
  // Replaces the selection by chars as the user's edit: ReadOnly and MaxLength apply.
  void UserReplace(std::u32string chars);
  void Replace(const std::u32string& chars);
  void SetCaret(int32_t pos, bool extend);
  // The character position nearest to client (x, y).
  int32_t PosAt(int32_t x, int32_t y);
  int32_t Length() const;
  int32_t LineHeight();

  bool read_only_ = false;
  int32_t max_length_ = 0;
  TBorderStyle border_style_ = bsSingle;
  bool auto_select_ = true;
  bool modified_ = false;
  int32_t anchor_ = 0;  // the selection's fixed end
  int32_t caret_ = 0;   // its moving end
  int32_t scroll_x_ = 0;
  int32_t scroll_y_ = 0;  // multi-line: pixels of lines scrolled above the top
  bool multi_line_ = false;
  bool replacing_ = false;  // Text set from within: the selection is already right
};

class TEdit : public TCustomEdit {
 public:
  KVX_FORMS_CLASS(TEdit, TCustomEdit)
  explicit TEdit(TComponent* owner) : TCustomEdit(owner) {}
};

// A multi-line edit whose text is also its Lines: Text joins the lines with CR LF (no
// break after the last), and a text ending in a break has an empty last line. Changing
// Lines changes Text and the other way round; both fire OnChange once per change.
class TCustomMemo : public TCustomEdit {
 public:
  KVX_FORMS_CLASS(TCustomMemo, TCustomEdit)
  explicit TCustomMemo(TComponent* owner);
  ~TCustomMemo() override;

  TStrings* Lines() const;
  void SetLines(TStrings* lines);
  // While off, Enter is left to the form (its default button) and Ctrl+Enter breaks the
  // line.
  bool WantReturns() const { return want_returns_; }
  void SetWantReturns(bool v) { want_returns_ = v; }

  void KeyPress(uint32_t& key) override;

 protected:
  void Change() override;
  void WndProc(TMessage& message) override;

 private:
  void LinesChanged();
  std::unique_ptr<TStringList> lines_;
  bool want_returns_ = true;
  bool syncing_ = false;  // Lines and Text being brought together: no echo
};

class TMemo : public TCustomMemo {
 public:
  KVX_FORMS_CLASS(TMemo, TCustomMemo)
  explicit TMemo(TComponent* owner) : TCustomMemo(owner) {}
};

// A push button. A click (mouse released over it, Space, or Return while it has the
// focus; Return anywhere on its form while Default; Escape while Cancel) fires OnClick
// and then hands ModalResult to its form.
class TButton : public TCustomControl {
 public:
  KVX_FORMS_CLASS(TButton, TCustomControl)
  explicit TButton(TComponent* owner);

  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult r) { modal_result_ = r; }
  bool Default() const { return default_; }
  void SetDefault(bool v);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  // Held down by the mouse or Space (drawn sunken).
  bool Pressed() const { return pressed_; }

  void Click() override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyUp(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 protected:
  // A "BUTTON" window with the push-button style, or the default-button one while Default.
  void CreateParams(TCreateParams& params) override;
  void Paint() override;
  void WndProc(TMessage& message) override;

 private:
  void SetPressed(bool v);
  TModalResult modal_result_ = mrNone;
  bool default_ = false;
  bool cancel_ = false;
  bool pressed_ = false;
  bool mouse_held_ = false;
  bool space_held_ = false;
};

// A captioned etched frame holding other controls; aligned children stay inside the frame,
// below the caption.
class TGroupBox : public TCustomControl {
 public:
  KVX_FORMS_CLASS(TGroupBox, TCustomControl)
  explicit TGroupBox(TComponent* owner);
  // Where aligned children go.
  TRect DisplayRect() const;
  void AlignControls(TControl* control, TRect& rect) override;

 protected:
  void Paint() override;
  void WndProc(TMessage& message) override;
};

// A container with an outer and an inner bevel and a centred caption. Aligned children
// stay inside the bevels and BorderWidth.
class TPanel : public TCustomControl {
 public:
  KVX_FORMS_CLASS(TPanel, TCustomControl)
  explicit TPanel(TComponent* owner);

  TBevelCut BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TBevelCut b);
  TBevelCut BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TBevelCut b);
  int32_t BevelWidth() const { return bevel_width_; }
  void SetBevelWidth(int32_t w);
  int32_t BorderWidth() const { return border_width_; }
  void SetBorderWidth(int32_t w);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  // Where aligned children go.
  TRect DisplayRect() const;
  void AlignControls(TControl* control, TRect& rect) override;

 protected:
  void Paint() override;

 private:
  void Changed();
  TBevelCut bevel_outer_ = bvRaised;
  TBevelCut bevel_inner_ = bvNone;
  int32_t bevel_width_ = 1;
  int32_t border_width_ = 0;
  TAlignment alignment_ = taCenter;
};

// Registers the standard controls' classes once.
void RegisterStandardControlClasses();

}  // namespace platform::forms
