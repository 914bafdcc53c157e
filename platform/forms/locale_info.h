// Locale items by number, answered from glibc's locale data.
//
// The framework and its libraries ask for locale information by numbered items
// (LOCALE_SDECIMAL and so on, kept here as data) and receive texts in one notation:
// digits as decimal text, groupings as "3;0", date and time pictures as "dd.MM.yyyy" and
// "HH:mm:ss". Each item is derived from glibc's data of a
// locale opened with newlocale(), so no query changes the process locale. Items that glibc
// has no data for:
//  - numeric items (digit counts, leading zero, negative number format, currency formats
//    when the locale leaves them unspecified, separators a locale leaves empty where empty
//    means "unspecified") take fixed C-locale values, so that numeric conversions of them
//    always succeed;
//  - the calendar type is always "1" (glibc locales use the Gregorian calendar), and the
//    list separator is ";" where the decimal separator is a comma and "," otherwise;
//  - any other item number has no value (GetLocaleStr then returns its default text).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::forms {

// Locale item numbers.
inline constexpr uint32_t LOCALE_SLIST = 0x0C;
inline constexpr uint32_t LOCALE_IMEASURE = 0x0D;
inline constexpr uint32_t LOCALE_SDECIMAL = 0x0E;
inline constexpr uint32_t LOCALE_STHOUSAND = 0x0F;
inline constexpr uint32_t LOCALE_SGROUPING = 0x10;
inline constexpr uint32_t LOCALE_IDIGITS = 0x11;
inline constexpr uint32_t LOCALE_ILZERO = 0x12;
inline constexpr uint32_t LOCALE_SCURRENCY = 0x14;
inline constexpr uint32_t LOCALE_SMONDECIMALSEP = 0x16;
inline constexpr uint32_t LOCALE_SMONTHOUSANDSEP = 0x17;
inline constexpr uint32_t LOCALE_SMONGROUPING = 0x18;
inline constexpr uint32_t LOCALE_ICURRDIGITS = 0x19;
inline constexpr uint32_t LOCALE_ICURRENCY = 0x1B;
inline constexpr uint32_t LOCALE_INEGCURR = 0x1C;
inline constexpr uint32_t LOCALE_SDATE = 0x1D;
inline constexpr uint32_t LOCALE_STIME = 0x1E;
inline constexpr uint32_t LOCALE_SSHORTDATE = 0x1F;
inline constexpr uint32_t LOCALE_SLONGDATE = 0x20;
inline constexpr uint32_t LOCALE_ITIME = 0x23;
inline constexpr uint32_t LOCALE_ITLZERO = 0x24;
inline constexpr uint32_t LOCALE_S1159 = 0x28;
inline constexpr uint32_t LOCALE_S2359 = 0x29;
inline constexpr uint32_t LOCALE_SDAYNAME1 = 0x2A;          // Monday; ...7 is Sunday
inline constexpr uint32_t LOCALE_SABBREVDAYNAME1 = 0x31;    // Monday; ...7 is Sunday
inline constexpr uint32_t LOCALE_SMONTHNAME1 = 0x38;        // January; ...12 is December
inline constexpr uint32_t LOCALE_SABBREVMONTHNAME1 = 0x44;  // January; ...12 is December
inline constexpr uint32_t LOCALE_SPOSITIVESIGN = 0x50;
inline constexpr uint32_t LOCALE_SNEGATIVESIGN = 0x51;
inline constexpr uint32_t LOCALE_STIMEFORMAT = 0x1003;
inline constexpr uint32_t LOCALE_ITIMEMARKPOSN = 0x1005;
inline constexpr uint32_t LOCALE_ICALENDARTYPE = 0x1009;
inline constexpr uint32_t LOCALE_IFIRSTDAYOFWEEK = 0x100C;
inline constexpr uint32_t LOCALE_IFIRSTWEEKOFYEAR = 0x100D;
inline constexpr uint32_t LOCALE_INEGNUMBER = 0x1010;

// One glibc locale, opened once and shared; immutable and safe to use from any thread.
class Locale {
 public:
  // Opens a locale by its glibc name ("de_DE.UTF-8", "C"); the empty name means the
  // environment's (LC_ALL, LC_* and LANG). Returns nullptr when glibc lacks the locale.
  static std::shared_ptr<const Locale> Open(std::string_view name);
  // The C locale; never null.
  static std::shared_ptr<const Locale> Classic();

  ~Locale();
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;

  const std::string& Name() const { return name_; }

  // The text of a locale item, or nullopt when the item has no value (see above).
  std::optional<std::string> Item(uint32_t lctype) const;

 private:
  struct Handle;
  Locale(std::string name, Handle* handle);

  std::string RawItem(int item) const;
  int CharItem(int item) const;

  std::string name_;
  Handle* handle_;
};

// The user's default locale: the environment's when glibc has it, else the C locale.
std::shared_ptr<const Locale> UserDefaultLocale();

// The calling thread's locale: what SetThreadLocale gave this thread, else the user's
// default. Setting nullptr returns the thread to the default.
std::shared_ptr<const Locale> GetThreadLocale();
void SetThreadLocale(std::shared_ptr<const Locale> locale);

// The item's text, or default_text when the item has no value.
std::string GetLocaleStr(const Locale& locale, uint32_t lctype, std::string_view default_text);

}  // namespace platform::forms
