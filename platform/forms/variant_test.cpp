/*
 * Checks how a Variant turns into text, numbers and booleans, and when two of them compare equal.
 * The first test runs a table of values through VarToStr under settings with a comma as decimal
 * separator; the second asserts on single conversions, on the two exception types and on equality.
 */
#include "platform/forms/variant.h"

#include <gtest/gtest.h>

#include "platform/forms/exceptions.h"

namespace platform::forms {
namespace {

TEST(VariantTest, VarToStrFollowsTheRuntime) {
  TFormatSettings comma;
  comma.decimal_separator = ",";
  comma.thousand_separator = ".";
  comma.currency_string = "EUR";
  comma.currency_format = 3;
  comma.short_date_format = "dd.MM.yyyy";
  comma.long_time_format = "hh:mm:ss";
  struct Case {
    const char* name;
    Variant value;
    const char* text;
  };
  // The integer kinds keep only their own width: 70000 - 65536 = 4464 for the smallint, and -1
  // becomes 255 as a byte. A TCurrency counts ten-thousandths, so 12345 reads 1,2345. The float
  // shows its error once widened to double, and a date at midnight drops its time part.
  const Case kCases[] = {
      {"empty", Variant(), ""},
      {"null", Variant::Null(), ""},
      {"true", Variant(true), "True"},
      {"false", Variant(false), "False"},
      {"integer", Variant(int32_t{-42}), "-42"},
      {"smallint wraps", Variant::OfInteger(varSmallint, 70000), "4464"},
      {"byte", Variant::OfInteger(varByte, -1), "255"},
      {"int64", Variant(int64_t{1} << 40), "1099511627776"},
      {"double", Variant(2.5), "2,5"},
      {"single widened", Variant(0.1f), "0,100000001490116"},
      {"currency", Variant::OfCurrency(TCurrency{12345}), "1,2345"},
      {"date", Variant::OfDate(EncodeDate(2004, 3, 5) + EncodeTime(14, 30, 0, 0)),
       "05.03.2004 14:30:00"},
      {"midnight date", Variant::OfDate(EncodeDate(2004, 3, 5)), "05.03.2004"},
      {"string", Variant("abc"), "abc"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VarToStr(c.value, comma), c.text);
  }
  EXPECT_EQ(VarToStr(Variant(2.5), TFormatSettings{}), "2.5");
}

TEST(VariantTest, ConversionsAndEquality) {
  // True counts as -1 and an empty Variant as 0. Null has no number and throws EVariantError,
  // while text that does not parse throws EConvertError.
  EXPECT_EQ(Variant(true).AsDouble(), -1.0);
  EXPECT_EQ(Variant().AsDouble(), 0.0);
  EXPECT_EQ(Variant("1.5").AsDouble(TFormatSettings{}), 1.5);
  EXPECT_EQ(Variant::OfCurrency(TCurrency{15000}).AsDouble(), 1.5);
  EXPECT_THROW(Variant::Null().AsDouble(), EVariantError);
  EXPECT_THROW(Variant("x").AsDouble(), EConvertError);
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant(int32_t{0}).AsBoolean());
  EXPECT_TRUE(Variant(0.5).AsBoolean());
  EXPECT_EQ(Variant(int32_t{1}), Variant(int32_t{1}));
  EXPECT_FALSE(Variant(int32_t{1}) == Variant(1.0));  // kinds differ
  EXPECT_EQ(Variant::Null(), Variant::Null());
  EXPECT_FALSE(Variant() == Variant::Null());
}

}  // namespace
}  // namespace platform::forms
