#include "desktop/instruments/check_box.h"

#include <cmath>
#include <vector>

#include "desktop/instruments/draw_helpers.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/graphics.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

constexpr uint16_t kVkSpace = 32;
constexpr uint16_t kVkLeft = 37;
constexpr uint16_t kVkUp = 38;
constexpr uint16_t kVkRight = 39;
constexpr uint16_t kVkDown = 40;
// Left-aligned, vertically centred on one line, not clipped.
constexpr uint16_t kTextLeftCentred = kTextLeft | kTextVCenter | kTextSingleLine | kTextNoClip;

void TakeFocus(pf::TWinControl& control) {
  if (control.HandleAllocated()) pf::SetFocus(control.Handle());
}

// The focus rectangle round a text, as the controls draw it.
void FocusAround(pf::TCanvas& canvas, const pf::TRect& rect) {
  canvas.Font()->SetColor(pf::clWhite);
  canvas.Brush()->SetStyle(pf::bsSolid);
  canvas.Brush()->SetColor(pf::clBlack);
  DrawFocusRectangle(canvas, rect);
}

// The user-change flag is up while a change the user made runs, and down afterwards even
// when a handler raised.
class UserChange {
 public:
  explicit UserChange(bool& flag) : flag_(flag) { flag_ = true; }
  ~UserChange() { flag_ = false; }
  UserChange(const UserChange&) = delete;
  UserChange& operator=(const UserChange&) = delete;

 private:
  bool& flag_;
};

// The change notification of both: nothing while loading; else PropertyChangedHook with
// the property's name, OnChange, and OnChangeUser for the user's own changes.
void NotifyChange(TgCustomComponent& control, const char* property,
                  const pf::TNotifyEvent& on_change, const pf::TNotifyEvent& on_change_user,
                  bool user_change) {
  if (control.IsLoading()) return;
  if (control.PropertyChangedHook) control.PropertyChangedHook(&control, property);
  if (on_change) on_change(&control);
  if (user_change && on_change_user) on_change_user(&control);
}

// The properties both publish after their own, in this order.
template <class B>
const ClassInfo& BuildWithCommonTail(ClassBuilder<B>& builder) {
  return builder.Republish("Font")
      .Property("OnChange", &B::OnChange)
      .Property("OnChangeUser", &B::OnChangeUser)
      .Property("BackGroundColor", &B::BackGroundColor, &B::SetBackGroundColor)
      .As(pf::ColorTypeInfo())
      .Default(pf::clBtnFace)
      .Property("TabOrder", &B::TabOrder, &B::SetTabOrder)
      .Property("TabStop", &B::TabStop, &B::SetTabStop)
      .Default(true)
      .Build();
}

}  // namespace

// ---- check box ----

TgCheckBox::TgCheckBox(pf::TComponent* owner) : TgCustomComponent(owner) {
  SetBounds(Left(), Top(), 97, 17);
  SetTabStop(true);
  SetCaption("Caption");
}

void TgCheckBox::SetChecked(bool value) {
  if (value == checked_) return;
  if (IsLoading()) {
    checked_ = value;
    return;
  }
  if (PropertyChangeRequestHook) {
    bool allow = true;
    PropertyChangeRequestHook(this, "Checked", allow);
    if (!allow) return;
  }
  checked_ = value;
  InvalidateChange();
  DoChange();
  OPCOutputData("Checked", pf::Variant(value));
}

void TgCheckBox::SetAutoSize(bool value) {
  auto_size_ = value;
  AdjustAutoSize();
  InvalidateChange();
}

void TgCheckBox::DoChange() { NotifyChange(*this, "Checked", OnChange, OnChangeUser, user_change_); }

void TgCheckBox::UserToggle() {
  UserChange user(user_change_);
  SetChecked(!checked_);
}

void TgCheckBox::AdjustAutoSize() {
  if (!auto_size_ || IsLoading() || sizing_) return;
  sizing_ = true;
  pf::TBitmap scratch;
  scratch.SetSize(1, 1);
  scratch.Canvas()->Font()->Assign(Font());
  const int32_t w = scratch.Canvas()->TextWidth(Caption()) + 20;
  const int32_t h = scratch.Canvas()->TextHeight(Caption()) + 4;
  int32_t left = Left();
  if (alignment_ == pf::taLeftJustify && w != Width()) left += Width() - w;
  SetBounds(left, Top(), w, h);
  sizing_ = false;
}

void TgCheckBox::Loaded() {
  TgCustomComponent::Loaded();
  AdjustAutoSize();
}

void TgCheckBox::WndProc(pf::TMessage& message) {
  TgCustomComponent::WndProc(message);
  if (message.Msg == pf::CM_TEXTCHANGED || message.Msg == pf::CM_FONTCHANGED) {
    AdjustAutoSize();
    InvalidateChange();
  }
}

void TgCheckBox::PaintToCanvas(pf::TCanvas& canvas) {
  DrawBackGround(canvas, BackGroundColor());
  canvas.Font()->Assign(Font());
  const int32_t m = Height() / 2;
  const int32_t tw = canvas.TextWidth(Caption());
  const int32_t th = canvas.TextHeight(Caption());
  const int32_t top = m - th / 2 - 1;
  pf::TRect box, text;
  if (alignment_ == pf::taLeftJustify) {
    box = {Width() - 13, m - 7, Width(), m + 6};
    text = {1, top, tw + 1, top + th};
  } else {
    box = {0, m - 7, 13, m + 6};
    text = {18, top, tw + 18, top + th};
  }
  canvas.Brush()->SetStyle(pf::bsSolid);
  canvas.Brush()->SetColor(Pressed() || !Enabled() ? BackGroundColor() : pf::clWhite);
  canvas.FillRect(box);
  DrawBevelFrame(canvas, box, 0);
  canvas.Brush()->SetStyle(pf::bsClear);
  pf::TRect drawn = text;
  CanvasDrawText(canvas, Caption(), drawn, kTextLeftCentred);
  if (checked_) {
    canvas.Pen()->SetStyle(pf::psSolid);
    canvas.Pen()->SetWidth(1);
    canvas.Pen()->SetColor(pf::clBlack);
    const int32_t l = box.left;
    for (int up = 0; up < 3; ++up)
      canvas.Polyline({{l + 3, m - up}, {l + 5, m + 2 - up}, {l + 10, m - 3 - up}});
  }
  if (HasFocus()) {
    pf::TRect r{text.left - 1, text.top - 1, text.right + 1, text.bottom + 2};
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > Width() - 1) r.right = Width() - 1;
    if (r.bottom > Height() - 1) r.bottom = Height() - 1;
    FocusAround(canvas, r);
  }
}

void TgCheckBox::FocusGained() {
  TgCustomComponent::FocusGained();
  InvalidateNow();
}

void TgCheckBox::FocusLost() {
  mouse_pressed_ = false;
  space_held_ = false;
  InvalidateChange();
  TgCustomComponent::FocusLost();
}

void TgCheckBox::gKeyDown(uint16_t& key, pf::TShiftState) {
  if (key != kVkSpace) return;
  mouse_pressed_ = false;
  space_held_ = true;
  InvalidateChange();
}

void TgCheckBox::gKeyUp(uint16_t& key, pf::TShiftState) {
  if (key != kVkSpace || !space_held_) return;
  space_held_ = false;
  UserToggle();
  InvalidateChange();
}

void TgCheckBox::gMouseDown(pf::TMouseButton button, pf::TShiftState, int32_t, int32_t) {
  if (button != pf::mbLeft) return;
  TakeFocus(*this);
  mouse_pressed_ = true;
  InvalidateChange();
}

void TgCheckBox::gMouseUp(pf::TMouseButton, pf::TShiftState, int32_t x, int32_t y) {
  if (!mouse_pressed_) return;
  mouse_pressed_ = false;
  if (x >= 0 && y >= 0 && x < Width() && y < Height()) UserToggle();
  InvalidateChange();
}

const ClassInfo& TgCheckBox::StaticClass() {
  using B = TgCheckBox;
  static const ClassInfo& info = BuildWithCommonTail(
      ClassBuilder<B>("TgCheckBox")
          .Republish("Caption")
          .Default(std::string("Caption"))
          .Property("Checked", &B::Checked, &B::SetChecked)
          .Default(false)
          .Property("Alignment", &B::Alignment, &B::SetAlignment)
          .Default(pf::taRightJustify)
          .Property("AutoSize", &B::AutoSize, &B::SetAutoSize)
          .Default(true));
  return info;
}

// ---- radio group ----

TgRadioGroup::TgRadioGroup(pf::TComponent* owner)
    : TgCustomComponent(owner), items_(new pf::TStringList()) {
  SetBounds(Left(), Top(), 97, 17);
  SetTabStop(true);
  SetCaption("Radio Group");
  items_->OnChange = pf::TNotifyEvent([this](pf::TObject*) {
    ClampItemIndex();
    InvalidateChange();
  });
}

TgRadioGroup::~TgRadioGroup() { delete items_; }

void TgRadioGroup::ClampItemIndex() {
  if (item_index_ > items_->Count() - 1) item_index_ = items_->Count() - 1;
  if (item_index_ < -1) item_index_ = -1;
}

void TgRadioGroup::SetItemIndex(int32_t value) {
  if (IsLoading()) {
    // The items may come later in the stream: clamped when reading ends.
    item_index_ = value;
    return;
  }
  if (value > items_->Count() - 1) value = items_->Count() - 1;
  if (value < -1) value = -1;
  if (value == item_index_) return;
  item_index_ = value;
  pressed_index_ = value;
  InvalidateChange();
  DoChange();
}

void TgRadioGroup::Loaded() {
  TgCustomComponent::Loaded();
  ClampItemIndex();
}

void TgRadioGroup::SetColumns(int32_t value) {
  if (value < 1) return;
  SetIntegerProperty(value, columns_, 0);
}

void TgRadioGroup::DoChange() {
  NotifyChange(*this, "ItemIndex", OnChange, OnChangeUser, user_change_);
}

void TgRadioGroup::WndProc(pf::TMessage& message) {
  TgCustomComponent::WndProc(message);
  if (message.Msg == pf::CM_FONTCHANGED) ClampItemIndex();
  if (message.Msg == pf::CM_TEXTCHANGED || message.Msg == pf::CM_FONTCHANGED) InvalidateChange();
}

int TgRadioGroup::HitTest(int32_t x, int32_t y) const {
  const TgRadioLayout& l = layout_;
  if (l.rows <= 0 || l.row_height <= 0 || l.column_width <= 0) return -1;
  const int row = static_cast<int>(std::nearbyint((y - l.first_centre) / l.row_height));
  if (columns_ == 1) return row;
  return row +
         static_cast<int>(std::trunc((x - TgRadioLayout::kIndent + 6) / l.column_width)) * l.rows;
}

void TgRadioGroup::DrawMark(pf::TCanvas& canvas, int x, int y, bool pressed, bool selected) {
  const pf::TColor inside = pressed ? pf::clBtnFace : pf::clWhite;
  canvas.Pen()->SetColor(inside);
  canvas.Brush()->SetStyle(pf::bsSolid);
  canvas.Brush()->SetColor(inside);
  canvas.Rectangle(x - 3, y - 4, x + 5, y + 4);
  struct Line {
    int x1, y1, x2, y2;
  };
  struct Rim {
    pf::TColor color;
    std::vector<Line> lines;
  };
  static const Rim kRim[] = {
      {pf::cl3DDkShadow,
       {{-4, -2, -4, 2},
        {-3, 2, -3, 3},
        {-3, -3, -3, -5},
        {-3, -4, -1, -4},
        {-1, -5, 3, -5},
        {3, -4, 5, -4}}},
      {pf::clBtnShadow,
       {{-5, -2, -5, 2},
        {-4, 2, -4, 4},
        {-4, -3, -4, -5},
        {-3, -5, -1, -5},
        {-1, -6, 3, -6},
        {3, -5, 5, -5}}},
      {pf::clBtnFace,
       {{6, -3, 6, -5},
        {6, 2, 6, 6},
        {5, -2, 5, 2},
        {4, -3, 4, -2},
        {4, 2, 4, 4},
        {5, 4, 5, 6},
        {-5, 5, -1, 5},
        {3, 5, 5, 5},
        {-1, 4, 3, 4},
        {3, 3, 4, 3},
        {-3, 3, -1, 3}}},
      {pf::clBtnHighlight,
       {{5, -3, 5, -5}, {6, -2, 6, 2}, {5, 2, 5, 4}, {3, 4, 5, 4}, {-1, 5, 3, 5}, {-3, 4, -1, 4}}},
  };
  for (const Rim& rim : kRim) {
    canvas.Pen()->SetColor(rim.color);
    for (const Line& l : rim.lines) DrawLine(canvas, x + l.x1, y + l.y1, x + l.x2, y + l.y2);
  }
  if (!selected) return;
  canvas.Pen()->SetColor(pf::clBlack);
  canvas.Brush()->SetColor(pf::clBlack);
  canvas.Ellipse(x - 1, y - 2, x + 3, y + 2);
}

void TgRadioGroup::PaintToCanvas(pf::TCanvas& canvas) {
  DrawBackGround(canvas, BackGroundColor());
  canvas.Font()->Assign(Font());
  canvas.Pen()->SetStyle(pf::psSolid);
  canvas.Pen()->SetWidth(1);
  const int32_t w = Width(), h = Height();
  const int32_t aw = canvas.TextWidth("A");
  const int32_t th = canvas.TextHeight("ABC");
  const int32_t a = th / 2;
  // Etched frame, its top edge at half the caption's height.
  canvas.Pen()->SetColor(pf::clBtnHighlight);
  DrawLine(canvas, 1, a + 1, w - 2, a + 1);
  DrawLine(canvas, 1, a + 1, 1, h - 1);
  canvas.Pen()->SetColor(pf::clBtnShadow);
  canvas.Polyline({{0, a}, {w - 2, a}, {w - 2, h - 2}, {0, h - 2}, {0, a}});
  canvas.Pen()->SetColor(pf::clBtnHighlight);
  DrawLine(canvas, w - 1, a + 1, w - 1, h - 1);
  DrawLine(canvas, w - 1, h - 1, 0, h - 1);
  // Caption on the background colour, breaking the frame's top edge.
  pf::TRect caption{aw, 0, aw + canvas.TextWidth(Caption()), canvas.TextHeight(Caption())};
  canvas.Brush()->SetStyle(pf::bsSolid);
  canvas.Brush()->SetColor(BackGroundColor());
  canvas.FillRect(caption);
  CanvasDrawText(canvas, Caption(), caption, kTextLeftCentred);

  const int n = items_->Count();
  if (n <= 0) {
    layout_ = TgRadioLayout{};
    return;
  }
  const int c = columns_;
  const int rows = n / c + (n % c != 0 ? 1 : 0);
  layout_.rows = rows;
  layout_.row_height = (h - th - th / 4) / rows;
  layout_.first_centre = static_cast<int>(std::nearbyint(th + layout_.row_height / 2));
  layout_.column_width = (w - TgRadioLayout::kIndent) / c;
  const bool pressed = Pressed();
  const int focus_index = mouse_pressed_ ? pressed_index_ : item_index_;
  for (int i = 0; i < n; ++i) {
    const int y =
        static_cast<int>(std::nearbyint((i % rows) * layout_.row_height)) + layout_.first_centre;
    const int x = static_cast<int>(std::nearbyint((i / rows) * layout_.column_width)) +
                  TgRadioLayout::kIndent;
    DrawMark(canvas, x, y, pressed && pressed_index_ == i, item_index_ == i);
    const std::string& text = items_->Strings(i);
    canvas.Brush()->SetStyle(pf::bsClear);
    canvas.Font()->SetColor(Font()->Color());
    const int32_t tth = canvas.TextHeight(text);
    pf::TRect r{x + 12, y - tth / 2, x + 12 + canvas.TextWidth(text), y + tth / 2};
    pf::TRect drawn = r;
    CanvasDrawText(canvas, text, drawn, kTextLeftCentred);
    if (HasFocus() && focus_index == i)
      FocusAround(canvas, {r.left - 1, r.top - 1, r.right + 1, r.bottom + 3});
  }
}

void TgRadioGroup::FocusGained() {
  TgCustomComponent::FocusGained();
  InvalidateNow();
}

void TgRadioGroup::FocusLost() {
  mouse_pressed_ = false;
  key_held_ = false;
  InvalidateChange();
  TgCustomComponent::FocusLost();
}

void TgRadioGroup::gWantSpecialKey(uint16_t& char_code, int64_t& result) {
  if (char_code >= kVkLeft && char_code <= kVkDown) result = 1;
}

void TgRadioGroup::gKeyDown(uint16_t& key, pf::TShiftState) {
  key_held_ = true;
  const int n = items_->Count();
  if (key == kVkRight || key == kVkDown) {
    if (n > 0) SetItemIndex(item_index_ < 0 || item_index_ >= n - 1 ? 0 : item_index_ + 1);
    key = 0;
  } else if (key == kVkLeft || key == kVkUp) {
    if (n > 0 && item_index_ >= 0) SetItemIndex(item_index_ == 0 ? n - 1 : item_index_ - 1);
    key = 0;
  }
  InvalidateChange();
}

void TgRadioGroup::gKeyUp(uint16_t&, pf::TShiftState) {
  key_held_ = false;
  InvalidateChange();
}

void TgRadioGroup::gMouseDown(pf::TMouseButton button, pf::TShiftState, int32_t x, int32_t y) {
  if (button != pf::mbLeft) return;
  TakeFocus(*this);
  mouse_pressed_ = true;
  pressed_index_ = HitTest(x, y);
  InvalidateChange();
}

void TgRadioGroup::gMouseMove(pf::TShiftState, int32_t x, int32_t y) {
  if (!mouse_pressed_) return;
  pressed_index_ = HitTest(x, y);
  InvalidateChange();
}

void TgRadioGroup::gMouseUp(pf::TMouseButton, pf::TShiftState, int32_t x, int32_t y) {
  if (!mouse_pressed_) return;
  mouse_pressed_ = false;
  if (pressed_index_ >= 0 && pressed_index_ < items_->Count() && HitTest(x, y) == pressed_index_) {
    UserChange user(user_change_);
    SetItemIndex(pressed_index_);
  }
  InvalidateChange();
}

const ClassInfo& TgRadioGroup::StaticClass() {
  using B = TgRadioGroup;
  static const ClassInfo& info = BuildWithCommonTail(
      ClassBuilder<B>("TgRadioGroup")
          .Republish("Caption")
          .Default(std::string("Radio Group"))
          .Property(
              "Items", [](const B& b) { return b.items_; },
              [](B& b, pf::TStringList* l) { b.items_->Assign(l); })
          .Property("ItemIndex", &B::ItemIndex, &B::SetItemIndex)
          .Default(-1)
          .Property("Columns", &B::Columns, &B::SetColumns)
          .Default(1));
  return info;
}

}  // namespace brindle
