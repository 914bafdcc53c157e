#include "platform/forms/date_time_picker.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/forms/class_builder.h"
#include "platform/forms/control_drawing.h"
#include "platform/forms/format_settings.h"
#include "platform/window/keyboard.h"

namespace platform::forms {
namespace {

constexpr int32_t kCellWidth = 24;
constexpr int32_t kCellHeight = 16;

int Wrap(int v, int low, int high) {
  const int n = high - low + 1;
  return ((v - low) % n + n) % n + low;
}

// A value's day and time of day. Before 30 December 1899 values are negative while
// their time still counts forward, so the time is the fraction's magnitude.
TDateTime DayOf(TDateTime v) { return std::trunc(v); }
TDateTime TimeOf(TDateTime v) { return std::fabs(v - std::trunc(v)); }
TDateTime Compose(TDateTime day, TDateTime time) { return day >= 0 ? day + time : day - time; }

}  // namespace

// The dropped month: a title row, then six weeks from the Sunday on or before the 1st.
class TDateTimePicker::MonthView : public TCustomControl {
 public:
  explicit MonthView(TDateTimePicker* picker) : TCustomControl(nullptr), picker_(picker) {
    SetColor(clWindow);
    SetVisible(false);
    SetBounds(0, 0, 7 * kCellWidth + 2, 7 * kCellHeight + 2);
  }

  TDateTime FirstCell() const {
    int y = 0, m = 0, d = 0;
    DecodeDate(picker_->calendar_day_, &y, &m, &d);
    const TDateTime first = EncodeDate(y, m, 1);
    return first - (DayOfWeek(first) - 1);
  }
  TRect CellRect(TDateTime day) const {
    const int i = static_cast<int>(day - FirstCell());
    const int32_t x = 1 + (i % 7) * kCellWidth, y = 1 + (1 + i / 7) * kCellHeight;
    return {x, y, x + kCellWidth, y + kCellHeight};
  }

  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
    TCustomControl::MouseDown(button, shift, x, y);
    if (button != mbLeft || y < 1 + kCellHeight || x < 1) return;
    const int col = (x - 1) / kCellWidth, row = (y - 1) / kCellHeight - 1;
    if (col > 6 || row > 5) return;
    const TDateTime day = FirstCell() + row * 7 + col;
    TDateTimePicker* p = picker_;
    p->SetDroppedDown(false);
    p->UserSet(Compose(day, TimeOf(p->value_)));
  }

 protected:
  void Paint() override {
    TCanvas* c = Canvas();
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(ClientRect());
    c->Brush()->SetColor(clBlack);
    c->FrameRect(ClientRect());
    int y = 0, m = 0, d = 0;
    DecodeDate(picker_->calendar_day_, &y, &m, &d);
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetColor(clWindowText);
    const std::string title = FormatDateTime("mmmm yyyy", picker_->calendar_day_);
    c->TextOut((Width() - c->TextWidth(title)) / 2, 1, title);
    const TDateTime first = FirstCell();
    for (int i = 0; i < 42; ++i) {
      const TDateTime day = first + i;
      int dy = 0, dm = 0, dd = 0;
      DecodeDate(day, &dy, &dm, &dd);
      const TRect r = CellRect(day);
      const bool marked = day == picker_->calendar_day_;
      if (marked) {
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(clHighlight);
        c->FillRect(r);
        c->Brush()->SetStyle(bsClear);
      }
      c->Font()->SetColor(marked ? clHighlightText : dm == m ? clWindowText : clGrayText);
      const std::string text = std::to_string(dd);
      c->TextOut(r.right - 3 - c->TextWidth(text), r.top, text);
    }
    c->Brush()->SetStyle(bsSolid);
  }

 private:
  TDateTimePicker* picker_;
};

const ClassInfo& TDateTimePicker::StaticClass() {
  using P = TDateTimePicker;
  static const ClassInfo& info = ClassBuilder<P>("TDateTimePicker")
                                     .Property("Kind", &P::Kind, &P::SetKind)
                                     .Default(dtkDate)
                                     .Property("DateTime", &P::DateTime, &P::SetDateTime)
                                     .AlwaysStored()  // a new picker starts at the current time
                                     .Property("MinDate", &P::MinDate, &P::SetMinDate)
                                     .Default(0.0)
                                     .Property("MaxDate", &P::MaxDate, &P::SetMaxDate)
                                     .Default(0.0)
                                     .Property("TabStop", &P::TabStop, &P::SetTabStop)
                                     .Default(true)
                                     .Property("OnChange", &P::OnChange, &P::OnChange)
                                     .Build();
  return info;
}

TDateTimePicker::TDateTimePicker(TComponent* owner)
    : TCustomControl(owner), value_(Now()), calendar_(std::make_unique<MonthView>(this)) {
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(Left(), Top(), 186, 21);
}

TDateTimePicker::~TDateTimePicker() { calendar_->SetParent(nullptr); }

TCustomControl* TDateTimePicker::Calendar() const { return calendar_.get(); }

void TDateTimePicker::SetKind(TDateTimeKind k) {
  if (k == kind_) return;
  SetDroppedDown(false);
  kind_ = k;
  field_ = 0;
  typed_ = -1;
  Invalidate();
}

TDateTime TDateTimePicker::Bounded(TDateTime v) const {
  if (min_date_ != 0 && v < min_date_) v = min_date_;
  if (max_date_ != 0 && v > max_date_) v = max_date_;
  return v;
}

void TDateTimePicker::SetDateTime(TDateTime v) {
  v = Bounded(v);
  if (v == value_) return;
  value_ = v;
  Invalidate();
}

void TDateTimePicker::UserSet(TDateTime v) {
  v = Bounded(v);
  if (v == value_) return;
  value_ = v;
  Invalidate();
  if (OnChange) OnChange(this);
}

std::vector<TDateTimePicker::Field> TDateTimePicker::Fields() const {
  if (kind_ == dtkTime) return {Field::kHour, Field::kMinute, Field::kSecond};
  std::vector<Field> order;
  for (char ch : DefaultFormatSettings().short_date_format) {
    const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const Field f = l == 'y' ? Field::kYear : l == 'm' ? Field::kMonth : Field::kDay;
    if ((l == 'y' || l == 'm' || l == 'd') &&
        std::find(order.begin(), order.end(), f) == order.end())
      order.push_back(f);
  }
  for (Field f : {Field::kMonth, Field::kDay, Field::kYear})
    if (std::find(order.begin(), order.end(), f) == order.end()) order.push_back(f);
  return order;
}

std::string TDateTimePicker::DisplayText() const {
  return kind_ == dtkDate ? DateToStr(value_) : FormatDateTime("hh:nn:ss", value_);
}

void TDateTimePicker::Step(Field f, int delta) {
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  DecodeDate(value_, &y, &m, &d);
  DecodeTime(value_, &h, &n, &s, &ms);
  switch (f) {
    case Field::kYear:
      y = std::clamp(y + delta, 1, 9999);
      break;
    case Field::kMonth:
      m = Wrap(m + delta, 1, 12);
      break;
    case Field::kDay:
      d = Wrap(d + delta, 1, DaysInAMonth(y, m));
      break;
    case Field::kHour:
      h = Wrap(h + delta, 0, 23);
      break;
    case Field::kMinute:
      n = Wrap(n + delta, 0, 59);
      break;
    case Field::kSecond:
      s = Wrap(s + delta, 0, 59);
      break;
  }
  d = std::min(d, DaysInAMonth(y, m));
  UserSet(Compose(EncodeDate(y, m, d), EncodeTime(h, n, s, ms)));
}

void TDateTimePicker::TypeDigit(int digit) {
  const Field f = CurrentField();
  typed_ = typed_ < 0 ? digit : typed_ * 10 + digit;
  ++typed_count_;
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  DecodeDate(value_, &y, &m, &d);
  DecodeTime(value_, &h, &n, &s, &ms);
  int* target = f == Field::kYear     ? &y
                : f == Field::kMonth  ? &m
                : f == Field::kDay    ? &d
                : f == Field::kHour   ? &h
                : f == Field::kMinute ? &n
                                      : &s;
  const int high = f == Field::kYear    ? 9999
                   : f == Field::kMonth ? 12
                   : f == Field::kDay   ? DaysInAMonth(y, m)
                   : f == Field::kHour  ? 23
                                        : 59;
  const int low = f == Field::kMonth || f == Field::kDay || f == Field::kYear ? 1 : 0;
  const int digits = f == Field::kYear ? 4 : 2;
  if (typed_ >= low && typed_ <= high) {
    *target = typed_;
    d = std::min(d, DaysInAMonth(y, m));
    UserSet(Compose(EncodeDate(y, m, d), EncodeTime(h, n, s, ms)));
  }
  // The field is full when no further digit could keep it in range.
  if (typed_count_ >= digits || typed_ * 10 > high) {
    typed_ = -1;
    typed_count_ = 0;
    field_ = std::min(field_ + 1, static_cast<int>(Fields().size()) - 1);
    Invalidate();
  }
}

TRect TDateTimePicker::ButtonRect() const {
  if (kind_ != dtkDate) return {};
  const TRect c = ClientRect();
  return {std::max(c.right - 17, c.left), c.top, c.right, c.bottom};
}

void TDateTimePicker::MoveCalendar(TDateTime day) {
  day = Bounded(day);
  if (day == calendar_day_) return;
  calendar_day_ = day;
  calendar_->Invalidate();
}

void TDateTimePicker::SetDroppedDown(bool v) {
  if (v == dropped_) return;
  TCustomForm* form = ParentForm();
  if (v && (kind_ != dtkDate || form == nullptr || !Enabled())) return;
  dropped_ = v;
  if (v) {
    calendar_day_ = DayOf(value_);
    calendar_->SetParent(form);
    const gdi::Point o = FormOrigin();
    calendar_->SetBounds(o.x, o.y + Height(), calendar_->Width(), calendar_->Height());
    calendar_->BringToFront();
    calendar_->SetVisible(true);
  } else {
    calendar_->SetVisible(false);  // stays on the form: a click on it may still be running
  }
  Invalidate();
}

void TDateTimePicker::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  if ((key == window::kVkDown && shift.Contains(ssAlt)) || key == window::kVkF1 + 3) {
    SetDroppedDown(!dropped_);
    key = 0;
    return;
  }
  const int count = static_cast<int>(Fields().size());
  if (dropped_) {
    int y = 0, m = 0, d = 0;
    DecodeDate(calendar_day_, &y, &m, &d);
    switch (key) {
      case window::kVkLeft:
        MoveCalendar(calendar_day_ - 1);
        break;
      case window::kVkRight:
        MoveCalendar(calendar_day_ + 1);
        break;
      case window::kVkUp:
        MoveCalendar(calendar_day_ - 7);
        break;
      case window::kVkDown:
        MoveCalendar(calendar_day_ + 7);
        break;
      case window::kVkPrior:
      case window::kVkNext: {
        const int months = y * 12 + (m - 1) + (key == window::kVkNext ? 1 : -1);
        const int ny = std::clamp(months / 12, 1, 9999), nm = months % 12 + 1;
        MoveCalendar(EncodeDate(ny, nm, std::min(d, DaysInAMonth(ny, nm))));
        break;
      }
      case window::kVkReturn: {
        const TDateTime day = calendar_day_;
        SetDroppedDown(false);
        UserSet(Compose(day, TimeOf(value_)));
        break;
      }
      case window::kVkEscape:
        SetDroppedDown(false);
        break;
      default:
        return;
    }
    key = 0;
    return;
  }
  switch (key) {
    case window::kVkLeft:
      field_ = std::max(field_ - 1, 0);
      break;
    case window::kVkRight:
      field_ = std::min(field_ + 1, count - 1);
      break;
    case window::kVkUp:
      Step(CurrentField(), 1);
      break;
    case window::kVkDown:
      Step(CurrentField(), -1);
      break;
    default:
      return;
  }
  typed_ = -1;
  typed_count_ = 0;
  Invalidate();
  key = 0;
}

void TDateTimePicker::KeyPress(uint32_t& key) {
  TCustomControl::KeyPress(key);
  if (key >= '0' && key <= '9' && !dropped_) {
    TypeDigit(static_cast<int>(key - '0'));
    key = 0;
  }
}

void TDateTimePicker::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == mbLeft && CanFocus() && ParentForm() != nullptr) SetFocus();
  TCustomControl::MouseDown(button, shift, x, y);
  if (button == mbLeft && PtInRect(ButtonRect(), {x, y})) SetDroppedDown(!dropped_);
}

void TDateTimePicker::Paint() {
  TCanvas* c = Canvas();
  const TRect client = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Enabled() ? Color() : clBtnFace);
  c->FillRect(client);
  c->Font()->SetColor(Enabled() ? Font()->Color() : clGrayText);
  c->Brush()->SetStyle(bsClear);
  const std::string text = DisplayText();
  const int32_t ty = (client.Height() - c->TextHeight("Wq")) / 2;
  c->TextOut(2, ty, text);
  c->Brush()->SetStyle(bsSolid);
  DrawDropButton(c, ButtonRect(), dropped_, Enabled());
}

void TDateTimePicker::WndProc(TMessage& message) {
  if (ClaimDropDownKeys(message, dropped_)) return;
  switch (message.Msg) {
    case WM_GETDLGCODE:
      TCustomControl::WndProc(message);
      message.Result |= DLGC_WANTARROWS | DLGC_WANTCHARS;
      return;
    case WM_KILLFOCUS:
      SetDroppedDown(false);
      typed_ = -1;
      typed_count_ = 0;
      Invalidate();
      break;
    case WM_SETFOCUS:
      Invalidate();
      break;
    default:
      break;
  }
  TCustomControl::WndProc(message);
}

}  // namespace platform::forms
