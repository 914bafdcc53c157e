/*
 * Creates, converts, compares and prints variants. The type code decides which of three fields
 * holds the value: int_ for integers, Booleans and scaled currency, float_ for floats and dates,
 * string_ for text. Every function here that reads a value therefore switches on the type first,
 * and AsBoolean falls back on AsDouble for what it does not settle itself.
 */
#include "platform/forms/variant.h"

#include "platform/forms/conversions.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/text_utils.h"

namespace platform::forms {

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

// The casts wrap instead of failing: 300 as varByte is stored as 44, and 40000 as varSmallint as
// -25536. A type code not listed here, even a non-integer one, gives a varInt64 with the value
// unchanged.
Variant Variant::OfInteger(TVarType type, int64_t value) {
  Variant v;
  v.type_ = type;
  switch (type) {
    case varSmallint:
      v.int_ = static_cast<int16_t>(value);
      break;
    case varInteger:
      v.int_ = static_cast<int32_t>(value);
      break;
    case varShortInt:
      v.int_ = static_cast<int8_t>(value);
      break;
    case varByte:
      v.int_ = static_cast<uint8_t>(value);
      break;
    case varWord:
      v.int_ = static_cast<uint16_t>(value);
      break;
    case varLongWord:
      v.int_ = static_cast<uint32_t>(value);
      break;
    default:
      v.type_ = varInt64;
      v.int_ = value;
      break;
  }
  return v;
}

Variant Variant::OfCurrency(TCurrency value) {
  Variant v;
  v.type_ = varCurrency;
  // Copies the scaled integer, not the amount: 1.5 is held as 15000.
  v.int_ = value.value;
  return v;
}

Variant Variant::OfDate(TDateTime value) {
  Variant v;
  v.type_ = varDate;
  v.float_ = value;
  return v;
}

bool Variant::IsNumeric() const {
  switch (type_) {
    case varEmpty:
    case varNull:
    case varString:
      return false;
    // Booleans and dates count as numeric too; a string does not, even if it holds digits.
    default:
      return true;
  }
}

double Variant::AsDouble(const TFormatSettings& fs) const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varNull:
      throw EVariantError("Could not convert variant of type (Null) into type (Double)");
    case varSingle:
    case varDouble:
    case varDate:
      return float_;
    case varCurrency:
      return TCurrency{int_}.ToDouble();
    case varBoolean:
      return int_ ? -1.0 : 0.0;
    case varString:
      return StrToFloat(string_, fs);
    default:
      return static_cast<double>(int_);
  }
}

bool Variant::AsBoolean(const TFormatSettings& fs) const {
  if (type_ == varBoolean) return int_ != 0;
  if (type_ == varString) {
    if (SameText(string_, "True")) return true;
    if (SameText(string_, "False")) return false;
  }
  // Other strings must parse as numbers, so "2" is True and "0" is False, while null throws from
  // AsDouble.
  return AsDouble(fs) != 0;
}

bool operator==(const Variant& a, const Variant& b) {
  // No conversion takes place: a varInteger 1 and a varInt64 1 are unequal.
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case varEmpty:
    case varNull:
      return true;
    case varSingle:
    case varDouble:
    case varDate:
      // Floating-point equality applies, so a variant holding NaN is not equal even to itself.
      return a.float_ == b.float_;
    case varString:
      return a.string_ == b.string_;
    default:
      return a.int_ == b.int_;
  }
}

std::string VarToStr(const Variant& value, const TFormatSettings& fs) {
  switch (value.type_) {
    case varEmpty:
    case varNull:
      return "";
    case varBoolean:
      return value.int_ ? "True" : "False";
    case varSingle:
    case varDouble:
      return FloatToStr(value.float_, fs);
    case varCurrency:
      return CurrToStr(TCurrency{value.int_}, fs);
    case varDate:
      return DateTimeToStr(value.float_, fs);
    case varString:
      return value.string_;
    // The remaining kinds are integers, and int_ holds each of them at full range, varLongWord
    // included.
    default:
      return IntToStr(value.int_);
  }
}

}  // namespace platform::forms
