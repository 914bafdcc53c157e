// Number texts as the C library writes and reads them ("%d", "%f", "%.4f", atoi, atof,
// sscanf "%f"), but independent of LC_NUMERIC: the decimal point is always '.', so a
// value's text is the same under every locale.
#pragma once

#include <cstdint>
#include <string>

namespace plenar {

// "%d".
std::string FormatInt(int32_t value);
// "%f": six decimals.
std::string FormatFloat(float value);
// The values with "%.4f" each, separated by commas without blanks.
std::string FormatFixed4List(const float* values, int count);

// atoi: leading white space, an optional sign and decimal digits; 0 when there are none.
// Values beyond 32 bits saturate.
int32_t ParseInt(const char* text);
// atof: leading white space and the longest decimal, "inf" or "nan" form there;
// 0 when there is none. Out-of-range values give ±inf or 0.
double ParseDouble(const char* text);
// ParseDouble narrowed to a float; beyond the float range it gives ±inf.
float ParseFloat(const char* text);
// sscanf (text, "%f,%f,...") with `count` conversions: each number may have leading
// white space, the separators are single commas, and reading stops at the first
// character that does not fit. Writes the numbers read into out[0..] and returns how
// many there were; the rest of `out` is untouched.
int ParseFloatList(const char* text, float* out, int count);

// Whole-text comparison ignoring ASCII case.
bool EqualsIgnoreCase(const char* text, const char* other);

}  // namespace plenar
