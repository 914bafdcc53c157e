// TQmxDateFormat: how a mask edit shows, edits and parses a date. A date pattern is made
// of runs of the letters D, M and Y (any case) and literal characters. The display text
// follows the pattern loosely (numbers without padding); the editing text gives every field
// a fixed width, so that field positions stay put while the user types.
//
// Texts are UTF-8; positions and lengths count characters (code points), so that names
// and separators outside ASCII are padded and walked like any other character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/controls/object.h"
#include "platform/forms/date_time.h"
#include "platform/forms/format_settings.h"

namespace brindle {

enum TQmxDateFormats { dfShortSystem, dfLongSystem, dfCustom };
KVX_FORMS_ENUM(TQmxDateFormats, dfShortSystem, dfLongSystem, dfCustom)

// Field kinds: the run length for D (1 to 4), 10 + run length for M (11 to 14), 20 + run
// length for Y (21 to 24); 0 for a literal character.
inline constexpr int kDayNameShortKind = 3;
inline constexpr int kDayNameLongKind = 4;
inline constexpr int kMonthNameShortKind = 13;
inline constexpr int kMonthNameLongKind = 14;

class TQmxDateFormat : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmxDateFormat, TQmxObject)
  // Takes the runtime's settings as they are now: separators, formats and names do not
  // follow later changes of the globals (SetSettings replaces them).
  TQmxDateFormat();

  // From another date format: Format, YearDelta and FormatStr, raising neither format
  // event; the change notification runs once.
  void Assign(const TPersistent* source) override;

  const std::string& FormatStr() const { return format_str_; }
  // OnFormatChanging runs before a different text is stored; OnFormatChanged after it,
  // when Format is dfCustom.
  void SetFormatStr(const std::string& value);
  TQmxDateFormats Format() const { return format_; }
  // OnFormatChanged runs after a different value is stored.
  void SetFormat(TQmxDateFormats value);
  // The two-digit-year window; -1 takes the runtime's.
  int8_t YearDelta() const { return year_delta_; }
  void SetYearDelta(int8_t value);

  TNotifyEvent OnFormatChanging;
  TNotifyEvent OnFormatChanged;

  const platform::forms::TFormatSettings& Settings() const { return settings_; }
  void SetSettings(const platform::forms::TFormatSettings& settings) { settings_ = settings; }

  // The pattern in use: the runtime's short or long date format, or FormatStr with every
  // "/" replaced by the date separator.
  std::string GetFormatString() const;

  // The display text: D 1 day, 2 day with a leading zero, 3 and 4 short and long day
  // name; M likewise with months; Y 1 and 4 the full year, 2 the year in two digits. Runs
  // of other lengths write nothing.
  std::string FormatDate(platform::forms::TDateTime value) const;
  // The editing text: every field of fixed width. Day and month numbers take two
  // characters (a leading zero for a run of 2, a trailing space otherwise), names are
  // padded with spaces to the longest name of their kind, years are full or two digits.
  // A month outside 1 to 12 shows its name fields as blanks.
  std::string FormatEditDate(int year, int month, int day) const;
  std::string FormatEditDate(platform::forms::TDateTime value) const;

  // Reads a text written by the pattern; fields not found keep year 1900, month 1, day
  // 1. A number field without digits reads as 0, a name field without a name as month 0
  // (day names never change the day). Two-digit years land in the century window.
  void DecodeDateText(std::string_view text, int* year, int* month, int* day) const;
  // DecodeDateText, then a February day past the month's end becomes its last day. Throws
  // EConvertError "Invalid date format!" when the date does not exist.
  platform::forms::TDateTime ParseDate(std::string_view text) const;

  // Walks the pattern and the text together to the n-th field (1-based): its kind (0 when
  // the pattern ended before it) and its character positions [*start_pos, *end_pos). A
  // name field whose text does not start with a name of its kind has length 0.
  void GetField(int n, std::string_view text, int* kind, int* end_pos, int* start_pos) const;
  // The index of the field whose [start, end] holds pos; 0 when pos is past Length + 1;
  // -1 when no field holds it.
  int FieldAt(int pos, std::string_view text) const;
  // The start, length and kind of the field at pos (0 when there is none).
  int FieldStart(int pos, std::string_view text) const;
  int FieldLength(int pos, std::string_view text) const;
  int FieldKind(int pos, std::string_view text) const;
  // The start of the field after the one at pos, or of that field when it is the last.
  int NextFieldStart(int pos, std::string_view text) const;
  // 1 when the field at pos is the first or there is none, else the previous field's start.
  int PrevFieldStart(int pos, std::string_view text) const;

  // The local year of the runtime's clock.
  int CurrentYear() const;
  // YearDelta, or the runtime's two-digit-year window when it is -1.
  int CenturyWindow() const;

  // The greatest length in characters among the 12 long month names, the 7 long day
  // names, the 12 short month names and the 7 short day names.
  int LongestLongMonthName() const;
  int LongestLongDayName() const;
  int LongestShortMonthName() const;
  int LongestShortDayName() const;

 private:
  struct FieldWalk;
  FieldWalk Walk(int n, std::u32string_view text) const;

  std::string format_str_;
  TQmxDateFormats format_ = dfShortSystem;
  int8_t year_delta_ = -1;
  platform::forms::TFormatSettings settings_;
};

}  // namespace brindle
