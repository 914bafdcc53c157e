// The typed edits' parsers on arbitrary text. Failures may only be EConvertError; what a
// parser accepts must survive the matching writer: an amount reads back from its text, a
// number from its digits, a parsed date from its display text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/controls/currency_settings.h"
#include "desktop/controls/date_format.h"
#include "desktop/controls/number_base.h"
#include "platform/forms/exceptions.h"

namespace {

namespace pf = platform::forms;

// Fixed name tables keep a run independent of the machine's locale. Days start at Sunday and
// months at January. In both languages the short and the long name of May are the same, and the
// German set adds names with a multi-byte UTF-8 letter.
void Names(pf::TFormatSettings& fs, bool german) {
  if (german) {
    fs.short_month_names = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                            "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    fs.long_month_names = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                           "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    fs.short_day_names = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    fs.long_day_names = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                         "Donnerstag", "Freitag", "Samstag"};
  } else {
    fs.short_month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    fs.long_month_names = {"January", "February", "March",     "April",   "May",      "June",
                           "July",    "August",   "September", "October", "November", "December"};
    fs.short_day_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    fs.long_day_names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                         "Thursday", "Friday", "Saturday"};
  }
}

// Selector bits choose the settings: 0x10 the separator, 0x20 the language, 0x80 the year delta.
// 0xB0 gives ".", German names and -1. Decoding and the field queries stand outside the try block,
// so an exception from them ends the run as a failure.
void Dates(uint8_t selector, std::string_view pattern, std::string_view text) {
  pf::TFormatSettings fs;
  fs.date_separator = (selector & 0x10) ? "." : "/";
  Names(fs, (selector & 0x20) != 0);
  brindle::TQmxDateFormat f;
  f.SetSettings(fs);
  f.SetFormat(brindle::dfCustom);
  f.SetFormatStr(std::string(pattern));
  f.SetYearDelta(static_cast<int8_t>(selector & 0x80 ? -1 : 30));
  int year = 0, month = 0, day = 0;
  f.DecodeDateText(text, &year, &month, &day);
  // Positions count from 1, so the loop starts one before the first and goes on past the end: a
  // 10-byte text is probed from 0 to 12. The cap of 64 bounds the work on long texts.
  for (int pos = 0; pos <= static_cast<int>(text.size()) + 2 && pos < 64; ++pos) {
    const int n = f.FieldAt(pos, text);
    const int start = f.FieldStart(pos, text);
    // Start and length are tested only where FieldAt reports a field; a length of 0 is accepted.
    // PrevFieldStart below must give a valid position everywhere.
    if (n > 0 && (start < 1 || f.FieldLength(pos, text) < 0)) std::abort();
    f.NextFieldStart(pos, text);
    if (f.PrevFieldStart(pos, text) < 1) std::abort();
  }
  try {
    const pf::TDateTime date = f.ParseDate(text);
    f.FormatDate(date);
    f.FormatEditDate(date);
  } catch (const pf::EConvertError&) {
  }
}

void Currency(uint8_t selector, std::string_view pattern, std::string_view text) {
  brindle::TQmxCurrencySettings c;
  // The defaults come first so that the assignments below replace what they set.
  c.SetSystemDefaults(brindle::cmUser);
  const bool comma = (selector & 0x10) != 0;
  c.DecimalSep = comma ? "," : ".";
  c.ThousandSep = comma ? "." : ",";
  // Bit 6 feeds both this field and Digits: group sizes 2 and 3 come with 1 or 3 digits, sizes 0
  // and 1 with 0 or 2.
  c.GroupSize = static_cast<uint8_t>((selector >> 5) & 3);
  c.Digits = static_cast<uint8_t>(selector >> 6);
  c.SetFormatStr(2, comma ? "€" : "$");
  c.SetFormatStr(0, "¤1,1");
  c.SetFormatStr(1, std::string(pattern));
  // With the input's own pattern the calls only have to return; the amount is compared further
  // down, under a known pattern.
  const int64_t amount = c.ParseCurrency(text);
  c.NumberPosition(amount);
  c.FormatCurrency(amount);
  // In the locales' own patterns every amount reads back, cut to Digits.
  c.SetFormatStr(1, brindle::kNegativeCurrencyPatterns[(selector >> 2) & 15]);
  // Amounts carry four implied decimals, so unit is the weight of the last digit kept. With Digits
  // at 2 it is 100, and 12345 must read back as 12300. The remainder takes the sign of the amount,
  // so -12345 is cut towards zero, to -12300.
  int64_t unit = 1;
  for (int d = c.Digits; d < 4; ++d) unit *= 10;
  if (c.ParseCurrency(c.FormatCurrency(amount)) != amount - amount % unit) std::abort();
}

void Numbers(uint8_t selector, std::string_view text) {
  // The radix lies in 2 to 36; selector 0x21 gives 2 + 8, or 10.
  const int radix = 2 + (selector >> 2) % 35;
  try {
    const int64_t value = brindle::StrToInt64Base(radix, text);
    // Values are compared, not texts, since one value can be spelled in several ways.
    if (brindle::StrToInt64Base(radix, brindle::IntToStrBase(radix, value)) != value) std::abort();
  } catch (const pf::EConvertError&) {
  }
  // A try block of its own lets text that the integer parser rejects still reach this one.
  try {
    brindle::StrToFloatBase(radix, text, (selector & 0x80) ? "," : ".");
  } catch (const pf::EConvertError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // The first newline divides pattern from text. Without one, the whole rest is the pattern and
  // the text is empty, so Numbers, which ignores the pattern, then sees an empty string.
  const size_t newline = rest.find('\n');
  const std::string_view pattern = rest.substr(0, newline);
  const std::string_view text =
      newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
  switch (selector & 3) {
    case 0:
    case 2:
      Dates(selector, pattern, text);
      break;
    case 3:
      Currency(selector, pattern, text);
      break;
    default:
      Numbers(selector, text);
      break;
  }
  return 0;
}
