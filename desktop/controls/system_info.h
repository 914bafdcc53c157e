// Questions the control library asks about the running system: the display's colour
// depth, fields of the operating-system version, the user's name, locale texts and
// whether the system is of the NT family.
#pragma once

#include <cstdint>
#include <string>

namespace brindle {

// Bits per pixel of the display (planes times bits per plane).
uint8_t DisplayBitsPerPixel();

// A field of the version record by kind: 0 major version, 1 minor version, 2 platform
// identifier, 3 build number, 4 service-pack major, 5 service-pack minor, 6 suite mask,
// 7 product type; 0 for any other kind.
int32_t OsVersionField(int kind);

// The user's login name, or "(Unknown)".
std::string GetLogonUserName();

// A locale text of the calling thread's locale by kind 0 to 27 (calendar type, currency
// digits, currency format, digits, first day of week, first week of year, leading zero,
// measure, negative currency format, negative number format, time format flag, AM and PM
// markers, currency symbol, date separator, decimal separator, grouping, list separator,
// long date, monetary decimal separator, monetary grouping, monetary thousand separator,
// negative sign, positive sign, short date, thousand separator, time separator, time
// format). An item without a value gives "Hallo"; a kind outside 0 to 27 asks for an item
// that never has one.
std::string GetLocaleText(int kind);

// True on a system of the NT family (platform identifier 2).
bool IsWinNT();

}  // namespace brindle
