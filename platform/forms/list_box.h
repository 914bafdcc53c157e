// TListBox: a window of text lines, one per item at the font's height, with one chosen
// item (ItemIndex, -1 for none). A click or the arrow keys choose; OnClick follows every
// change of the choice by the user. The lines scroll so that the chosen one shows.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/forms/controls.h"
#include "platform/forms/string_list.h"

namespace platform::forms {

class TListBox : public TCustomControl {
 public:
  KVX_FORMS_CLASS(TListBox, TCustomControl)
  explicit TListBox(TComponent* owner);
  ~TListBox() override;

  TStrings* Items() const { return items_.get(); }
  void SetItems(TStrings* items) { items_->Assign(items); }
  int ItemIndex() const { return item_index_; }
  // Out of range gives -1; the chosen line is scrolled into view.
  void SetItemIndex(int index);
  int TopIndex() const { return top_index_; }
  void SetTopIndex(int index);
  // The height of one line: the font's text height.
  int32_t ItemHeight() const;
  // The lines that fit in the client area, at least one.
  int VisibleRows() const;
  // The item under a client point, -1 for none.
  int ItemAtPos(TPoint p) const;
  TRect ItemRect(int index) const;

  void KeyDown(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 protected:
  void Paint() override;
  void WndProc(TMessage& message) override;

 private:
  // A choice by the user: the new index, then OnClick when it changed.
  void Choose(int index);
  void ItemsChanged(TObject* sender);

  std::unique_ptr<TStringList> items_;
  int item_index_ = -1;
  int top_index_ = 0;
};

}  // namespace platform::forms
