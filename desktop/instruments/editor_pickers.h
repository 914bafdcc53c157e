// Picker buttons of the editor forms: each lets the user pick a value through a dialog —
// a colour, a font, a file to open, a file to save, or a date, time, interval or price
// through the value converter. A confirmed choice is copied back, the owning editor
// form's ValueChanged is called, the picker repaints and OnChange fires; a cancel changes
// nothing and fires nothing. Like the editor controls they move the focus on Tab
// themselves and answer the dialog code want-Tab and want-all-keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "desktop/instruments/common_dialogs.h"
#include "desktop/instruments/editor_controls.h"
#include "desktop/instruments/value_converter_form.h"
#include "platform/forms/graphics.h"
#include "platform/forms/string_list.h"

namespace brindle {

// A colour swatch with a "..." button at its right edge; a double click on the swatch or
// a click on the button opens the colour dialog.
class TgComponentEditorColorPicker : public TgEditorTabKeys<pf::TCustomControl> {
 public:
  KVX_FORMS_CLASS(TgComponentEditorColorPicker, pf::TCustomControl)
  explicit TgComponentEditorColorPicker(pf::TComponent* owner);

  pf::TColor Color() const { return color_; }
  // Stores a changed colour and repaints.
  void SetColor(pf::TColor c);
  void Disable();
  void Enable();
  // Shows the colour dialog; true when the user confirmed a colour.
  bool Execute();
  pf::TButton* Button() const { return button_; }
  // The swatch's rectangle.
  pf::TRect SwatchRect() const;

  pf::TNotifyEvent OnChange;

  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void DblClick() override;

 protected:
  void DoEnter() override;
  void Paint() override;
  void WndProc(pf::TMessage& message) override;

 private:
  pf::TColor color_ = pf::clRed;
  pf::TButton* button_;
};

// The base of the button pickers: a plain push button answering want-Tab and
// want-all-keys.
class TgComponentEditorPickerButton : public TgComponentEditorButton {
 public:
  KVX_FORMS_CLASS(TgComponentEditorPickerButton, TgComponentEditorButton)
  explicit TgComponentEditorPickerButton(pf::TComponent* owner) : TgComponentEditorButton(owner) {}
  pf::TNotifyEvent OnChange;

 protected:
  void WndProc(pf::TMessage& message) override;
  // After a confirmed choice: the form told, a repaint, OnChange.
  void Changed();
};

class TgComponentEditorFontPicker : public TgComponentEditorPickerButton {
 public:
  KVX_FORMS_CLASS(TgComponentEditorFontPicker, TgComponentEditorPickerButton)
  explicit TgComponentEditorFontPicker(pf::TComponent* owner);
  ~TgComponentEditorFontPicker() override;

  pf::TFont* SelectedFont() const { return font_.get(); }
  void Disable() { SetEnabled(false); }
  void Enable() { SetEnabled(true); }
  bool Execute();
  // OnClick, then the dialog.
  void Click() override;

 private:
  std::unique_ptr<pf::TFont> font_;
};

// File names ending in '/' are folders: the dialog proposes "Untitled" in them.
class TgComponentEditorOpenPicker : public TgComponentEditorPickerButton,
                                    public FileDialogFields {
 public:
  KVX_FORMS_CLASS(TgComponentEditorOpenPicker, TgComponentEditorPickerButton)
  explicit TgComponentEditorOpenPicker(pf::TComponent* owner);
  ~TgComponentEditorOpenPicker() override;

  bool FileMustExist() const { return file_must_exist_; }
  void SetFileMustExist(bool v) { file_must_exist_ = v; }
  bool AllowMultiSelect() const { return allow_multi_select_; }
  void SetAllowMultiSelect(bool v) { allow_multi_select_ = v; }
  // The files of the last confirmed choice.
  pf::TStrings* Files() const { return files_.get(); }

  void Disable() { SetEnabled(false); }
  void Enable() { SetEnabled(true); }
  bool Execute();
  void Click() override;

 private:
  bool file_must_exist_ = false;
  bool allow_multi_select_ = false;
  std::unique_ptr<pf::TStringList> files_;
};

class TgComponentEditorSavePicker : public TgComponentEditorPickerButton,
                                    public FileDialogFields {
 public:
  KVX_FORMS_CLASS(TgComponentEditorSavePicker, TgComponentEditorPickerButton)
  explicit TgComponentEditorSavePicker(pf::TComponent* owner);


  // True when the user confirmed a name.
  bool Execute();
  void Click() override;

};

// The host's chance to translate the converter's captions before it is shown.
using TFormTranslationMethod = pf::Event<void(pf::TCustomForm* AForm)>;

// A "..." button that opens the value converter on its associated edit's number (or on
// DateTime without one) and gives the confirmed value back as the user would type it.
class TgComponentEditorValueConverterPicker : public TgComponentEditorPickerButton {
 public:
  KVX_FORMS_CLASS(TgComponentEditorValueConverterPicker, TgComponentEditorPickerButton)
  explicit TgComponentEditorValueConverterPicker(pf::TComponent* owner);
  ~TgComponentEditorValueConverterPicker() override;

  TgComponentEditorEdit* Associate() const { return associate_; }
  // Places the picker against the edit's right edge, at its height.
  void SetAssociate(TgComponentEditorEdit* edit);
  double DateTime() const { return date_time_; }
  void SetDateTime(double v) { date_time_ = v; }
  TgValueConverterPageType DefaultPage() const { return default_page_; }
  void SetDefaultPage(TgValueConverterPageType p) { default_page_ = p; }
  TFormTranslationMethod TranslationMethod;

  // OnClick, then the converter, modally.
  void Click() override;

 protected:
  void Notification(pf::TComponent* component, pf::TOperation operation) override;

 private:
  TgComponentEditorEdit* associate_ = nullptr;
  double date_time_ = 0;
  TgValueConverterPageType default_page_ = gvcptInterval;
};

// The converter a value converter picker has open (null when none).
TgValueConverterEditForm* ValueConverterEditForm();

}  // namespace brindle
