#include "desktop/instruments/value_converter_form.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/forms/arith.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/conversions.h"
#include "platform/forms/date_time.h"
#include "platform/forms/filer.h"
#include "platform/forms/standard_controls.h"

namespace brindle {
namespace {

#include "desktop/instruments/tivalueconverteredit_form.inc"

// The named component of the form, which the description must hold with that class.
template <class T>
T* Part(pf::TComponent* form, std::string_view name) {
  T* part = dynamic_cast<T*>(form->FindComponent(name));
  if (part == nullptr)
    throw pf::EReadError("The value converter's description lacks " + std::string(name));
  return part;
}

// The integer part of a value; none for NaN, infinities and beyond 64 bits.
std::optional<int64_t> Whole(double value) {
  int64_t whole = 0;
  if (!pf::TryTrunc(value, &whole)) return std::nullopt;
  return whole;
}

// Written as text so that values beyond 32 bits show as they are; a field whose part of
// the value is no integer it can hold is left empty.
void ShowInteger(TgComponentEditorEdit* edit, std::optional<int64_t> value) {
  edit->SetAsString(value ? pf::IntToStr(*value) : std::string());
}

// The days the date picker's calendar shows: 0001-01-01 to 9999-12-31.
constexpr double kFirstDay = -693593;
constexpr double kLastDay = 2958465;

}  // namespace

std::string_view ValueConverterFormText() { return kValueConverterForm; }

const pf::ClassInfo& TgValueConverterEditForm::StaticClass() {
  using F = TgValueConverterEditForm;
  static const pf::ClassInfo& info =
      pf::ClassBuilder<F>("TgValueConverterEditForm")
          .Method("FormCreate", &F::FormCreate)
          .Method("TimeChange", &F::TimeChange)
          .Method("WeeksChange", &F::WeeksChange)
          .Method("Price32Change", &F::Price32Change)
          .Method("DateTimePickerChange", &F::DateTimePickerChange)
          .Method("SetNowButtonClick", &F::SetNowButtonClick)
          .Method("gComponentEditorButton1Click", &F::gComponentEditorButton1Click)
          .Build();
  return info;
}

TgValueConverterEditForm::TgValueConverterEditForm(pf::TComponent* owner)
    : TgCustomEditorForm(owner) {
  pf::TextToComponent(ValueConverterFormText(), this);
  page_control_ = Part<TgComponentEditorPageControl>(this, "PageControl");
  interval_sheet_ = Part<pf::TTabSheet>(this, "IntervalTabSheet");
  date_time_sheet_ = Part<pf::TTabSheet>(this, "DateTimeTabSheet");
  price_sheet_ = Part<pf::TTabSheet>(this, "Price32TabSheet");
  value_edit_ = Part<TgComponentEditorEdit>(this, "ValueEdit");
  weeks_edit_ = Part<TgComponentEditorEdit>(this, "WeeksEdit");
  days_edit_ = Part<TgComponentEditorEdit>(this, "DaysEdit");
  hours_edit_ = Part<TgComponentEditorEdit>(this, "HoursEdit");
  minutes_edit_ = Part<TgComponentEditorEdit>(this, "MinutesEdit");
  seconds_edit_ = Part<TgComponentEditorEdit>(this, "SecondsEdit");
  milliseconds_edit_ = Part<TgComponentEditorEdit>(this, "MilliSecondsEdit");
  price_integer_edit_ = Part<TgComponentEditorEdit>(this, "PriceIntegerEdit");
  price_32nds_edit_ = Part<TgComponentEditorEdit>(this, "Price32ndsEdit");
  price_256ths_edit_ = Part<TgComponentEditorEdit>(this, "Price256thsEdit");
  if (OnCreate) OnCreate(this);
}

void TgValueConverterEditForm::FormCreate(pf::TObject*) {
  const auto make = [this](pf::TDateTimeKind kind, const char* label_name) {
    auto* label = Part<pf::TLabel>(this, label_name);
    auto* picker = new pf::TDateTimePicker(this);
    picker->SetKind(kind);
    picker->SetParent(date_time_sheet_);
    picker->SetBounds(label->Left() + label->Width() + 5, label->Top() - 3, 137,
                      picker->Height());
    picker->OnChange = [this](pf::TObject* sender) { DateTimePickerChange(sender); };
    return picker;
  };
  date_picker_ = make(pf::dtkDate, "DatePickerLabel");
  time_picker_ = make(pf::dtkTime, "TimePickerLabel");
}

double TgValueConverterEditForm::GetValue() const { return value_edit_->GetAsFloat(); }

// Every field shows its part of the same value, and none throws: a part a field cannot
// hold leaves the field empty, a date past the calendar stands at its end, and the whole
// value stays in ValueEdit.
void TgValueConverterEditForm::SetValue(double x) {
  const double b = x <= 1e14 ? x : pf::Frac(x);
  value_edit_->SetAsFloat(x);
  const double day = std::trunc(b);
  date_picker_->SetDateTime(std::isnan(day) ? 0 : std::clamp(day, kFirstDay, kLastDay));
  time_picker_->SetDateTime(std::isfinite(b) ? b - day : 0);
  const std::optional<int64_t> days = Whole(b);
  ShowInteger(days_edit_, days);  // all the days, not what the weeks leave
  ShowInteger(weeks_edit_, days ? std::optional<int64_t>(*days / 7) : std::nullopt);
  int hour = 0, minute = 0, second = 0, msec = 0;
  // Past the days a time stamp counts, the time of day comes from the fraction alone.
  if (pf::TryDecodeTime(b, &hour, &minute, &second, &msec) ||
      pf::TryDecodeTime(pf::Frac(b), &hour, &minute, &second, &msec)) {
    hours_edit_->SetAsInteger(hour);
    minutes_edit_->SetAsInteger(minute);
    seconds_edit_->SetAsInteger(second);
    milliseconds_edit_->SetAsInteger(msec);
  } else {
    for (TgComponentEditorEdit* edit :
         {hours_edit_, minutes_edit_, seconds_edit_, milliseconds_edit_})
      edit->SetAsString("");
  }
  ShowInteger(price_integer_edit_, Whole(x));
  const double fraction = pf::Frac(x);
  const std::optional<int64_t> n32 = Whole(fraction / 0.03125);
  ShowInteger(price_32nds_edit_, n32);
  ShowInteger(price_256ths_edit_,
              n32 ? Whole((fraction - static_cast<double>(*n32) / 32) / 0.00390625) : std::nullopt);
}

void TgValueConverterEditForm::Store(double value) {
  value_edit_->SetAsFloat(value);
  SetValue(value_edit_->GetAsFloat());
}

double TgValueConverterEditForm::IntervalTime() const {
  return pf::EncodeTime(hours_edit_->GetAsInteger(), minutes_edit_->GetAsInteger(),
                        seconds_edit_->GetAsInteger(), milliseconds_edit_->GetAsInteger());
}

void TgValueConverterEditForm::TimeChange(pf::TObject*) {
  const double time = IntervalTime();
  Store(days_edit_->GetAsInteger() + time);
}

void TgValueConverterEditForm::WeeksChange(pf::TObject*) {
  const double time = IntervalTime();
  Store(weeks_edit_->GetAsInteger() * 7.0 + time);
}

void TgValueConverterEditForm::Price32Change(pf::TObject*) {
  // Only the number follows: the other pages keep their fields.
  value_edit_->SetAsFloat(price_integer_edit_->GetAsInteger() +
                          price_32nds_edit_->GetAsInteger() / 32.0 +
                          price_256ths_edit_->GetAsInteger() / 256.0);
}

void TgValueConverterEditForm::DateTimePickerChange(pf::TObject*) {
  const double date = date_picker_->DateTime();
  const double time = time_picker_->DateTime();
  Store(static_cast<double>(pf::Trunc(date)) + time - static_cast<double>(pf::Trunc(time)));
}

void TgValueConverterEditForm::SetNowButtonClick(pf::TObject*) { Store(pf::Now()); }

void TgValueConverterEditForm::gComponentEditorButton1Click(pf::TObject*) { Store(0); }

}  // namespace brindle
