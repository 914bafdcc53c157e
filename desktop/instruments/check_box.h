// Self-drawn check box and radio group on the instrument base: they paint off-screen
// through the component base, report their changes through its hooks, and send a check
// box's changes out to the OPC items bound to "Checked".
#pragma once

#include <cstdint>
#include <string>

#include "desktop/instruments/vcl_component.h"
#include "platform/forms/standard_controls.h"
#include "platform/forms/string_list.h"

namespace brindle {

class TgCheckBox : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgCheckBox, TgCustomComponent)
  explicit TgCheckBox(pf::TComponent* owner);

  bool Checked() const { return checked_; }
  // Asks PropertyChangeRequestHook first; then stores, repaints, runs DoChange and writes
  // the value to the OPC items of "Checked".
  void SetChecked(bool value);
  // taRightJustify: the box at the left and the caption to its right; taLeftJustify: the
  // caption at the left and the box at the right edge.
  pf::TAlignment Alignment() const { return alignment_; }
  void SetAlignment(pf::TAlignment value) { SetProperty(value, alignment_, 0); }
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool value);

  pf::TNotifyEvent OnChange;
  pf::TNotifyEvent OnChangeUser;

  // The box's size follows the caption: caption width + 20 by text height + 4; with
  // taLeftJustify the right edge stays where it is.
  void AdjustAutoSize();
  bool Pressed() const { return mouse_pressed_ || space_held_; }

  void PaintToCanvas(pf::TCanvas& canvas) override;
  void FocusGained() override;
  void FocusLost() override;
  void gKeyDown(uint16_t& key, pf::TShiftState shift) override;
  void gKeyUp(uint16_t& key, pf::TShiftState shift) override;
  void gMouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;
  void gMouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;

 protected:
  // The change notification the editor check box extends: nothing while loading; else
  // PropertyChangedHook("Checked"), OnChange, and OnChangeUser for the user's changes.
  virtual void DoChange();
  void WndProc(pf::TMessage& message) override;
  void Loaded() override;

 private:
  // A toggle the user made.
  void UserToggle();
  bool checked_ = false;
  pf::TAlignment alignment_ = pf::taRightJustify;
  bool auto_size_ = true;
  bool mouse_pressed_ = false;
  bool space_held_ = false;
  bool user_change_ = false;
  bool sizing_ = false;
};

// The layout a radio group's last paint used; its hit test reads it.
struct TgRadioLayout {
  int rows = 0;
  double row_height = 0;
  double column_width = 0;
  int first_centre = 0;
  static constexpr int kIndent = 14;
};

class TgRadioGroup : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgRadioGroup, TgCustomComponent)
  explicit TgRadioGroup(pf::TComponent* owner);
  ~TgRadioGroup() override;

  pf::TStringList* Items() const { return items_; }
  void SetItems(pf::TStrings* value) { items_->Assign(value); }
  int32_t ItemIndex() const { return item_index_; }
  // Clamped to -1 .. count - 1; a change repaints and runs DoChange. No veto, no OPC.
  void SetItemIndex(int32_t value);
  int32_t Columns() const { return columns_; }
  // Values below 1 are ignored.
  void SetColumns(int32_t value);

  pf::TNotifyEvent OnChange;
  pf::TNotifyEvent OnChangeUser;

  // The item under (x, y) by the last paint's layout, not clamped; -1 before a paint and
  // while rows or columns have no room (a zero row height or column width).
  int HitTest(int32_t x, int32_t y) const;
  const TgRadioLayout& Layout() const { return layout_; }
  int PressedIndex() const { return pressed_index_; }
  bool Pressed() const { return mouse_pressed_ || key_held_; }

  void PaintToCanvas(pf::TCanvas& canvas) override;
  void FocusGained() override;
  void FocusLost() override;
  void gWantSpecialKey(uint16_t& char_code, int64_t& result) override;
  void gKeyDown(uint16_t& key, pf::TShiftState shift) override;
  void gKeyUp(uint16_t& key, pf::TShiftState shift) override;
  void gMouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;
  void gMouseMove(pf::TShiftState shift, int32_t x, int32_t y) override;
  void gMouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;

 protected:
  // Nothing while loading; else PropertyChangedHook("ItemIndex"), OnChange, and
  // OnChangeUser for the user's changes.
  virtual void DoChange();
  void WndProc(pf::TMessage& message) override;
  void Loaded() override;

 private:
  // Pulls ItemIndex into the list's range without DoChange.
  void ClampItemIndex();
  void DrawMark(pf::TCanvas& canvas, int x, int y, bool pressed, bool selected);
  pf::TStringList* items_;
  int32_t item_index_ = -1;
  int32_t columns_ = 1;
  bool mouse_pressed_ = false;
  bool key_held_ = false;
  bool user_change_ = false;
  int pressed_index_ = -1;
  TgRadioLayout layout_;
};

}  // namespace brindle
