// TQmxCustomExtSpinEdit: a numeric typed edit with a spin button at its right edge. The
// text is one number of the kind EditType chooses; the button, Up and Down, Page Up and
// Page Down and the wheel step the text, and leaving the edit commits it to Value, clamped
// to MinValue..MaxValue. TQmxExtSpinEdit publishes the value properties.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/controls/mask_edit.h"
#include "desktop/controls/spin_button.h"

namespace brindle {

enum TQmxNumberType { ntInteger, ntFloat, ntFloatFixed, ntFloatNumber, ntCurrency };
KVX_FORMS_ENUM(TQmxNumberType, ntInteger, ntFloat, ntFloatFixed, ntFloatNumber, ntCurrency)

class TQmxCustomExtSpinEdit : public TQmxCustomMaskEdit {
 public:
  KVX_FORMS_CLASS(TQmxCustomExtSpinEdit, TQmxCustomMaskEdit)
  explicit TQmxCustomExtSpinEdit(TComponent* owner);
  ~TQmxCustomExtSpinEdit() override;

  // Owned by the edit and its child.
  TQmxSpinButton* SpinButton() const { return spin_; }
  // -1: as wide as the edit area is high.
  int32_t SpinBtnWidth() const { return spin_btn_width_; }
  void SetSpinBtnWidth(int32_t width);
  bool InfiniteMax = false;
  bool InfiniteMin = false;
  // While false, typing, pasting and deleting are refused; stepping still works.
  bool EditorEnabled = true;
  TQmxNumberType EditType() const { return edit_type_; }
  // Selects the matching mode, which resets the text.
  void SetEditType(TQmxNumberType type);
  // The value last committed; the text follows a new one, clamped to the limits.
  double Value() const { return value_; }
  void SetValue(double value);
  double FractionStep = 0.1;
  double LargeStep = 10;
  double Step = 1;
  TNotifyEvent OnSpinBtnUpClick, OnSpinBtnDownClick;

  virtual void SpinUp();
  virtual void SpinDown();
  void Increment(double x);
  void Decrement(double x);
  // The text of x by EditType, with the suffix.
  std::string FormatValue(double x);

  void DoKey(uint16_t& key, TShiftState shift) override;
  bool DoMouseWheelUp(TShiftState shift, TPoint mouse_pos);
  bool DoMouseWheelDown(TShiftState shift, TPoint mouse_pos);
  bool DoMouseWheel(TShiftState shift, int32_t delta, TPoint mouse_pos) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void DoMouseExit() override;
  bool CanEdit() override { return TQmxCustomMaskEdit::CanEdit() && EditorEnabled; }
  void ThemeChanged() override;
  void AdjustEditArea() override;
  void Loaded() override;
  // The spin button is part of the edit: never streamed as a child.
  void GetChildren(const GetChildProc& proc, TComponent* root) override;

 protected:
  void WndProc(TMessage& message) override;

 private:
  // The decimal separator stands before the caret.
  bool CaretInFraction();
  void Commit();

  TQmxSpinButton* spin_;
  int32_t spin_btn_width_ = -1;
  TQmxNumberType edit_type_ = ntInteger;
  double value_ = 0;
};

class TQmxExtSpinEdit : public TQmxCustomExtSpinEdit {
 public:
  KVX_FORMS_CLASS(TQmxExtSpinEdit, TQmxCustomExtSpinEdit)
  using TQmxCustomExtSpinEdit::TQmxCustomExtSpinEdit;
};

// Registers the spin and typed edits (and the spin button) for form streaming.
void RegisterSpinEditClasses();

}  // namespace brindle
