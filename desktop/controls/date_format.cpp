/*
 * Turns dates into text and back under a pattern made of runs of D, M and Y, and tells which field
 * of such a text a caret position lies in. Formatting, decoding and the field walk each fetch the
 * pattern through GetFormatString, upper-case it and step through it run by run; a pattern
 * character that is not a date letter stands for one character of text. The field queries find
 * their field with FieldAt, which repeats Walk for a growing field number. Text positions count
 * characters, not UTF-8 bytes, and start at 1. FormatEditDate pads its fields with spaces, which
 * decoding and walking skip.
 */
#include "desktop/controls/date_format.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/text_utils.h"

namespace brindle {

namespace pf = platform::forms;
using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

namespace {

// Only ASCII letters are folded, so accented letters in month and day names must match exactly.
char32_t Upper(char32_t c) { return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c; }

// Expects a letter already raised by UpperChars; a lower-case d, m or y is not recognised here.
bool IsDateLetter(char32_t c) { return c == U'D' || c == U'M' || c == U'Y'; }

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Equal ignoring the case of ASCII letters.
bool SameChars(std::u32string_view a, std::u32string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

std::u32string UpperChars(std::string_view s) {
  std::u32string out = pf::Utf8ToChars(s);
  for (char32_t& c : out) c = Upper(c);
  return out;
}

// Counts characters rather than bytes, since the names are UTF-8 and the result is used as a
// padding width. It is 0 when every name is empty.
template <size_t N>
int LongestName(const std::array<std::string, N>& names) {
  size_t longest = 0;
  for (const std::string& name : names) longest = std::max(longest, pf::Utf8ToChars(name).size());
  return static_cast<int>(longest);
}

// name padded with spaces to width characters.
std::string Padded(const std::string& name, int width) {
  // A name already at or over the width comes back unchanged; nothing is cut off.
  std::string out = name;
  int count = static_cast<int>(pf::Utf8ToChars(name).size());
  if (count < width) out.append(static_cast<size_t>(width - count), ' ');
  return out;
}

std::string TwoDigits(int value) {
  std::string out = std::to_string(value);
  return out.size() < 2 ? "0" + out : out;
}

// The run of equal letters starting at p[i]: its length.
size_t RunLength(const std::u32string& p, size_t i) {
  // Callers pass an i inside p, so the result is at least 1 and their loops move on with each run.
  size_t end = i;
  while (end < p.size() && p[end] == p[i]) ++end;
  return end - i;
}

// The field kind of a run: D 1 to 4, M 11 to 14, Y 21 to 24. Runs longer than 4 letters
// are number fields (years: full years).
int KindOf(char32_t letter, size_t run) {
  // The tens give the letter and the units the run: MMM gives 13, YYYY gives 24, and DDDDD falls
  // back to 2, the same kind as DD.
  if (letter == U'Y') return 20 + static_cast<int>(std::min<size_t>(run, 4));
  int n = run == 3 || run == 4 ? static_cast<int>(run) : (run == 1 ? 1 : 2);
  return letter == U'M' ? 10 + n : n;
}

bool IsNameKind(int kind) { return kind % 10 == 3 || (kind % 10 == 4 && kind < 20); }

}  // namespace

// One field of a text: its kind and its character positions [start, end).
struct TQmxDateFormat::FieldWalk {
  int kind = 0;
  // One past the last character taken, counted from 1, so it is 1 while nothing has been taken.
  int end = 1;
  int start = 0;
  int found = 0;  // fields counted; below n when the pattern ended first
};

const ClassInfo& TQmxDateFormat::StaticClass() {
  using C = TQmxDateFormat;
  // Built once, on the first call. YearDelta passes through lambdas because the property is an
  // int32_t while the field is set as an int8_t.
  static const ClassInfo& info =
      ClassBuilder<C>("TQmxDateFormat")
          .Property("FormatStr", &C::FormatStr, &C::SetFormatStr)
          .Property("Format", &C::Format, &C::SetFormat)
          .Default(dfShortSystem)
          .Property(
              "YearDelta", [](const C& c) { return static_cast<int32_t>(c.YearDelta()); },
              [](C& c, int32_t v) { c.SetYearDelta(static_cast<int8_t>(v)); })
          .Default(-1)
          .Build();
  return info;
}

TQmxDateFormat::TQmxDateFormat() : settings_(pf::DefaultFormatSettings()) {}

void TQmxDateFormat::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TQmxDateFormat*>(source);
  if (other == nullptr) {
    TQmxObject::Assign(source);
    return;
  }
  if (other == this) return;
  // The fields are written directly instead of through the setters, so the whole copy gives one
  // DoChange, and neither OnFormatChanging nor OnFormatChanged is fired from here. The format
  // settings are not copied.
  format_ = other->format_;
  year_delta_ = other->year_delta_;
  format_str_ = other->format_str_;
  DoChange();
}

void TQmxDateFormat::SetFormatStr(const std::string& value) {
  if (value == format_str_) return;
  // Fired before the assignment, so a handler still reads the old string.
  if (OnFormatChanging) OnFormatChanging(this);
  format_str_ = value;
  DoChange();
  // The string decides the effective pattern only under dfCustom; in the system formats a new
  // string is stored without changing what is shown.
  if (format_ == dfCustom && OnFormatChanged) OnFormatChanged(this);
}

void TQmxDateFormat::SetFormat(TQmxDateFormats value) {
  if (value == format_) return;
  format_ = value;
  DoChange();
  if (OnFormatChanged) OnFormatChanged(this);
}

void TQmxDateFormat::SetYearDelta(int8_t value) { SetAndNotify(year_delta_, value); }

std::string TQmxDateFormat::GetFormatString() const {
  switch (format_) {
    case dfShortSystem:
      return settings_.short_date_format;
    case dfLongSystem:
      return settings_.long_date_format;
    case dfCustom:
      // In a custom pattern "/" stands for the date separator of the settings, so with "." the
      // pattern dd/mm/yyyy becomes dd.mm.yyyy. The system formats are returned as they are.
      if (settings_.date_separator == "/") return format_str_;
      return pf::StringReplaceAll(format_str_, "/", settings_.date_separator);
  }
  return format_str_;
}

std::string TQmxDateFormat::FormatDate(pf::TDateTime value) const {
  const std::u32string p = UpperChars(GetFormatString());
  int year = 0, month = 0, day = 0, day_of_week = 0;
  // The flag guards the name tables below: day_of_week counts from 1 and is used as an index only
  // when the date was decoded.
  bool valid = pf::DecodeDateFully(value, &year, &month, &day, &day_of_week);
  std::string out;
  for (size_t i = 0; i < p.size();) {
    if (!IsDateLetter(p[i])) {
      pf::AppendUtf8(p[i++], &out);
      continue;
    }
    const char32_t letter = p[i];
    const size_t run = RunLength(p, i);
    i += run;
    const bool named_month = valid && month >= 1 && month <= 12;
    if (letter == U'D') {
      if (run == 1) out += std::to_string(day);
      if (run == 2) out += TwoDigits(day);
      if (run == 3 && valid) out += settings_.short_day_names[day_of_week - 1];
      if (run == 4 && valid) out += settings_.long_day_names[day_of_week - 1];
    } else if (letter == U'M') {
      if (run == 1) out += std::to_string(month);
      if (run == 2) out += TwoDigits(month);
      if (run == 3 && named_month) out += settings_.short_month_names[month - 1];
      if (run == 4 && named_month) out += settings_.long_month_names[month - 1];
    } else {
      if (run == 1 || run == 4) out += std::to_string(year);
      if (run == 2) out += TwoDigits(year % 100);
    }
  }
  return out;
}

// Takes loose numbers, which need not form a real date, so a half-edited value can still be shown.
// Numbers are written as given; a name that cannot be determined is left blank at its full width.
// One-letter days and months are padded to two characters ("5 ") and names to the longest of their
// kind, so these fields keep their width as the value changes.
std::string TQmxDateFormat::FormatEditDate(int year, int month, int day) const {
  const std::u32string p = UpperChars(GetFormatString());
  pf::TDateTime date = 0;
  const bool valid = pf::TryEncodeDate(year, month, day, &date);
  const bool named_month = month >= 1 && month <= 12;
  std::string out;
  for (size_t i = 0; i < p.size();) {
    if (!IsDateLetter(p[i])) {
      pf::AppendUtf8(p[i++], &out);
      continue;
    }
    const char32_t letter = p[i];
    const size_t run = RunLength(p, i);
    i += run;
    if (letter == U'Y') {
      // The extra addition keeps the remainder from being negative: year -5 gives 95.
      out += run == 2 ? TwoDigits(((year % 100) + 100) % 100) : std::to_string(year);
      continue;
    }
    const bool is_day = letter == U'D';
    const int number = is_day ? day : month;
    if (run == 2) {
      out += TwoDigits(number);
    } else if (run == 3 || run == 4) {
      std::string name;
      if (is_day && valid) {
        const int dow = pf::DayOfWeek(date) - 1;
        name = run == 3 ? settings_.short_day_names[dow] : settings_.long_day_names[dow];
      } else if (!is_day && named_month) {
        name = run == 3 ? settings_.short_month_names[month - 1]
                        : settings_.long_month_names[month - 1];
      }
      const int width = is_day ? (run == 3 ? LongestShortDayName() : LongestLongDayName())
                               : (run == 3 ? LongestShortMonthName() : LongestLongMonthName());
      out += Padded(name, width);
    } else {
      out += Padded(std::to_string(number), 2);
    }
  }
  return out;
}

std::string TQmxDateFormat::FormatEditDate(pf::TDateTime value) const {
  int year = 0, month = 0, day = 0;
  pf::DecodeDate(value, &year, &month, &day);
  return FormatEditDate(year, month, day);
}

// The pattern leads and r follows in the text. Fields absent from the pattern keep the defaults of
// 1 January 1900, while a number field without digits gives 0. Nothing is validated here;
// ParseDate does that.
void TQmxDateFormat::DecodeDateText(std::string_view text, int* year, int* month, int* day) const {
  *year = 1900;
  *month = 1;
  *day = 1;
  const std::u32string p = UpperChars(GetFormatString());
  const std::u32string t = pf::Utf8ToChars(text);
  size_t r = 0;
  for (size_t i = 0; i < p.size();) {
    if (!IsDateLetter(p[i])) {
      ++i;
      // Whatever stands at the separator's place is accepted, so 5-12 reads the same as 5/12.
      if (r < t.size()) ++r;
      continue;
    }
    while (r < t.size() && t[r] == U' ') ++r;
    const char32_t letter = p[i];
    const size_t run = RunLength(p, i);
    i += run;
    if ((run == 3 || run == 4) && letter != U'Y') {
      // Characters are taken one at a time until they spell a name of the run's kind.
      const bool months = letter == U'M';
      const std::string* names =
          months
              ? (run == 3 ? settings_.short_month_names.data() : settings_.long_month_names.data())
              : (run == 3 ? settings_.short_day_names.data() : settings_.long_day_names.data());
      const int count = months ? 12 : 7;
      int found = 0;
      const size_t from = r;
      // The shortest matching name ends the loop. When none matches, the rest of the text has been
      // used up and a month becomes 0, which ParseDate rejects.
      while (found == 0 && r < t.size()) {
        ++r;
        const std::u32string_view taken(t.data() + from, r - from);
        for (int k = 0; k < count && found == 0; ++k) {
          if (SameChars(taken, pf::Utf8ToChars(names[k]))) found = k + 1;
        }
      }
      // A day name only moves r forward; it does not affect the date.
      if (months) *month = found;
    } else {
      const size_t max_digits = run == 4 ? 4 : 2;
      int number = 0;
      for (size_t k = 0; k < max_digits && r < t.size() && IsDigit(t[r]); ++k, ++r) {
        number = number * 10 + static_cast<int>(t[r] - U'0');
      }
      if (letter == U'D') {
        *day = number;
      } else if (letter == U'M') {
        *month = number;
      } else {
        // Short years are put in the current century, then moved back one if they exceed the
        // window. With the current year 2024 and a window of 50, 49 gives 2049 and 75 gives 1975.
        if (number < 100) {
          number += 100 * (CurrentYear() / 100);
          if (number % 100 > CenturyWindow()) number -= 100;
        }
        *year = number;
      }
    }
    // Skips the padding of FormatEditDate so that the separator lines up: in "5 /12/2024" under
    // d/m/yyyy the "/" would otherwise be read as the month. If the pattern itself continues with
    // a space, the spaces stay, because that literal must take one of them and not the first
    // character of the next field.
    if (!(i < p.size() && p[i] == U' ')) {
      while (r < t.size() && t[r] == U' ') ++r;
    }
  }
}

pf::TDateTime TQmxDateFormat::ParseDate(std::string_view text) const {
  int year = 0, month = 0, day = 0;
  DecodeDateText(text, &year, &month, &day);
  // Only February is clamped: 31 February 2023 becomes the 28th, whereas 31 April fails to encode
  // and throws.
  if (month == 2) day = std::min(day, pf::IsLeapYear(year) ? 29 : 28);
  pf::TDateTime value = 0;
  if (!pf::TryEncodeDate(year, month, day, &value)) {
    throw pf::EConvertError("Invalid date format!");
  }
  return value;
}

// Steps through the pattern until n fields are counted and returns the last step. Under
// dd/mm/yyyy, n = 2 on "05/12/2024" gives start 4, end 6 and kind 12. If the pattern has fewer
// fields, found stays below n, which callers must check before trusting the rest.
TQmxDateFormat::FieldWalk TQmxDateFormat::Walk(int n, std::u32string_view t) const {
  const std::u32string p = UpperChars(GetFormatString());
  FieldWalk w;
  size_t r = 0;
  // Moves both counters together, so end is always r + 1.
  auto take = [&] {
    ++r;
    ++w.end;
  };
  // Padding is skipped before start is set, so it belongs to no field, unless the pattern expects
  // a space there.
  for (size_t i = 0; w.found < n && i < p.size();) {
    while (r < t.size() && t[r] == U' ' && p[i] != U' ') take();
    w.start = w.end;
    if (!IsDateLetter(p[i])) {
      ++i;
      if (r < t.size()) take();
      w.kind = 0;
      continue;
    }
    const char32_t letter = p[i];
    const size_t run = RunLength(p, i);
    i += run;
    w.kind = KindOf(letter, run);
    ++w.found;
    if (IsNameKind(w.kind)) {
      const bool months = letter == U'M';
      const std::string* names =
          months
              ? (run == 3 ? settings_.short_month_names.data() : settings_.long_month_names.data())
              : (run == 3 ? settings_.short_day_names.data() : settings_.long_day_names.data());
      const int count = months ? 12 : 7;
      size_t longest = 0;
      for (int k = 0; k < count; ++k) {
        const std::u32string name = pf::Utf8ToChars(names[k]);
        // r never passes the end of t, so the unsigned subtraction cannot wrap.
        if (name.empty() || name.size() > t.size() - r) continue;
        // The longest match wins, in case one name begins another. Without a match the field is
        // empty, with start equal to end.
        if (SameChars(t.substr(r, name.size()), name)) longest = std::max(longest, name.size());
      }
      for (size_t k = 0; k < longest; ++k) take();
    } else {
      while (r < t.size() && IsDigit(t[r])) take();
    }
  }
  return w;
}

// For an n beyond the last field the results describe the last pattern step, which may be a
// literal of kind 0.
void TQmxDateFormat::GetField(int n, std::string_view text, int* kind, int* end_pos,
                              int* start_pos) const {
  const FieldWalk w = Walk(n, pf::Utf8ToChars(text));
  *kind = w.kind;
  *end_pos = w.end;
  *start_pos = w.start;
}

// Returns the field number from 1, 0 for a position beyond the end of the text, or -1 when no
// field holds it.
int TQmxDateFormat::FieldAt(int pos, std::string_view text) const {
  const std::u32string t = pf::Utf8ToChars(text);
  if (pos > static_cast<int>(t.size()) + 1) return 0;
  // Each field is one more step of the same walk; the walk stops growing at the pattern's
  // last field.
  for (int n = 1;; ++n) {
    const FieldWalk w = Walk(n, t);
    if (w.found < n) return -1;
    // The end counts as inside, so a caret just behind a field still belongs to it: in
    // "05/12/2024" position 3 is field 1 and position 4 is field 2. Where two fields touch, the
    // earlier one wins.
    if (w.start <= pos && pos <= w.end) return n;
  }
}

int TQmxDateFormat::FieldStart(int pos, std::string_view text) const {
  const int n = FieldAt(pos, text);
  return n > 0 ? Walk(n, pf::Utf8ToChars(text)).start : 0;
}

int TQmxDateFormat::FieldLength(int pos, std::string_view text) const {
  const int n = FieldAt(pos, text);
  if (n <= 0) return 0;
  const FieldWalk w = Walk(n, pf::Utf8ToChars(text));
  return w.end - w.start;
}

int TQmxDateFormat::FieldKind(int pos, std::string_view text) const {
  const int n = FieldAt(pos, text);
  return n > 0 ? Walk(n, pf::Utf8ToChars(text)).kind : 0;
}

// From the last field this returns that field's own start, and a position outside the fields comes
// back unchanged.
int TQmxDateFormat::NextFieldStart(int pos, std::string_view text) const {
  const int n = FieldAt(pos, text);
  if (n <= 0) return pos;
  const std::u32string t = pf::Utf8ToChars(text);
  const FieldWalk next = Walk(n + 1, t);
  return next.found > n ? next.start : Walk(n, t).start;
}

int TQmxDateFormat::PrevFieldStart(int pos, std::string_view text) const {
  const int n = FieldAt(pos, text);
  // Covers the first field as well as the 0 and -1 of FieldAt.
  if (n <= 1) return 1;
  return Walk(n - 1, pf::Utf8ToChars(text)).start;
}

int TQmxDateFormat::CurrentYear() const {
  int year = 0, month = 0, day = 0;
  pf::DecodeDate(pf::Now(), &year, &month, &day);
  return year;
}

int TQmxDateFormat::CenturyWindow() const {
  // A delta of -1 means that the window of the format settings applies.
  return year_delta_ == -1 ? settings_.two_digit_year_century_window : year_delta_;
}

// These widths are worked out from the settings on each call, in characters.
int TQmxDateFormat::LongestLongMonthName() const { return LongestName(settings_.long_month_names); }
int TQmxDateFormat::LongestLongDayName() const { return LongestName(settings_.long_day_names); }
int TQmxDateFormat::LongestShortMonthName() const {
  return LongestName(settings_.short_month_names);
}
int TQmxDateFormat::LongestShortDayName() const { return LongestName(settings_.short_day_names); }

}  // namespace brindle
