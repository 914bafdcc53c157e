// TgValueConverterEditForm: a small modal dialog that edits one number in three notations
// — a time interval (weeks, days, hours, minutes, seconds, milliseconds), a calendar date
// and time, and a price in 32nds (integer, 32nds, 256ths). The number is a date-time in
// days; the price page reads the same number as a plain decimal. The form is read from its
// stored description, built into the library.
#pragma once

#include <string_view>

#include "desktop/instruments/editor_controls.h"
#include "platform/forms/date_time_picker.h"
#include "platform/forms/page_control.h"

namespace brindle {

// The form description the converter is read from.
std::string_view ValueConverterFormText();

enum TgValueConverterPageType { gvcptInterval, gvcptDateTime, gvcptPrice32nd };
KVX_FORMS_ENUM(TgValueConverterPageType, gvcptInterval, gvcptDateTime, gvcptPrice32nd)

class TgValueConverterEditForm : public TgCustomEditorForm {
 public:
  KVX_FORMS_CLASS(TgValueConverterEditForm, TgCustomEditorForm)
  // Reads the stored description (its OnCreate makes the date and time pickers).
  explicit TgValueConverterEditForm(pf::TComponent* owner);

  // ValueEdit's number (0 when empty or not a number).
  double GetValue() const;
  // Shows x on every page: the interval and date pages show only the fractional part of
  // a value above 1e14, the price page the whole value. Fires no handler.
  void SetValue(double x);

  // The handlers the description binds.
  void FormCreate(pf::TObject* sender);
  void TimeChange(pf::TObject* sender);
  void WeeksChange(pf::TObject* sender);
  void Price32Change(pf::TObject* sender);
  void DateTimePickerChange(pf::TObject* sender);
  void SetNowButtonClick(pf::TObject* sender);
  void gComponentEditorButton1Click(pf::TObject* sender);

  TgComponentEditorPageControl* PageControl() const { return page_control_; }
  pf::TTabSheet* IntervalTabSheet() const { return interval_sheet_; }
  pf::TTabSheet* DateTimeTabSheet() const { return date_time_sheet_; }
  pf::TTabSheet* Price32TabSheet() const { return price_sheet_; }
  TgComponentEditorEdit* ValueEdit() const { return value_edit_; }
  TgComponentEditorEdit* WeeksEdit() const { return weeks_edit_; }
  TgComponentEditorEdit* DaysEdit() const { return days_edit_; }
  TgComponentEditorEdit* HoursEdit() const { return hours_edit_; }
  TgComponentEditorEdit* MinutesEdit() const { return minutes_edit_; }
  TgComponentEditorEdit* SecondsEdit() const { return seconds_edit_; }
  TgComponentEditorEdit* MilliSecondsEdit() const { return milliseconds_edit_; }
  TgComponentEditorEdit* PriceIntegerEdit() const { return price_integer_edit_; }
  TgComponentEditorEdit* Price32ndsEdit() const { return price_32nds_edit_; }
  TgComponentEditorEdit* Price256thsEdit() const { return price_256ths_edit_; }
  pf::TDateTimePicker* DatePicker() const { return date_picker_; }
  pf::TDateTimePicker* TimePicker() const { return time_picker_; }

 private:
  // Stores a handler's new value in ValueEdit, then shows what ValueEdit reads back.
  void Store(double value);
  // days + the time of day of the interval fields; EConvertError for a field out of range.
  double IntervalTime() const;

  TgComponentEditorPageControl* page_control_ = nullptr;
  pf::TTabSheet* interval_sheet_ = nullptr;
  pf::TTabSheet* date_time_sheet_ = nullptr;
  pf::TTabSheet* price_sheet_ = nullptr;
  TgComponentEditorEdit* value_edit_ = nullptr;
  TgComponentEditorEdit* weeks_edit_ = nullptr;
  TgComponentEditorEdit* days_edit_ = nullptr;
  TgComponentEditorEdit* hours_edit_ = nullptr;
  TgComponentEditorEdit* minutes_edit_ = nullptr;
  TgComponentEditorEdit* seconds_edit_ = nullptr;
  TgComponentEditorEdit* milliseconds_edit_ = nullptr;
  TgComponentEditorEdit* price_integer_edit_ = nullptr;
  TgComponentEditorEdit* price_32nds_edit_ = nullptr;
  TgComponentEditorEdit* price_256ths_edit_ = nullptr;
  pf::TDateTimePicker* date_picker_ = nullptr;
  pf::TDateTimePicker* time_picker_ = nullptr;
};

}  // namespace brindle
