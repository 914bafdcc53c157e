// TDateTimePicker: a date (dtkDate) or a time of day (dtkTime) shown in the locale's short
// date or long time format, one field of it (year, month, day, or hour, minute, second)
// chosen. Left and Right choose a field; Up and Down step it, wrapping within its range
// (a day past the new month's end becomes its last day); digits type it. A date's month
// drops down beneath it (Alt+Down, F4 or the arrow button): Left and Right move a day,
// Up and Down a week, Page Up and Page Down a month; Return or a click on a day takes it,
// Escape closes. OnChange follows the user's changes only; MinDate and MaxDate (0: none)
// bound every value.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/date_time.h"

namespace platform::forms {

enum TDateTimeKind { dtkDate, dtkTime };
KVX_FORMS_ENUM(TDateTimeKind, dtkDate, dtkTime)

class TDateTimePicker : public TCustomControl {
 public:
  KVX_FORMS_CLASS(TDateTimePicker, TCustomControl)
  enum class Field { kYear, kMonth, kDay, kHour, kMinute, kSecond };

  explicit TDateTimePicker(TComponent* owner);
  ~TDateTimePicker() override;

  TDateTimeKind Kind() const { return kind_; }
  void SetKind(TDateTimeKind k);
  TDateTime DateTime() const { return value_; }
  // Brought within MinDate and MaxDate; fires nothing.
  void SetDateTime(TDateTime v);
  TDateTime MinDate() const { return min_date_; }
  void SetMinDate(TDateTime v) {
    min_date_ = v;
    SetDateTime(value_);
  }
  TDateTime MaxDate() const { return max_date_; }
  void SetMaxDate(TDateTime v) {
    max_date_ = v;
    SetDateTime(value_);
  }
  // The fields in the order the text shows them, and the chosen one.
  std::vector<Field> Fields() const;
  Field CurrentField() const { return Fields()[static_cast<size_t>(field_)]; }
  // The text shown.
  std::string DisplayText() const;

  bool DroppedDown() const { return dropped_; }
  void SetDroppedDown(bool v);
  // The day the dropped month marks (tests).
  TDateTime CalendarDay() const { return calendar_day_; }
  // The dropped month (a child of the form while it shows).
  TCustomControl* Calendar() const;
  TRect ButtonRect() const;

  TNotifyEvent OnChange;

  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(uint32_t& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 protected:
  void Paint() override;
  void WndProc(TMessage& message) override;

 private:
  class MonthView;
  friend class MonthView;
  // The user's new value: kept within bounds; OnChange when it changed.
  void UserSet(TDateTime v);
  void Step(Field f, int delta);
  void TypeDigit(int digit);
  TDateTime Bounded(TDateTime v) const;
  void MoveCalendar(TDateTime day);

  TDateTimeKind kind_ = dtkDate;
  TDateTime value_ = 0;
  TDateTime min_date_ = 0, max_date_ = 0;
  int field_ = 0;
  int typed_ = -1;  // the digits typed into the field so far, -1 for none
  int typed_count_ = 0;
  bool dropped_ = false;
  TDateTime calendar_day_ = 0;
  std::unique_ptr<MonthView> calendar_;
};

}  // namespace platform::forms
