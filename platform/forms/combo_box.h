// TComboBox: an edit with a list of choices that drops down beneath it. In csDropDown the
// text is typed freely; in csDropDownList it is always one of the items, and a typed
// character chooses the next item starting with it. Up and Down choose the item before
// or after; Alt+Down or F4 drops the list, where Up and Down move, Return takes the line
// and Escape closes it unchanged. OnChange and OnClick follow the user's choices only
// (OnChange also the user's typing); setting ItemIndex or Text from code fires neither.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/forms/list_box.h"
#include "platform/forms/standard_controls.h"
#include "platform/forms/string_list.h"

namespace platform::forms {

enum TComboBoxStyle { csDropDown, csDropDownList };
KVX_FORMS_ENUM(TComboBoxStyle, csDropDown, csDropDownList)

class TComboBox : public TCustomEdit {
 public:
  KVX_FORMS_CLASS(TComboBox, TCustomEdit)
  explicit TComboBox(TComponent* owner);
  ~TComboBox() override;

  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle s);
  TStrings* Items() const { return items_.get(); }
  void SetItems(TStrings* items) { items_->Assign(items); }
  // The chosen item, -1 for none (also after typing a text no item has).
  int32_t ItemIndex() const { return item_index_; }
  // Out of range gives -1 (and an empty text in csDropDownList).
  void SetItemIndex(int32_t index);
  // The lines the dropped list shows at most.
  int32_t DropDownCount() const { return drop_down_count_; }
  void SetDropDownCount(int32_t n) { drop_down_count_ = n < 1 ? 1 : n; }
  bool DroppedDown() const { return dropped_; }
  void SetDroppedDown(bool v);
  // The dropped list (tests): a child of the form while the list shows.
  TListBox* DropList() const { return list_.get(); }
  // The arrow button's rectangle in client coordinates.
  TRect ButtonRect() const;

  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;

  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(uint32_t& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 protected:
  void Change() override;
  void Paint() override;
  void WndProc(TMessage& message) override;

 private:
  // The user's choice: the item's text, then OnChange and OnClick when it changed.
  void UserChoose(int32_t index);
  void ItemsChanged();
  std::unique_ptr<TStringList> items_;
  std::unique_ptr<TListBox> list_;
  TComboBoxStyle style_ = csDropDown;
  int32_t item_index_ = -1;
  int32_t drop_down_count_ = 8;
  bool dropped_ = false;
  bool choosing_ = false;  // the text is being set from the items
};

}  // namespace platform::forms
