/*
 * Answers questions about the running system by passing them to the platform layer and reducing
 * the answers to plain integers, strings and flags. The numeric kinds are fixed positions in a
 * switch or a table, so their order is part of the interface. An unknown kind gives a fallback
 * instead of an error. The NT test is the one answer kept between calls.
 */
#include "desktop/controls/system_info.h"

#include "platform/forms/exceptions.h"
#include "platform/forms/locale_info.h"
#include "platform/forms/system_info.h"

namespace brindle {

namespace pf = platform::forms;

uint8_t DisplayBitsPerPixel() { return static_cast<uint8_t>(pf::DisplayBitsPerPixel()); }

int32_t OsVersionField(int kind) {
  const pf::OsVersionInfo& v = pf::GetOsVersion();
  switch (kind) {
    case 0:
      return static_cast<int32_t>(v.major_version);
    case 1:
      return static_cast<int32_t>(v.minor_version);
    case 2:
      return static_cast<int32_t>(v.platform_id);
    case 3:
      return static_cast<int32_t>(v.build_number);
    case 4:
      return v.service_pack_major;
    case 5:
      return v.service_pack_minor;
    case 6:
      return v.suite_mask;
    case 7:
      return v.product_type;
    default:
      return 0;
  }
}

std::string GetLogonUserName() { return pf::GetUserName().value_or(pf::kSUnknownUser); }

std::string GetLocaleText(int kind) {
  // Indexed directly by kind: 0 is the calendar type and 27 the time format. Inserting or
  // reordering an item shifts what existing callers get.
  static constexpr uint32_t kItems[28] = {
      pf::LOCALE_ICALENDARTYPE,   pf::LOCALE_ICURRDIGITS,     pf::LOCALE_ICURRENCY,
      pf::LOCALE_IDIGITS,         pf::LOCALE_IFIRSTDAYOFWEEK, pf::LOCALE_IFIRSTWEEKOFYEAR,
      pf::LOCALE_ILZERO,          pf::LOCALE_IMEASURE,        pf::LOCALE_INEGCURR,
      pf::LOCALE_INEGNUMBER,      pf::LOCALE_ITIME,           pf::LOCALE_S1159,
      pf::LOCALE_S2359,           pf::LOCALE_SCURRENCY,       pf::LOCALE_SDATE,
      pf::LOCALE_SDECIMAL,        pf::LOCALE_SGROUPING,       pf::LOCALE_SLIST,
      pf::LOCALE_SLONGDATE,       pf::LOCALE_SMONDECIMALSEP,  pf::LOCALE_SMONGROUPING,
      pf::LOCALE_SMONTHOUSANDSEP, pf::LOCALE_SNEGATIVESIGN,   pf::LOCALE_SPOSITIVESIGN,
      pf::LOCALE_SSHORTDATE,      pf::LOCALE_STHOUSAND,       pf::LOCALE_STIME,
      pf::LOCALE_STIMEFORMAT};
  // Item 0 has no value on any locale.
  const uint32_t item = (kind >= 0 && kind <= 27) ? kItems[kind] : 0;
  // The thread's locale is fetched on each call, so a change of locale shows in the next one.
  return pf::GetLocaleStr(*pf::GetThreadLocale(), item, "Hallo");
}

bool IsWinNT() {
  // Evaluated once, at the first call; the language makes that initialisation thread-safe, and a
  // platform value changed later is not noticed.
  static const bool is_nt = pf::Win32Platform() == pf::VER_PLATFORM_WIN32_NT;
  return is_nt;
}

}  // namespace brindle
