// The framework's variant: a value of one of a few simple kinds that OPC items and
// property code pass around without knowing its type. VarToStr turns any of them into the
// text the runtime shows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/forms/arith.h"
#include "platform/forms/date_time.h"
#include "platform/forms/format_settings.h"

namespace platform::forms {

// The kind codes are the ones the runtime stores (and OPC exchanges).
enum TVarType : uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varString = 8,
  varBoolean = 11,
  varShortInt = 16,
  varByte = 17,
  varWord = 18,
  varLongWord = 19,
  varInt64 = 20,
};

class Variant {
 public:
  Variant() = default;  // empty
  Variant(int32_t value) : type_(varInteger), int_(value) {}
  Variant(int64_t value) : type_(varInt64), int_(value) {}
  Variant(float value) : type_(varSingle), float_(value) {}
  Variant(double value) : type_(varDouble), float_(value) {}
  Variant(bool value) : type_(varBoolean), int_(value ? 1 : 0) {}
  Variant(std::string value) : type_(varString), string_(std::move(value)) {}
  Variant(const char* value) : type_(varString), string_(value) {}

  static Variant Null();
  // An integer of one of the integer kinds, truncated to that kind's width.
  static Variant OfInteger(TVarType type, int64_t value);
  static Variant OfCurrency(TCurrency value);
  static Variant OfDate(TDateTime value);

  TVarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsNumeric() const;

  // The value as a number: integers, floats, currency, dates and Booleans (True is -1);
  // strings through StrToFloat. Empty is 0. Throws EVariantError for null, and
  // EConvertError for a string that is no number.
  double AsDouble(const TFormatSettings& fs = DefaultFormatSettings()) const;
  // Booleans and numbers (non-zero is True); strings "True"/"False" ignoring case or a
  // number. Throws as AsDouble.
  bool AsBoolean(const TFormatSettings& fs = DefaultFormatSettings()) const;

  // Same kind and same value.
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  TVarType type_ = varEmpty;
  int64_t int_ = 0;   // integers, Booleans, currency in ten-thousandths
  double float_ = 0;  // single (widened), double, date
  std::string string_;

  friend std::string VarToStr(const Variant& value, const TFormatSettings& fs);
};

// Empty and null give ""; Booleans "True" and "False"; integers in decimal; single and
// double through FloatToStr (a single is widened first); currency through CurrToStr;
// dates through DateTimeToStr. Separators come from fs (the locale's by default).
std::string VarToStr(const Variant& value, const TFormatSettings& fs = DefaultFormatSettings());

}  // namespace platform::forms
