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
  virtual int32_t ItemHeight() const;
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
  // The user changed the choice: OnClick.
  virtual void UserChoiceChanged();

 private:
  // A choice by the user: the new index, then UserChoiceChanged when it changed.
  void Choose(int index);
  void ItemsChanged(TObject* sender);

  std::unique_ptr<TStringList> items_;
  int item_index_ = -1;
  int top_index_ = 0;
};

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed };
KVX_FORMS_ENUM(TListBoxStyle, lbStandard, lbOwnerDrawFixed)
enum TOwnerDrawStateItem { odSelected, odFocused, odDisabled };
KVX_FORMS_ENUM(TOwnerDrawStateItem, odSelected, odFocused, odDisabled)
using TOwnerDrawState = TSet<TOwnerDrawStateItem>;
// Draws item index into rect of the control's Canvas, whose brush and font are already set
// for the item's state.
using TDrawItemEvent =
    Event<void(TWinControl* control, int32_t index, TRect rect, TOwnerDrawState state)>;

// A list box that tells its parent about the user's doings, as a window of the system
// does: a changed choice is notice 1 and a double click notice 2, each sent to the parent
// as WM_COMMAND and handed back here, where they become Click (OnClick) and DblClick
// (OnDblClick). With lbOwnerDrawFixed every line is ItemHeight high and drawn by DrawItem.
class TCustomListBox : public TListBox {
 public:
  KVX_FORMS_CLASS(TCustomListBox, TListBox)
  static constexpr uint16_t kSelChange = 1;
  static constexpr uint16_t kDblClick = 2;
  explicit TCustomListBox(TComponent* owner);

  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle s);
  // The line height: the font's in lbStandard; in lbOwnerDrawFixed the one set (16 at
  // first). Values below 1 are ignored.
  int32_t ItemHeight() const override;
  void SetItemHeight(int32_t h);
  bool Sorted() const;
  void SetSorted(bool v);

  TDrawItemEvent OnDrawItem;

  void DblClick() override;

 protected:
  // OnDrawItem when set; otherwise the line filled in the brush and its text written.
  virtual void DrawItem(int32_t index, const TRect& rect, TOwnerDrawState state);
  void Paint() override;
  void UserChoiceChanged() override;
  void WndProc(TMessage& message) override;

 private:
  void Notify(uint16_t code);
  TListBoxStyle style_ = lbStandard;
  int32_t item_height_ = 16;
};

}  // namespace platform::forms
