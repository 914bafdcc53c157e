// The building blocks of the run-time editor forms: a base form, TgCustomEditorForm, and
// controls on the framework's edit, combo box, list box, page control, button and group
// box and on our own check box and radio group, plus an up-down drawn by us. Compared with their bases the controls
//   - take values from the program without firing their own change events (the Set* and
//     Disable calls detach the event for their duration, also when they throw);
//   - tell the owning editor form (ValueChanged) whenever the user changed a value;
//   - Disable and Enable, blanking and colouring themselves;
//   - move the focus on Tab themselves, so that the editor works where no dialog manager
//     runs.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/instruments/check_box.h"
#include "platform/forms/combo_box.h"
#include "platform/forms/controls.h"
#include "platform/forms/list_box.h"
#include "platform/forms/page_control.h"
#include "platform/forms/standard_controls.h"

namespace brindle {

namespace pf = platform::forms;

// The base of the editor forms. ValueChanged is called by the editor controls the form
// owns whenever the user changed a value; the base does nothing with it.
class TgCustomEditorForm : public pf::TCustomForm {
 public:
  KVX_FORMS_CLASS(TgCustomEditorForm, pf::TCustomForm)
  explicit TgCustomEditorForm(pf::TComponent* owner);
  // Fires OnDestroy first.
  ~TgCustomEditorForm() override;
  virtual void ValueChanged() {}

  bool AutoScroll() const { return auto_scroll_; }
  void SetAutoScroll(bool v) { auto_scroll_ = v; }
  int32_t PixelsPerInch() const { return pixels_per_inch_; }
  void SetPixelsPerInch(int32_t v) { pixels_per_inch_ = v; }
  pf::TNotifyEvent OnDestroy;

 private:
  bool auto_scroll_ = true;
  int32_t pixels_per_inch_ = 96;
};

// Calls ValueChanged of owner when it is an editor form.
void NotifyEditorValueChanged(pf::TComponent* owner);

// The editors' Tab key: consumed, and the focus moves to the next tab stop after the
// form's active control (the previous one while Shift is down) when control's owner is
// a form. True when key was Tab. Only the control whose KeyDown passed the Tab key to
// EditorKeyDown moves the focus.
bool EditorTabKey(pf::TWinControl* control, uint32_t& key);
void EditorKeyDown(pf::TWinControl* control, uint16_t key);

// A control of Base with the editors' Tab key: the key going down is noted, and its
// character moves the focus instead of reaching Base.
template <class Base>
class TgEditorTabKeys : public Base {
 public:
  using Base::Base;
  void KeyDown(uint16_t& key, pf::TShiftState shift) override {
    EditorKeyDown(this, key);
    Base::KeyDown(key, shift);
  }
  void KeyPress(uint32_t& key) override {
    if (!EditorTabKey(this, key)) Base::KeyPress(key);
  }
};

class TgComponentEditorEdit : public TgEditorTabKeys<pf::TCustomEdit> {
 public:
  KVX_FORMS_CLASS(TgComponentEditorEdit, pf::TCustomEdit)
  explicit TgComponentEditorEdit(pf::TComponent* owner);

  // Disabled: greyed (clBtnFace) and emptied, OnChange not fired by the emptying.
  void Disable();
  void Enable();
  void SetEnabled(bool v) override;

  std::string GetAsString() const { return Text(); }
  // The trimmed text converted; 0 for an empty text or one that does not convert.
  int32_t GetAsInteger() const;
  double GetAsFloat() const;
  // Programmatic writes: OnChange detached, no OnUpdate, no ValueChanged; the text also
  // becomes the committed one.
  void SetAsString(const std::string& value);
  void SetAsInteger(int32_t value);
  void SetAsFloat(double value);
  // As the user would: the text set with its events, the form told, then committed.
  void SetIntegerByUser(int32_t value);
  void SetFloatByUser(double value);
  // A text that differs from the committed one becomes it: OnUpdate fires, and unless a
  // programmatic write runs, the owner's ValueChanged.
  void CommitText();
  const std::string& CommittedText() const { return committed_; }

  pf::TNotifyEvent OnUpdate;

  void KeyDown(uint16_t& key, pf::TShiftState shift) override;
  void KeyPress(uint32_t& key) override;

 protected:
  void DoEnter() override;
  void DoExit() override;
  void WndProc(pf::TMessage& message) override;

 private:
  // Sets the text with OnChange detached and the programmatic flag on.
  void WriteProgrammatically(const std::string& text);
  std::string committed_;
  bool programmatic_ = false;
};

// A pair of arrow buttons stepping the integer in its associated edit. Held down, it
// steps again after 500 ms and then every 50 ms.
class TgUpDown : public pf::TGraphicControl {
 public:
  KVX_FORMS_CLASS(TgUpDown, pf::TGraphicControl)
  explicit TgUpDown(pf::TComponent* owner);
  ~TgUpDown() override;

  TgComponentEditorEdit* Associate() const { return associate_; }
  // Places the up-down against the edit's right edge, at its height.
  void SetAssociate(TgComponentEditorEdit* edit);
  int16_t Min() const { return min_; }
  void SetMin(int16_t v) { min_ = v; }
  int16_t Max() const { return max_; }
  void SetMax(int16_t v) { max_ = v; }
  int32_t Increment() const { return increment_; }
  void SetIncrement(int32_t v) { increment_ = v; }

  void Disable();
  void Enable();
  // The associate's integer, 0 without one.
  int32_t GetValue() const;
  // Limited to Max, then Min, unless both are 0; as the user during a user step.
  void SetValue(int32_t value);

  // The halves in client coordinates.
  pf::TRect UpRect() const;
  pf::TRect DownRect() const;
  bool UpPressed() const;
  bool DownPressed() const;
  pf::TTimer* Timer() const { return timer_; }

  void MouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(pf::TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;

 protected:
  void Paint() override;
  void Notification(pf::TComponent* component, pf::TOperation operation) override;

 private:
  void TimerTick(pf::TObject* sender);
  // One step of Increment, up while the up half is pressed, else down.
  void UserStep();
  TgComponentEditorEdit* associate_ = nullptr;
  int16_t min_ = 0;
  int16_t max_ = 100;
  int32_t increment_ = 1;
  pf::TTimer* timer_;
  bool mouse_held_ = false;
  pf::TPoint mouse_{0, 0};
  bool user_step_ = false;
};

// A check box of the editors. Only OnClick is detached by SetAsBoolean and Disable, so a
// programmatic write still fires OnChange, PropertyChangedHook and the OPC output; OnClick
// fires from the change notification, after the value changed.
class TgComponentEditorCheckBox : public TgEditorTabKeys<TgCheckBox> {
 public:
  KVX_FORMS_CLASS(TgComponentEditorCheckBox, TgCheckBox)
  explicit TgComponentEditorCheckBox(pf::TComponent* owner) : TgEditorTabKeys(owner) {}

  // Disabled and unchecked; OnClick does not fire and the form is not told.
  void Disable();
  void Enable() { SetEnabled(true); }
  bool GetAsBoolean() const { return Checked(); }
  void SetAsBoolean(bool value);

  // The framework's click on a release of the mouse over the box is dropped: OnClick
  // fires once, from the change notification, not a second time (and before the toggle).
  // A click made by code fires OnClick.
  void Click() override;

 protected:
  // After the base's notification: unless the program wrote the value, the owner's
  // ValueChanged; then OnClick.
  void DoChange() override;
  void WndProc(pf::TMessage& message) override;

 private:
  bool programmatic_ = false;
  bool releasing_ = false;
};

// A radio group of the editors. A click over it runs OnClick and then tells the owner
// form; a click made by releasing the mouse runs once the release has selected, so that
// OnClick reads the new index.
class TgComponentEditorRadioGroup : public TgEditorTabKeys<TgRadioGroup> {
 public:
  KVX_FORMS_CLASS(TgComponentEditorRadioGroup, TgRadioGroup)
  explicit TgComponentEditorRadioGroup(pf::TComponent* owner) : TgEditorTabKeys(owner) {}

  // Disabled, nothing selected; OnClick does not fire (OnChange does when an item was
  // selected).
  void Disable();
  void Enable() { SetEnabled(true); }
  int32_t GetAsInteger() const { return ItemIndex(); }
  // OnClick and OnChange detached.
  void SetAsInteger(int32_t value);

  void Click() override;

 protected:
  void DoEnter() override;
  void WndProc(pf::TMessage& message) override;

 private:
  // OnClick, then the owner's ValueChanged unless the program is writing.
  void RunClick();
  bool programmatic_ = false;
  bool releasing_ = false;
  bool click_pending_ = false;
};

class TgComponentEditorComboBox : public TgEditorTabKeys<pf::TComboBox> {
 public:
  KVX_FORMS_CLASS(TgComponentEditorComboBox, pf::TComboBox)
  explicit TgComponentEditorComboBox(pf::TComponent* owner);

  void Disable();
  void Enable();
  int32_t GetAsInteger() const { return ItemIndex(); }
  std::string GetAsString() const { return Text(); }
  void SetAsInteger(int32_t value);
  void SetAsString(const std::string& value);

  // The user's choice tells the form; OnClick is not fired.
  void Click() override;

 protected:
  void DoEnter() override;
  void WndProc(pf::TMessage& message) override;

 private:
  bool programmatic_ = false;
};

// A multi-line edit of the editors (a label's caption), where Enter breaks the line. Each
// change the user makes fires OnChange and tells the owner form, so the edited object
// follows the typing; programmatic writes fire nothing.
class TgComponentEditorMemo : public TgEditorTabKeys<pf::TMemo> {
 public:
  KVX_FORMS_CLASS(TgComponentEditorMemo, pf::TMemo)
  explicit TgComponentEditorMemo(pf::TComponent* owner) : TgEditorTabKeys(owner) {}

  // Disabled: greyed (clBtnFace) and emptied, OnChange not fired by the emptying.
  void Disable();
  void Enable();
  void SetEnabled(bool v) override;
  std::string GetAsString() const { return Text(); }
  // OnChange detached. The text already shown is left alone, so writing back what the
  // user is typing keeps the caret where it is.
  void SetAsString(const std::string& value);

 protected:
  void Change() override;

 private:
  bool programmatic_ = false;
};

// TgListBoxGetDataEvent: what an item shows when nobody draws it (a colour box, its
// colour and the text).
using TgListBoxGetDataEvent = pf::Event<void(int32_t index, bool& draw_color_box,
                                              pf::TColor& color, std::string& text)>;

// An owner-drawn list whose items the user reorders by dragging them. The objects attached
// to its items belong to its user; DeleteSelected frees the removed one.
class TgComponentEditorListBox : public TgEditorTabKeys<pf::TCustomListBox> {
 public:
  KVX_FORMS_CLASS(TgComponentEditorListBox, pf::TCustomListBox)
  explicit TgComponentEditorListBox(pf::TComponent* owner);

  void SelectLast();
  // Removes the selected item and frees its object; the same index stays selected, or
  // the new last item. Nothing on an empty list or without a selection.
  void DeleteSelected();

  TgListBoxGetDataEvent OnGetData;
  pf::TNotifyEvent OnItemMove;

  void DragOver(pf::TObject* source, int32_t x, int32_t y, pf::TDragState state,
                bool& accept) override;
  void DragDrop(pf::TObject* source, int32_t x, int32_t y) override;

 protected:
  void DoEnter() override;
  void DrawItem(int32_t index, const pf::TRect& rect, pf::TOwnerDrawState state) override;
  void WndProc(pf::TMessage& message) override;
};

class TgComponentEditorPageControl : public TgEditorTabKeys<pf::TPageControl> {
 public:
  KVX_FORMS_CLASS(TgComponentEditorPageControl, pf::TPageControl)
  explicit TgComponentEditorPageControl(pf::TComponent* owner) : TgEditorTabKeys(owner) {}

 protected:
  void WndProc(pf::TMessage& message) override;
};

// A push button of the editors; the base of the picker buttons.
class TgComponentEditorButton : public TgEditorTabKeys<pf::TButton> {
 public:
  KVX_FORMS_CLASS(TgComponentEditorButton, pf::TButton)
  explicit TgComponentEditorButton(pf::TComponent* owner) : TgEditorTabKeys(owner) {}

 protected:
  void DoEnter() override;
};

class TgComponentEditorGroupBox : public pf::TGroupBox {
 public:
  KVX_FORMS_CLASS(TgComponentEditorGroupBox, pf::TGroupBox)
  explicit TgComponentEditorGroupBox(pf::TComponent* owner) : pf::TGroupBox(owner) {}
};

}  // namespace brindle
