#include "player/scene/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace plenar {
namespace {

// White space as the C locale's isspace has it.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

const char* SkipSpace(const char* p) {
  while (IsSpace(*p)) ++p;
  return p;
}

void AppendFixed(std::string* out, double value, int decimals) {
  // The longest "%f" of a double is 309 integer digits, a sign, a point and the decimals.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  out->append(buffer, result.ptr);
}

// The decimal exponent of the first non-zero digit of a number text that the double
// range cannot hold; positive means too large, otherwise too small.
long DecimalMagnitude(const char* begin, const char* end) {
  long position = 0;  // digits before the point, minus leading zeros
  bool seen_point = false;
  bool seen_digit = false;
  const char* p = begin;
  for (; p < end && (IsDigit(*p) || *p == '.'); ++p) {
    if (*p == '.') {
      seen_point = true;
    } else if (!seen_digit && *p == '0') {
      if (seen_point) --position;
    } else {
      if (!seen_digit && seen_point) --position;
      seen_digit = true;
      if (!seen_point) ++position;
    }
  }
  long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    for (; p < end && IsDigit(*p); ++p) {
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  return position + exponent;
}

// Reads one number as strtod does from `p`, after white space. Returns the first
// character after it, or null when there is no number there.
const char* ReadNumber(const char* p, double* value) {
  p = SkipSpace(p);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
    if (*p == '+' || *p == '-') return nullptr;
  }
  const char* end = p + std::strlen(p);
  double parsed = 0.0;
  const auto result = std::from_chars(p, end, parsed, std::chars_format::general);
  if (result.ec == std::errc::invalid_argument || result.ptr == p) return nullptr;
  if (result.ec == std::errc::result_out_of_range) {
    parsed = DecimalMagnitude(p, result.ptr) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  *value = negative ? -parsed : parsed;
  return result.ptr;
}

// The float nearest to `value`, as the hardware rounds it, without relying on an
// out-of-range conversion: from FLT_MAX plus half an ulp on, the nearest is infinity.
float NarrowToFloat(double value) {
  constexpr double kOverflow = 0x1.ffffffp127;
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

std::string FormatInt(int32_t value) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string FormatFloat(float value) {
  std::string text;
  AppendFixed(&text, value, 6);
  return text;
}

std::string FormatFixed4List(const float* values, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text.push_back(',');
    AppendFixed(&text, values[i], 4);
  }
  return text;
}

int32_t ParseInt(const char* text) {
  if (text == nullptr) return 0;
  const char* p = SkipSpace(text);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  int64_t magnitude = 0;
  constexpr int64_t kLimit = int64_t{1} << 31;
  for (; IsDigit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

double ParseDouble(const char* text) {
  double value = 0.0;
  if (text == nullptr || ReadNumber(text, &value) == nullptr) return 0.0;
  return value;
}

float ParseFloat(const char* text) { return NarrowToFloat(ParseDouble(text)); }

int ParseFloatList(const char* text, float* out, int count) {
  if (text == nullptr) return 0;
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (*p != ',') return i;
      ++p;
    }
    double value = 0.0;
    p = ReadNumber(p, &value);
    if (p == nullptr) return i;
    out[i] = NarrowToFloat(value);
  }
  return count;
}

bool EqualsIgnoreCase(const char* text, const char* other) {
  if (text == nullptr || other == nullptr) return false;
  for (; *text != '\0' && *other != '\0'; ++text, ++other) {
    if (ToLowerAscii(*text) != ToLowerAscii(*other)) return false;
  }
  return *text == *other;
}

}  // namespace plenar
