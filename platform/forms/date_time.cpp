#include "platform/forms/date_time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/base/clock.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/locale_text.h"

namespace platform::forms {
namespace {

constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Whole milliseconds of a value, from an 80-bit product rounded half to even, so that a
// time encoded from its fields decodes to the same fields. False beyond 64 bits, and for
// NaN and infinities.
bool RoundMilliseconds(TDateTime value, int64_t* out) {
  const long double ms = static_cast<long double>(value) * kMSecsPerDay;
  if (!(std::fabs(ms) < 9.2e18L)) return false;
  long double r = std::floor(ms);
  const long double diff = ms - r;
  if (diff > 0.5L || (diff == 0.5L && std::fmod(r, 2.0L) != 0.0L)) r += 1.0L;
  *out = static_cast<int64_t>(r);
  return true;
}

std::string Number(int value, int digits) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < digits) s.insert(0, digits - s.size(), '0');
  return s;
}

bool StartsWithNoCase(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = s[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != word[i]) return false;
  }
  return true;
}

class DateTimeWriter {
 public:
  DateTimeWriter(TDateTime value, const TFormatSettings& fs) : value_(value), fs_(fs) {}

  void Append(std::string_view format);
  std::string Take() { return std::move(out_); }

 private:
  void GetDate() {
    if (!have_date_) {
      DecodeDate(value_, &year_, &month_, &day_);
      have_date_ = true;
    }
  }
  void GetTime() {
    if (!have_time_) {
      DecodeTime(value_, &hour_, &min_, &sec_, &msec_);
      have_time_ = true;
    }
  }
  const std::string& MonthName(const std::array<std::string, 12>& names) {
    static const std::string kNone;
    return month_ >= 1 && month_ <= 12 ? names[month_ - 1] : kNone;
  }

  TDateTime value_;
  const TFormatSettings& fs_;
  std::string out_;
  int level_ = 0;
  bool use_12_hour_ = false;
  bool have_date_ = false;
  bool have_time_ = false;
  int year_ = 0, month_ = 0, day_ = 0;
  int hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;
};

void DateTimeWriter::Append(std::string_view format) {
  // Named formats may contain named formats once more, not deeper.
  if (level_ >= 2) return;
  ++level_;
  char last_token = ' ';
  size_t i = 0;
  while (i < format.size()) {
    const char starter = format[i++];
    size_t count = 1;
    const auto get_count = [&] {
      while (i < format.size() && format[i] == starter) {
        ++i;
        ++count;
      }
    };
    char token = starter;
    if (token >= 'a' && token <= 'z') token = static_cast<char>(token - 32);
    if (token >= 'A' && token <= 'Z') {
      if (token == 'M' && last_token == 'H') token = 'N';
      last_token = token;
    }
    switch (token) {
      case 'Y':
        get_count();
        GetDate();
        out_ += count <= 2 ? Number(year_ % 100, 2) : Number(year_, 4);
        break;
      case 'M':
        get_count();
        GetDate();
        if (count <= 2) {
          out_ += Number(month_, static_cast<int>(count));
        } else {
          out_ += MonthName(count == 3 ? fs_.short_month_names : fs_.long_month_names);
        }
        break;
      case 'D':
        get_count();
        switch (count) {
          case 1:
          case 2:
            GetDate();
            out_ += Number(day_, static_cast<int>(count));
            break;
          case 3:
            out_ += fs_.short_day_names[DayOfWeek(value_) - 1];
            break;
          case 4:
            out_ += fs_.long_day_names[DayOfWeek(value_) - 1];
            break;
          case 5:
            Append(fs_.short_date_format);
            break;
          default:
            Append(fs_.long_date_format);
            break;
        }
        break;
      case 'H': {
        get_count();
        GetTime();
        // A marker ahead, before the next hour, selects the 12-hour clock.
        bool quoted = false;
        for (size_t p = i; p < format.size(); ++p) {
          const char c = format[p];
          if ((c == 'A' || c == 'a') && !quoted) {
            if (StartsWithNoCase(format, p, "AM/PM") || StartsWithNoCase(format, p, "A/P") ||
                StartsWithNoCase(format, p, "AMPM")) {
              use_12_hour_ = true;
            }
            break;
          }
          if (c == 'H' || c == 'h') break;
          if (c == '\'' || c == '"') quoted = !quoted;
        }
        int h = hour_;
        if (use_12_hour_) {
          if (h == 0) {
            h = 12;
          } else if (h > 12) {
            h -= 12;
          }
        }
        out_ += Number(h, static_cast<int>(std::min<size_t>(count, 2)));
        break;
      }
      case 'N':
        get_count();
        GetTime();
        out_ += Number(min_, static_cast<int>(std::min<size_t>(count, 2)));
        break;
      case 'S':
        get_count();
        GetTime();
        out_ += Number(sec_, static_cast<int>(std::min<size_t>(count, 2)));
        break;
      case 'T':
        get_count();
        Append(count == 1 ? fs_.short_time_format : fs_.long_time_format);
        break;
      case 'Z':
        get_count();
        GetTime();
        out_ += Number(msec_, static_cast<int>(std::min<size_t>(count, 3)));
        break;
      case 'A': {
        GetTime();
        const size_t at = i - 1;
        if (StartsWithNoCase(format, at, "AM/PM")) {
          out_.append(format.substr(at + (hour_ >= 12 ? 3 : 0), 2));
          i = at + 5;
          use_12_hour_ = true;
        } else if (StartsWithNoCase(format, at, "A/P")) {
          out_.append(format.substr(at + (hour_ >= 12 ? 2 : 0), 1));
          i = at + 3;
          use_12_hour_ = true;
        } else if (StartsWithNoCase(format, at, "AMPM")) {
          out_ += hour_ < 12 ? fs_.time_am_string : fs_.time_pm_string;
          i = at + 4;
          use_12_hour_ = true;
        } else if (StartsWithNoCase(format, at, "AAAA")) {
          out_ += fs_.long_day_names[DayOfWeek(value_) - 1];
          i = at + 4;
        } else if (StartsWithNoCase(format, at, "AAA")) {
          out_ += fs_.short_day_names[DayOfWeek(value_) - 1];
          i = at + 3;
        } else {
          out_ += starter;
        }
        break;
      }
      case 'C':
        get_count();
        Append(fs_.short_date_format);
        GetTime();
        if (hour_ != 0 || min_ != 0 || sec_ != 0) {
          out_ += ' ';
          Append(fs_.long_time_format);
        }
        break;
      case '/':
        out_ += fs_.date_separator;
        break;
      case ':':
        out_ += fs_.time_separator;
        break;
      case '\'':
      case '"': {
        const size_t close = format.find(starter, i);
        const size_t end = close == std::string_view::npos ? format.size() : close;
        out_.append(format.substr(i, end - i));
        i = close == std::string_view::npos ? format.size() : close + 1;
        break;
      }
      default:
        out_ += starter;
        break;
    }
  }
  --level_;
}

}  // namespace

bool TryDateTimeToTimeStamp(TDateTime value, TTimeStamp* stamp) {
  int64_t ms = 0;
  if (!RoundMilliseconds(value, &ms)) return false;
  const int64_t magnitude = ms < 0 ? -ms : ms;
  int64_t days = magnitude / kMSecsPerDay;
  if (ms < 0) days = -days;
  days += kDateDelta;
  if (days < INT32_MIN || days > INT32_MAX) return false;
  stamp->date = static_cast<int32_t>(days);
  stamp->time = static_cast<int32_t>(magnitude % kMSecsPerDay);
  return true;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TTimeStamp stamp;
  if (!TryDateTimeToTimeStamp(value, &stamp)) throw EConvertError("Invalid date value");
  return stamp;
}

TDateTime TimeStampToDateTime(TTimeStamp stamp) {
  const double days = static_cast<double>(stamp.date) - kDateDelta;
  const double time = static_cast<double>(stamp.time) / kMSecsPerDay;
  return days < 0 ? days - time : days + time;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime* value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInAMonth(year, month)) return false;
  const int* table = kMonthDays[IsLeapYear(year) ? 1 : 0];
  for (int m = 1; m < month; ++m) day += table[m - 1];
  const int y = year - 1;
  *value = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + day - kDateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime value = 0;
  if (!TryEncodeDate(year, month, day, &value)) {
    throw EConvertError("Invalid argument to date encode");
  }
  return value;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime* value) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 ||
      msec >= 1000) {
    return false;
  }
  *value = static_cast<double>(hour * 3600000 + min * 60000 + sec * 1000 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime value = 0;
  if (!TryEncodeTime(hour, min, sec, msec, &value)) {
    throw EConvertError("Invalid argument to time encode");
  }
  return value;
}

bool DecodeDateFully(TDateTime value, int* year, int* month, int* day, int* day_of_week) {
  int t = DateTimeToTimeStamp(value).date;
  if (t <= 0) {
    *year = *month = *day = *day_of_week = 0;
    return false;
  }
  constexpr int kD1 = 365;
  constexpr int kD4 = kD1 * 4 + 1;
  constexpr int kD100 = kD4 * 25 - 1;
  constexpr int kD400 = kD100 * 4 + 1;
  *day_of_week = t % 7 + 1;
  --t;
  int y = 1;
  while (t >= kD400) {
    t -= kD400;
    y += 400;
  }
  int i = t / kD100;
  int d = t % kD100;
  if (i == 4) {
    --i;
    d += kD100;
  }
  y += i * 100;
  i = d / kD4;
  d = d % kD4;
  y += i * 4;
  i = d / kD1;
  d = d % kD1;
  if (i == 4) {
    --i;
    d += kD1;
  }
  y += i;
  const int* table = kMonthDays[IsLeapYear(y) ? 1 : 0];
  int m = 1;
  while (d >= table[m - 1]) {
    d -= table[m - 1];
    ++m;
  }
  *year = y;
  *month = m;
  *day = d + 1;
  return true;
}

void DecodeDate(TDateTime value, int* year, int* month, int* day) {
  int dow = 0;
  DecodeDateFully(value, year, month, day, &dow);
}

void DecodeTime(TDateTime value, int* hour, int* min, int* sec, int* msec) {
  if (!TryDecodeTime(value, hour, min, sec, msec)) throw EConvertError("Invalid date value");
}

bool TryDecodeTime(TDateTime value, int* hour, int* min, int* sec, int* msec) {
  TTimeStamp stamp;
  if (!TryDateTimeToTimeStamp(value, &stamp)) return false;
  int t = stamp.time;
  *hour = t / 3600000;
  t %= 3600000;
  *min = t / 60000;
  t %= 60000;
  *sec = t / 1000;
  *msec = t % 1000;
  return true;
}

int DayOfWeek(TDateTime value) {
  const int32_t date = DateTimeToTimeStamp(value).date;
  const int r = date % 7;
  return (r < 0 ? r + 7 : r) + 1;
}

namespace {
std::atomic<NowSource> g_now_source{nullptr};
}  // namespace

TDateTime FixedNow() { return EncodeDate(2004, 3, 5) + EncodeTime(14, 30, 0, 0); }

void SetNowSource(NowSource source) { g_now_source.store(source); }

TDateTime Now() {
  if (const NowSource source = g_now_source.load()) return source();
  if (platform::base::ManualClockActive()) {
    return FixedNow() + static_cast<double>(platform::base::TimeGetTime()) / kMSecsPerDay;
  }
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ms));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  const TDateTime now = Now();
  return now - std::trunc(now);
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs) {
  DateTimeWriter writer(value, fs);
  writer.Append(format.empty() ? std::string_view("C") : format);
  return writer.Take();
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime("", value, fs);
}

std::string DateToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime("ddddd", value, fs);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime("tt", value, fs);
}

namespace {

// Reads up to count digits at pos (at least one); -1 when there is none.
int ReadNumber(std::string_view text, size_t* pos, int max_digits) {
  int value = -1, digits = 0;
  while (*pos < text.size() && digits < max_digits && text[*pos] >= '0' && text[*pos] <= '9') {
    value = (value < 0 ? 0 : value * 10) + (text[*pos] - '0');
    ++*pos;
    ++digits;
  }
  return value;
}

bool Skip(std::string_view text, size_t* pos, std::string_view what) {
  if (what.empty() || text.substr(*pos, what.size()) != what) return false;
  *pos += what.size();
  return true;
}

void SkipBlanks(std::string_view text, size_t* pos) {
  while (*pos < text.size() && (text[*pos] == ' ' || text[*pos] == '\t')) ++*pos;
}

}  // namespace

bool TryStrToTime(std::string_view text, TDateTime* value, const TFormatSettings& fs) {
  size_t pos = 0;
  SkipBlanks(text, &pos);
  // Nine digits at most, so that no count overflows; the range test comes at the end.
  int hour = ReadNumber(text, &pos, 9), min = 0, sec = 0, msec = 0;
  if (hour < 0) return false;
  if (Skip(text, &pos, fs.time_separator)) {
    if ((min = ReadNumber(text, &pos, 9)) < 0) return false;
    if (Skip(text, &pos, fs.time_separator)) {
      if ((sec = ReadNumber(text, &pos, 9)) < 0) return false;
      if (Skip(text, &pos, fs.decimal_separator) && (msec = ReadNumber(text, &pos, 9)) < 0)
        return false;
    }
  }
  SkipBlanks(text, &pos);
  std::string_view rest = text.substr(pos);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  if (!rest.empty()) {
    const std::string marker = AnsiUpperCase(rest);
    const bool am = marker == "AM" || (!fs.time_am_string.empty() &&
                                       marker == AnsiUpperCase(fs.time_am_string));
    const bool pm = !am && (marker == "PM" || (!fs.time_pm_string.empty() &&
                                               marker == AnsiUpperCase(fs.time_pm_string)));
    if ((!am && !pm) || hour > 12) return false;
    if (am && hour == 12) hour = 0;
    if (pm && hour < 12) hour += 12;
  }
  return TryEncodeTime(hour, min, sec, msec, value);
}

TDateTime StrToTime(std::string_view text, const TFormatSettings& fs) {
  TDateTime value = 0;
  if (!TryStrToTime(text, &value, fs))
    throw EConvertError("'" + std::string(text) + "' is not a valid time");
  return value;
}

}  // namespace platform::forms
