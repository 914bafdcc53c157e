// The runtime's date values: a TDateTime is a double whose integer part counts days since
// 1899-12-30 and whose fractional part is the time of day. For dates before that day the
// time is still the absolute value of the fraction (-1.25 is 1899-12-29 06:00).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/forms/format_settings.h"

namespace platform::forms {

using TDateTime = double;

inline constexpr int32_t kMSecsPerDay = 86400000;
// Days from 0001-01-01 (day 1) to 1899-12-30 (TDateTime 0).
inline constexpr int32_t kDateDelta = 693594;

// A date as whole days (day 1 is 0001-01-01) and milliseconds into the day.
struct TTimeStamp {
  int32_t time = 0;
  int32_t date = 0;
};

// Splits a value after rounding it to whole milliseconds (ties to even). Throws
// EConvertError for values beyond the range of days a 32-bit count can hold.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// As DateTimeToTimeStamp; false instead of the error (NaN and infinities too).
bool TryDateTimeToTimeStamp(TDateTime value, TTimeStamp* stamp);
TDateTime TimeStampToDateTime(TTimeStamp stamp);

bool IsLeapYear(int year);
// Days in a month of a year (month 1 to 12), 0 for a month outside that range.
int DaysInAMonth(int year, int month);

// Year 1 to 9999, month 1 to 12, day within the month; EncodeDate throws EConvertError
// "Invalid argument to date encode" otherwise.
bool TryEncodeDate(int year, int month, int day, TDateTime* value);
TDateTime EncodeDate(int year, int month, int day);
// Hour below 24, minute and second below 60, milliseconds below 1000; EncodeTime throws
// EConvertError "Invalid argument to time encode" otherwise.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime* value);
TDateTime EncodeTime(int hour, int min, int sec, int msec);

// The date of a value; a value before 0001-01-01 gives year, month and day 0 and returns
// false. day_of_week is 1 for Sunday to 7 for Saturday.
bool DecodeDateFully(TDateTime value, int* year, int* month, int* day, int* day_of_week);
void DecodeDate(TDateTime value, int* year, int* month, int* day);
void DecodeTime(TDateTime value, int* hour, int* min, int* sec, int* msec);
// As DecodeTime; false, and the fields left as they are, where DecodeTime would throw.
bool TryDecodeTime(TDateTime value, int* hour, int* min, int* sec, int* msec);
// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime value);

// The local date and time. By default from the system clock; while a ManualClock exists,
// FixedNow plus the manual clock's milliseconds, so timed behaviour runs on manual time; a
// source set by SetNowSource comes before both.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// 2004-03-05 14:30:00 local time: the moment tests and headless tools fix, so "today", the
// current year and the two-digit-year window are the same on every run.
TDateTime FixedNow();
// Replaces the clock behind Now, Date and Time for the whole process; nullptr restores it.
using NowSource = TDateTime (*)();
void SetNowSource(NowSource source);

// Fixes Now at FixedNow for its lifetime.
class ScopedFixedNow {
 public:
  ScopedFixedNow() { SetNowSource(&FixedNow); }
  ~ScopedFixedNow() { SetNowSource(nullptr); }
  ScopedFixedNow(const ScopedFixedNow&) = delete;
  ScopedFixedNow& operator=(const ScopedFixedNow&) = delete;
};

// Text of a date value by a format of the runtime:
//   c  short date, then long time unless the time is midnight
//   d, dd  day; ddd, dddd  short and long day name; ddddd, dddddd  short and long date
//   m, mm  month; mmm, mmmm  short and long month name (m right after an h means minutes)
//   yy, yyyy  year in two or four digits
//   h, hh  hour (12-hour when an am/pm marker follows before the next h); n, nn  minute;
//   s, ss  second; z, zzz  milliseconds; t, tt  short and long time
//   am/pm, a/p  the marker in the case written; ampm  the settings' marker strings
//   /  date separator; :  time separator; 'x' and "x"  literal text
// Letters are case-insensitive; other characters are copied. An empty format is "c".
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& fs = DefaultFormatSettings());
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs = DefaultFormatSettings());
std::string DateToStr(TDateTime value, const TFormatSettings& fs = DefaultFormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& fs = DefaultFormatSettings());

// A time of day by the runtime's rules: blanks, the hour, then optionally the minutes and
// the seconds, each after the time separator, and milliseconds after the decimal
// separator; then optionally an AM or PM marker (the settings' or "AM"/"PM", in any case),
// which takes an hour of 0 to 12; blanks around. False (the value untouched) for anything
// else or a time out of range. StrToTime throws EConvertError
// "'TEXT' is not a valid time" instead.
bool TryStrToTime(std::string_view text, TDateTime* value,
                  const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToTime(std::string_view text, const TFormatSettings& fs = DefaultFormatSettings());

}  // namespace platform::forms
