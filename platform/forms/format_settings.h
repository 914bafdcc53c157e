// The runtime's conversion settings: separators, currency conventions, date and time
// formats and names. Every conversion routine takes a settings record; without one it
// uses DefaultFormatSettings(), the process-wide globals that the program may change.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/forms/locale_info.h"

namespace platform::forms {

struct TFormatSettings {
  std::string currency_string;
  uint8_t currency_format = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t neg_curr_format = 0;  // 0 "($1)" ... 15 "(1 $)"
  // One character each (a UTF-8 sequence); an empty thousand separator writes none.
  std::string thousand_separator = ",";
  std::string decimal_separator = ".";
  uint8_t currency_decimals = 2;
  std::string date_separator = "/";
  std::string time_separator = ":";
  std::string list_separator = ",";
  std::string short_date_format = "M/d/yyyy";
  std::string long_date_format = "mmmm d, yyyy";
  std::string time_am_string = "AM";
  std::string time_pm_string = "PM";
  std::string short_time_format = "h:mm AMPM";
  std::string long_time_format = "h:mm:ss AMPM";
  std::array<std::string, 12> short_month_names;  // [0] is January
  std::array<std::string, 12> long_month_names;
  std::array<std::string, 7> short_day_names;  // [0] is Sunday
  std::array<std::string, 7> long_day_names;
  // Two-digit years are placed in the century window that starts this many years
  // before the current year.
  int two_digit_year_century_window = 50;
};

// The settings the runtime derives from a locale's items: separators and currency
// conventions as they stand, the short and long date formats from the locale's date
// pictures, and the time formats built from the 24-hour, leading-zero and marker-position
// items ("hh:mm:ss", "h:mm:ss AMPM", "AMPM h:mm:ss").
TFormatSettings GetLocaleFormatSettings(const Locale& locale);

// The process-wide settings, taken from the user's default locale on first use. Used and
// changed on the GUI thread only.
TFormatSettings& DefaultFormatSettings();

}  // namespace platform::forms
