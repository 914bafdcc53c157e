// TQmxCustomEdit: the single-line edit between the self-drawn base edit and the typed
// edits. It adds a password character that masks what is drawn, an automatic height, a
// row of custom buttons at the right edge, and its own text layout: the line painted with
// its alignment, 3D effects and selection, the caret placed and scrolled into view, and a
// click mapped to a character position. Text, undo, selection and messages stay in the
// base edit.
//
// Every measure is a prefix of the display text, taken from one cached list of the
// characters' advances; the list is measured again from the first changed character when
// the text changes (and only as far as a painting or the caret looks), wholly when the
// font or the character extra does, and only the visible part of the line is drawn, so a
// keystroke costs no walk over a long text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "desktop/controls/base_edit.h"
#include "desktop/controls/edit_buttons.h"

namespace brindle {

class TQmxAutoComplete;

// procedure (Sender: TObject; Button: TQmxSpeedButton; Index: Integer) of object
using TQmxCustomButtonClickEvent =
    platform::forms::Event<void(TObject* sender, TQmxSpeedButton* button, int32_t index)>;

class TQmxCustomEdit : public TQmxBaseEdit {
 public:
  KVX_FORMS_CLASS(TQmxCustomEdit, TQmxBaseEdit)
  explicit TQmxCustomEdit(TComponent* owner);
  ~TQmxCustomEdit() override;

  // 0: the text shows as it is.
  char32_t PasswordChar() const { return password_char_; }
  void SetPasswordChar(char32_t c);
  // The text as drawn (UTF-8).
  std::string DisplayText() const;
  const std::u32string& DisplayChars() const { return display_; }
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);
  TQmxSpecialButtons* CustomButtons() const { return custom_buttons_.get(); }
  void SetCustomButtons(TQmxSpecialButtons* buttons) { custom_buttons_->Assign(buttons); }
  int32_t CustomButtonWidth() const { return custom_button_width_; }
  void SetCustomButtonWidth(int32_t v);
  TQmxUserButtonStyle CustomButtonsStyle() const { return custom_buttons_style_; }
  bool CustomButtonParentCtlXP = false;
  TQmxCustomButtonClickEvent OnCustomButtonClick;
  // The auto-complete provider (a stored reference, cleared when it goes).
  TQmxAutoComplete* AutoComplete() const { return auto_complete_; }
  void SetAutoComplete(TQmxAutoComplete* provider);

  // ---- Virtual operations.
  virtual void BuildDisplayText(std::u32string& s);
  virtual void DoAutoSize();
  virtual void DoCustomButtonClick(TQmxSpeedButton* button, int32_t index);
  virtual void DrawTextBackground(TCanvas* canvas, const TRect& rect) {}
  virtual void SetCustomButtonsStyle(TQmxUserButtonStyle style);

  void Loaded() override;
  void ThemeChanged() override;
  void AdjustEditArea() override;
  void TextChangedAt(int32_t at) override;
  void TextAssigned() override;
  void RedrawText(int32_t from) override;
  void UpdateCaretPos() override;
  int32_t CharAtMouse(TPoint pos) override;
  bool ClipboardAllowed() override { return password_char_ == 0; }
  void TextQueried() override {}
  int32_t LineFromY(int32_t y) override { return 0; }
  int32_t CharFromX(int32_t x) override { return 0; }
  bool ExtendBackspace() override;
  void AfterEdit() override;
  void DoKey(uint16_t& key, TShiftState shift) override;
  void Notification(TComponent* component, platform::forms::TOperation operation) override;

  void LayoutCustomButtons();
  void SetCustomButtonsCtlXP(bool v);
  // Paints the line s from its first changed position (-1: all).
  void PaintText(int32_t first_changed, const std::u32string& s);

  // ---- Layout results (tests and formdraw).
  // The width of the first n display characters, with the character extra.
  int32_t PrefixWidth(int32_t n);
  int32_t DisplayWidth() { return PrefixWidth(static_cast<int32_t>(display_.size())); }
  // The x where the line starts in the text area by the alignment (before scrolling).
  int32_t LineStart();
  // How many times the text was painted, and how many characters the last painting drew.
  int PaintCount() const { return paint_count_; }
  int32_t LastDrawnChars() const { return last_drawn_chars_; }
  // How many character advances were measured since the edit was made (tests).
  int64_t MeasuredAdvances() const { return measured_advances_; }

 protected:
  void Paint() override;
  void WndProc(TMessage& message) override;
  void DefineProperties(platform::forms::TFiler& filer) override;

 private:
  // The advance of one character of the face font, with the character extra.
  int32_t Advance(char32_t c);
  // Measures the display text's prefixes up to n characters: only as far as asked, so
  // typing in the middle of a long left-aligned line measures little.
  void MeasureUpTo(size_t n);
  // The first prefix index from `from` on whose width passes x (length + 1 for none),
  // measuring on only as far as that.
  size_t FirstPrefixAbove(int32_t x, size_t from);
  void ForgetMeasures();

  char32_t password_char_ = 0;
  std::u32string display_;
  bool auto_size_ = false;
  std::unique_ptr<TQmxSpecialButtons> custom_buttons_;
  int32_t custom_button_width_ = 16;
  TQmxUserButtonStyle custom_buttons_style_ = ubsIntegrated;
  TQmxAutoComplete* auto_complete_ = nullptr;

  // prefixes_[i]: the width of the first i display characters; measured up to valid_.
  std::vector<int32_t> prefixes_{0};
  size_t valid_ = 0;
  std::string measured_font_;
  int32_t measured_extra_ = 0;
  int32_t ascii_widths_[128];
  std::unordered_map<char32_t, int32_t> widths_;
  int paint_count_ = 0;
  int32_t last_drawn_chars_ = 0;
  int64_t measured_advances_ = 0;
};

void RegisterCustomEdit();

}  // namespace brindle
