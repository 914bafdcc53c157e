/*
 * Fills a settings record from a locale's items, with a fallback for items that are absent or, for
 * numbers, unreadable. GetLocaleFormatSettings copies most items as they stand but assembles the
 * time formats from separate flags. DefaultFormatSettings runs it once for the user's locale and
 * then hands out that same record.
 */
#include "platform/forms/format_settings.h"

#include <charconv>

#include "platform/forms/text_utils.h"

namespace platform::forms {
namespace {

// The whole item must be a number: an empty text or trailing characters, as in "2x", give the
// fallback.
int ItemNumber(const Locale& locale, uint32_t lctype, int fallback) {
  const std::string text = GetLocaleStr(locale, lctype, "");
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (ec == std::errc() && end == text.data() + text.size()) ? value : fallback;
}

// The first character (a whole UTF-8 sequence) of an item, or the fallback when the item
// has no value; an empty item gives the empty string.
std::string ItemChar(const Locale& locale, uint32_t lctype, const char* fallback) {
  const std::optional<std::string> item = locale.Item(lctype);
  if (!item) return fallback;
  if (item->empty()) return "";
  size_t pos = 0;
  // Called for the advance of pos alone; the decoded character is not needed.
  DecodeUtf8(*item, &pos);
  return item->substr(0, pos);
}

}  // namespace

TFormatSettings GetLocaleFormatSettings(const Locale& locale) {
  TFormatSettings fs;
  fs.currency_string = GetLocaleStr(locale, LOCALE_SCURRENCY, "");
  fs.currency_format = static_cast<uint8_t>(ItemNumber(locale, LOCALE_ICURRENCY, 0));
  fs.neg_curr_format = static_cast<uint8_t>(ItemNumber(locale, LOCALE_INEGCURR, 0));
  fs.thousand_separator = ItemChar(locale, LOCALE_STHOUSAND, ",");
  fs.decimal_separator = ItemChar(locale, LOCALE_SDECIMAL, ".");
  fs.currency_decimals = static_cast<uint8_t>(ItemNumber(locale, LOCALE_ICURRDIGITS, 0));
  fs.date_separator = ItemChar(locale, LOCALE_SDATE, "/");
  fs.short_date_format = GetLocaleStr(locale, LOCALE_SSHORTDATE, "m/d/yy");
  fs.long_date_format = GetLocaleStr(locale, LOCALE_SLONGDATE, "mmmm d, yyyy");
  fs.time_separator = ItemChar(locale, LOCALE_STIME, ":");
  fs.time_am_string = GetLocaleStr(locale, LOCALE_S1159, "am");
  fs.time_pm_string = GetLocaleStr(locale, LOCALE_S2359, "pm");
  fs.list_separator = ItemChar(locale, LOCALE_SLIST, ",");

  // With all three time items 0 the short format is "h:mm AMPM". A nonzero LOCALE_ITIME drops the
  // marker, and then its position is not looked at.
  const std::string hour = ItemNumber(locale, LOCALE_ITLZERO, 0) == 0 ? "h" : "hh";
  std::string prefix;
  std::string postfix;
  if (ItemNumber(locale, LOCALE_ITIME, 0) == 0) {
    if (ItemNumber(locale, LOCALE_ITIMEMARKPOSN, 0) == 0) {
      postfix = " AMPM";
    } else {
      prefix = "AMPM ";
    }
  }
  fs.short_time_format = prefix + hour + ":mm" + postfix;
  fs.long_time_format = prefix + hour + ":mm:ss" + postfix;

  for (uint32_t i = 0; i < 12; ++i) {
    fs.short_month_names[i] = GetLocaleStr(locale, LOCALE_SABBREVMONTHNAME1 + i, "");
    fs.long_month_names[i] = GetLocaleStr(locale, LOCALE_SMONTHNAME1 + i, "");
  }
  // Day names start on Sunday here and on Monday in the locale items.
  for (uint32_t i = 0; i < 7; ++i) {
    // For i = 0 the offset is 6, the locale's last day, Sunday; for i = 1 it is 0, Monday.
    fs.short_day_names[i] = GetLocaleStr(locale, LOCALE_SABBREVDAYNAME1 + (i + 6) % 7, "");
    fs.long_day_names[i] = GetLocaleStr(locale, LOCALE_SDAYNAME1 + (i + 6) % 7, "");
  }
  fs.two_digit_year_century_window = 50;
  return fs;
}

// The caller gets the shared record itself, so a change affects later conversions that name no
// settings.
TFormatSettings& DefaultFormatSettings() {
  static TFormatSettings settings = GetLocaleFormatSettings(*UserDefaultLocale());
  return settings;
}

}  // namespace platform::forms
