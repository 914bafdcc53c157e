/*
 * Joins an edit, a string list and a separate list box into one control that keeps text, chosen
 * index and dropped list in step. Choices by key, typed character or list click go through
 * UserChoose, which calls SetItemIndex and then fires the events; code calls SetItemIndex directly
 * and stays silent. Edits of the text come back through Change, which finds the index from the
 * text unless choosing_ says the text was set from the items. SetDroppedDown opens and closes the
 * list, and dropped_ decides how keys are read.
 */
#include "platform/forms/combo_box.h"

#include <algorithm>

#include "platform/forms/class_builder.h"
#include "platform/forms/control_drawing.h"
#include "platform/forms/locale_text.h"
#include "platform/forms/text_utils.h"
#include "platform/window/keyboard.h"

namespace platform::forms {

const ClassInfo& TComboBox::StaticClass() {
  using C = TComboBox;
  static const ClassInfo& info =
      ClassBuilder<C>("TComboBox")
          .Property("Style", &C::Style, &C::SetStyle)
          .Default(csDropDown)
          .Property("Items", &C::Items, &C::SetItems)
          .Property("ItemIndex", &C::ItemIndex, &C::SetItemIndex)
          .Default(-1)
          .Property("DropDownCount", &C::DropDownCount, &C::SetDropDownCount)
          .Default(8)
          .Property("OnClick", &C::OnClick, &C::OnClick)
          .Property("OnDropDown", &C::OnDropDown, &C::OnDropDown)
          .Property("OnCloseUp", &C::OnCloseUp, &C::OnCloseUp)
          .Build();
  return info;
}

TComboBox::TComboBox(TComponent* owner)
    : TCustomEdit(owner),
      items_(std::make_unique<TStringList>()),
      list_(std::make_unique<TListBox>(nullptr)) {
  // Clicks are the user's choices, not every release of the button.
  SetControlStyle(ControlStyle() - TControlStyle{csClickEvents});
  SetBounds(Left(), Top(), 145, 21);
  items_->OnChange = [this](TObject*) { ItemsChanged(); };
  list_->SetVisible(false);
  list_->SetTabStop(false);
  // The index is read and the list closed before the choice is made, so OnCloseUp runs ahead of
  // OnChange and OnClick.
  list_->OnClick = [this](TObject*) {
    if (!dropped_) return;
    const int32_t index = list_->ItemIndex();
    SetDroppedDown(false);
    UserChoose(index);
  };
}

TComboBox::~TComboBox() {
  // Both handlers capture this, and the form must not keep a child that is about to be freed with
  // list_.
  items_->OnChange = nullptr;
  list_->OnClick = nullptr;
  list_->SetParent(nullptr);
}

void TComboBox::SetStyle(TComboBoxStyle s) {
  if (s == style_) return;
  style_ = s;
  if (s == csDropDownList) {
    choosing_ = true;
    SetText(item_index_ >= 0 ? items_->Strings(item_index_) : "");
    choosing_ = false;
  }
  Invalidate();
}

void TComboBox::ItemsChanged() {
  // With four items and index 3, deleting one leaves a count of 3, so the choice is dropped.
  if (item_index_ >= items_->Count()) SetItemIndex(-1);
  if (dropped_) list_->SetItems(items_.get());
}

void TComboBox::SetItemIndex(int32_t index) {
  if (index < 0 || index >= items_->Count()) index = -1;
  item_index_ = index;
  // While the flag is set, Change returns at once, so the text set here neither starts a new
  // search for the index nor reports an edit.
  choosing_ = true;
  if (index >= 0) {
    SetText(items_->Strings(index));
  } else if (style_ == csDropDownList) {
    SetText("");
  }
  choosing_ = false;
  SelectAll();
}

void TComboBox::UserChoose(int32_t index) {
  if (index < 0 || index >= items_->Count() || index == item_index_) return;
  SetItemIndex(index);
  if (OnChange) OnChange(this);
  Click();
}

void TComboBox::Change() {
  // Typing leaves the choice unless the text is one of the items.
  if (choosing_) return;
  item_index_ = items_->IndexOf(Text());
  if (Modified()) TCustomEdit::Change();
}

TRect TComboBox::ButtonRect() const {
  const TRect c = ClientRect();
  return {std::max(c.right - 17, c.left), c.top, c.right, c.bottom};
}

void TComboBox::SetDroppedDown(bool v) {
  if (v == dropped_) return;
  TCustomForm* form = ParentForm();
  if (v && (form == nullptr || !Enabled())) return;
  dropped_ = v;
  if (v) {
    if (OnDropDown) OnDropDown(this);
    // Copied after OnDropDown, so items that the handler adds are shown.
    list_->SetItems(items_.get());
    list_->SetParent(form);
    list_->SetFont(Font());
    // Twenty items with a limit of 8 give 8 rows, four give 4, and an empty list still gets 1.
    // std::clamp needs its limits in order, which SetDropDownCount ensures by keeping the limit at
    // 1 or more.
    const int32_t rows = std::clamp(items_->Count(), 1, drop_down_count_);
    const gdi::Point o = FormOrigin();
    list_->SetBounds(o.x, o.y + Height(), Width(), rows * list_->ItemHeight() + 2);
    list_->SetItemIndex(item_index_);
    list_->BringToFront();
    list_->SetVisible(true);
  } else {
    // It stays on the form, hidden: a click on it may still be running.
    list_->SetVisible(false);
    if (OnCloseUp) OnCloseUp(this);
  }
  Invalidate();
}

void TComboBox::KeyDown(uint16_t& key, TShiftState shift) {
  const bool toggle =
      (key == window::kVkDown && shift.Contains(ssAlt)) || key == window::kVkF1 + 3;  // F4
  if (toggle) {
    SetDroppedDown(!dropped_);
    key = 0;
    return;
  }
  if (dropped_) {
    switch (key) {
      case window::kVkUp:
      case window::kVkDown: {
        const int32_t step = key == window::kVkUp ? -1 : 1;
        const int32_t at = list_->ItemIndex() < 0 ? (step > 0 ? 0 : items_->Count() - 1)
                                                  : list_->ItemIndex() + step;
        // The inner max keeps the upper limit at 0 for an empty list; without it the limit would
        // be -1, below the lower one.
        list_->SetItemIndex(std::clamp(at, 0, std::max(items_->Count() - 1, 0)));
        key = 0;
        return;
      }
      case window::kVkReturn: {
        const int32_t index = list_->ItemIndex();
        SetDroppedDown(false);
        UserChoose(index);
        key = 0;
        return;
      }
      case window::kVkEscape:
        SetDroppedDown(false);
        key = 0;
        return;
      default:
        break;
    }
  }
  if (key == window::kVkUp || key == window::kVkDown) {
    const int32_t step = key == window::kVkUp ? -1 : 1;
    // With nothing chosen both keys take item 0. At the last of four items Down gives 4, clamped
    // to 3, which UserChoose ignores as unchanged.
    const int32_t at = item_index_ < 0 ? 0 : item_index_ + step;
    if (items_->Count() > 0) UserChoose(std::clamp(at, 0, items_->Count() - 1));
    key = 0;
    return;
  }
  if (style_ == csDropDownList && key == window::kVkDelete) {
    key = 0;  // the text is the item's
    return;
  }
  TCustomEdit::KeyDown(key, shift);
}

void TComboBox::KeyPress(uint32_t& key) {
  if (style_ == csDropDown || key < 0x20) {
    if (style_ == csDropDownList && key == 8) key = 0;
    if (key != 0) TCustomEdit::KeyPress(key);
    return;
  }
  // The next item (after the chosen one, wrapping) that starts with the character.
  const std::string typed = CharsToUtf8(std::u32string(1, static_cast<char32_t>(key)));
  const int32_t n = items_->Count();
  for (int32_t step = 1; step <= n; ++step) {
    // With item 2 of four chosen the search visits 3, 0, 1 and then 2 itself; with none chosen it
    // starts at 0. An empty list never enters the loop, so n is not 0 here.
    const int32_t i = ((item_index_ < 0 ? -1 : item_index_) + step) % n;
    if (AnsiUpperCase(items_->Strings(i)).starts_with(AnsiUpperCase(typed))) {
      if (dropped_) {
        list_->SetItemIndex(i);
      } else {
        UserChoose(i);
      }
      break;
    }
  }
  key = 0;
}

void TComboBox::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomEdit::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  if (style_ == csDropDownList || PtInRect(ButtonRect(), {x, y})) SetDroppedDown(!dropped_);
}

void TComboBox::Paint() {
  TCustomEdit::Paint();
  DrawDropButton(Canvas(), ButtonRect(), dropped_, Enabled());
}

void TComboBox::WndProc(TMessage& message) {
  if (ClaimDropDownKeys(message, dropped_)) return;
  switch (message.Msg) {
    // Losing the focus closes the list without taking the highlighted line.
    case WM_KILLFOCUS:
      SetDroppedDown(false);
      break;
    default:
      break;
  }
  TCustomEdit::WndProc(message);
}

}  // namespace platform::forms
