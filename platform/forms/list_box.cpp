/*
 * Implements a scrolling list of text lines and a variant that reports to its parent window.
 * item_index_ and top_index_ hold the choice and the first line shown; painting and hit testing
 * both derive their rows from top_index_ and the virtual ItemHeight. Keys and clicks go through
 * Choose, which calls SetItemIndex and then UserChoiceChanged if the choice moved, while code that
 * calls SetItemIndex directly raises no event. TCustomListBox turns that hook into a notice, and
 * its WndProc raises the event when the notice comes back as CN_COMMAND.
 */
#include "platform/forms/list_box.h"

#include <algorithm>

#include "platform/forms/class_builder.h"
#include "platform/forms/control_drawing.h"
#include "platform/window/keyboard.h"
#include "platform/window/messages.h"

namespace platform::forms {

const ClassInfo& TListBox::StaticClass() {
  using L = TListBox;
  // SetItemIndex turns an index beyond the current items into -1, so a reader has to set Items
  // before ItemIndex.
  static const ClassInfo& info = ClassBuilder<L>("TListBox")
                                     .Property("Items", &L::Items, &L::SetItems)
                                     .Property("ItemIndex", &L::ItemIndex, &L::SetItemIndex)
                                     .Default(-1)
                                     .Build();
  return info;
}

TListBox::TListBox(TComponent* owner)
    : TCustomControl(owner), items_(std::make_unique<TStringList>()) {
  // Changes made straight through Items() arrive here too, so the choice and the scroll position
  // stay within the list.
  items_->OnChange = [this](TObject* sender) { ItemsChanged(sender); };
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(Left(), Top(), 121, 97);
}

// items_ is destroyed after this body, and its handler captures this, so the handler is taken off
// first.
TListBox::~TListBox() { items_->OnChange = nullptr; }

// At least 1, because VisibleRows and ItemAtPos divide by it.
int32_t TListBox::ItemHeight() const {
  const int32_t h = MeasureText(Font(), "Wq").cy;
  return h > 0 ? h : 1;
}

// Counts whole lines: a client height of 50 with lines of 16 gives 3, though part of a fourth is
// painted.
int TListBox::VisibleRows() const { return std::max(1, ClientRect().Height() / ItemHeight()); }

void TListBox::SetItemIndex(int index) {
  if (index < 0 || index >= items_->Count()) index = -1;
  if (index == item_index_) return;
  item_index_ = index;
  if (index >= 0) {
    if (index < top_index_) SetTopIndex(index);
    if (index >= top_index_ + VisibleRows()) SetTopIndex(index - VisibleRows() + 1);
  }
  Invalidate();
}

void TListBox::SetTopIndex(int index) {
  // The inner max keeps the upper bound from being -1 for an empty list, since std::clamp needs
  // bounds in order.
  index = std::clamp(index, 0, std::max(items_->Count() - 1, 0));
  if (index == top_index_) return;
  top_index_ = index;
  Invalidate();
}

// Takes any index without a check; a line above the top one gets a negative top.
TRect TListBox::ItemRect(int index) const {
  const int32_t h = ItemHeight();
  const int32_t top = (index - top_index_) * h;
  return TRect{0, top, ClientRect().Width(), top + h};
}

int TListBox::ItemAtPos(TPoint p) const {
  if (!PtInRect(ClientRect(), p)) return -1;
  // p.y is not negative here, as the point lies in the client area. A line cut off at the bottom
  // still counts.
  const int index = top_index_ + p.y / ItemHeight();
  return index < items_->Count() ? index : -1;
}

// Compares the index after SetItemIndex has settled it, so choosing the same line again, such as
// Up on the first, raises nothing.
void TListBox::Choose(int index) {
  const int before = item_index_;
  SetItemIndex(index);
  if (item_index_ != before) UserChoiceChanged();
}

void TListBox::UserChoiceChanged() {
  if (OnClick) OnClick(this);
}

// The choice is kept as a number and does not follow its item: inserting a line above it leaves
// another item chosen. With item 7 of 8 chosen, deleting one leaves 7 items and the choice becomes
// -1.
void TListBox::ItemsChanged(TObject*) {
  if (item_index_ >= items_->Count()) item_index_ = -1;
  top_index_ = std::clamp(top_index_, 0, std::max(items_->Count() - 1, 0));
  Invalidate();
}

void TListBox::KeyDown(uint16_t& key, TShiftState shift) {
  // The base runs first and gets the key by reference, so the switch below sees whatever it leaves
  // there.
  TCustomControl::KeyDown(key, shift);
  const int count = items_->Count();
  if (count == 0) return;
  const int page = VisibleRows();
  switch (key) {
    case window::kVkUp:
      // With nothing chosen, -1 - 1 is raised to 0, so Up picks the first line just as Down does.
      Choose(std::max(item_index_ - 1, 0));
      break;
    case window::kVkDown:
      Choose(std::min(item_index_ + 1, count - 1));
      break;
    case window::kVkPrior:
      // A page moves one line less than fits, which keeps one line in common: from 7 with 3 rows
      // it goes to 5.
      Choose(std::max(item_index_ - page + 1, 0));
      break;
    case window::kVkNext:
      Choose(std::min(std::max(item_index_, 0) + page - 1, count - 1));
      break;
    case window::kVkHome:
      Choose(0);
      break;
    case window::kVkEnd:
      Choose(count - 1);
      break;
    default:
      return;
  }
  // Marks the key as used, even when the choice was already at the end and did not move.
  key = 0;
}

void TListBox::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // A list that is no tab stop (a drop-down's) leaves the focus where it is.
  if (button == mbLeft && TabStop() && CanFocus() && ParentForm() != nullptr) SetFocus();
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  const int index = ItemAtPos({x, y});
  // A click below the last item keeps the choice; it does not clear it.
  if (index >= 0) Choose(index);
}

void TListBox::Paint() {
  TCanvas* c = Canvas();
  const TRect client = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(client);
  const int32_t h = ItemHeight();
  for (int i = top_index_; i < items_->Count(); ++i) {
    const TRect r = ItemRect(i);
    if (r.top >= client.bottom) break;
    const bool chosen = i == item_index_;
    c->Brush()->SetColor(chosen ? clHighlight : Color());
    if (chosen) c->FillRect(r);
    // A clear brush lets the text go over the fill without a background of its own; it is made
    // solid again for the next line's FillRect.
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetColor(chosen ? clHighlightText : Font()->Color());
    c->TextOut(r.left + 2, r.top + (h - c->TextHeight("Wq")) / 2, items_->Strings(i));
    c->Brush()->SetStyle(bsSolid);
  }
}

void TListBox::WndProc(TMessage& message) {
  if (message.Msg == WM_GETDLGCODE) {
    // The base answers first and the arrow flag is added to its result, so its other bits survive.
    TCustomControl::WndProc(message);
    message.Result |= DLGC_WANTARROWS;
    return;
  }
  TCustomControl::WndProc(message);
}

// ---------------------------------------------------------------------------------------
// TCustomListBox.

const ClassInfo& TCustomListBox::StaticClass() {
  using L = TCustomListBox;
  // ItemHeight is stored for the owner-drawn style alone; in lbStandard the getter returns the
  // font's height, not item_height_.
  static const ClassInfo& info = ClassBuilder<L>("TCustomListBox")
                                     .Property("Style", &L::Style, &L::SetStyle)
                                     .Default(lbStandard)
                                     .Property("ItemHeight", &L::ItemHeight, &L::SetItemHeight)
                                     .StoredIf([](const L& l) { return l.Style() != lbStandard; })
                                     .Property("Sorted", &L::Sorted, &L::SetSorted)
                                     .Default(false)
                                     .Property("OnDblClick", &L::OnDblClick, &L::OnDblClick)
                                     .Property("OnDrawItem", &L::OnDrawItem, &L::OnDrawItem)
                                     .Build();
  return info;
}

TCustomListBox::TCustomListBox(TComponent* owner) : TListBox(owner) {
  // Clicks come from the selection notice only, not from every release of the button.
  SetControlStyle(ControlStyle() - TControlStyle{csClickEvents});
}

void TCustomListBox::SetStyle(TListBoxStyle s) {
  if (s == style_) return;
  style_ = s;
  Invalidate();
}

// The inherited row count, line rectangles and hit test call this, so they follow the style
// without code of their own.
int32_t TCustomListBox::ItemHeight() const {
  return style_ == lbOwnerDrawFixed ? item_height_ : TListBox::ItemHeight();
}

void TCustomListBox::SetItemHeight(int32_t h) {
  if (h < 1 || h == item_height_) return;
  item_height_ = h;
  Invalidate();
}

// The cast holds because the TListBox constructor creates the items as a TStringList.
bool TCustomListBox::Sorted() const { return static_cast<TStringList*>(Items())->Sorted(); }

void TCustomListBox::SetSorted(bool v) { static_cast<TStringList*>(Items())->SetSorted(v); }

// The code travels in the high word, so kSelChange is sent as 0x10000. A message to the parent
// needs both windows to exist.
void TCustomListBox::Notify(uint16_t code) {
  TWinControl* parent = Parent();
  if (parent != nullptr && parent->HandleAllocated() && HandleAllocated()) {
    window::SendMessage(parent->Handle(), WM_COMMAND, static_cast<uint64_t>(code) << 16,
                        static_cast<int64_t>(Handle()));
  } else {
    Perform(CN_COMMAND, static_cast<uint64_t>(code) << 16, 0);  // no window: straight here
  }
}

// Does not call the inherited version, which would raise OnClick a second time besides the one
// from the returning notice.
void TCustomListBox::UserChoiceChanged() { Notify(kSelChange); }

void TCustomListBox::DblClick() { Notify(kDblClick); }

void TCustomListBox::WndProc(TMessage& message) {
  if (message.Msg == CN_COMMAND) {
    const auto code = static_cast<uint16_t>(message.WParam >> 16);
    if (code == kSelChange) Click();
    // Names the base version on purpose: this class's own DblClick would send the notice again,
    // without end.
    if (code == kDblClick) TListBox::DblClick();
    return;
  }
  TListBox::WndProc(message);
}

void TCustomListBox::DrawItem(int32_t index, const TRect& rect, TOwnerDrawState state) {
  if (OnDrawItem) {
    OnDrawItem(this, index, rect, state);
    return;
  }
  TCanvas* c = Canvas();
  c->FillRect(rect);
  c->Brush()->SetStyle(bsClear);
  c->TextOut(rect.left + 2, rect.top + (rect.Height() - c->TextHeight("Wq")) / 2,
             Items()->Strings(index));
  c->Brush()->SetStyle(bsSolid);
}

void TCustomListBox::Paint() {
  // An OnDrawItem handler is used in lbStandard as well, with lines of the font's height.
  if (style_ == lbStandard && !OnDrawItem) {
    TListBox::Paint();
    return;
  }
  TCanvas* c = Canvas();
  const TRect client = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(client);
  for (int i = TopIndex(); i < Items()->Count(); ++i) {
    const TRect r = ItemRect(i);
    if (r.top >= client.bottom) break;
    TOwnerDrawState state;
    if (i == ItemIndex()) state.Include(odSelected);
    if (i == ItemIndex() && Focused()) state.Include(odFocused);
    if (!Enabled()) state.Include(odDisabled);
    // Brush and font are set afresh for each line, because a handler may have left them changed by
    // the line before.
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(state.Contains(odSelected) ? clHighlight : Color());
    c->Font()->Assign(Font());
    if (state.Contains(odSelected)) c->Font()->SetColor(clHighlightText);
    DrawItem(i, r, state);
  }
}

}  // namespace platform::forms
