/*
 * Checks the radix conversions in both directions with tables of cases and a sweep over radixes 2
 * to 36. Whole numbers are read, written and read again, while fractions are compared exactly
 * where the expected double is known and within a relative tolerance in the sweep. Bad input is
 * expected to surface as EConvertError.
 */
#include "desktop/controls/number_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

namespace pf = platform::forms;

TEST(NumberBaseTest, WholeNumbersInEveryRadix) {
  struct Case {
    int radix;
    std::string text;
    int64_t value;
    // When false, reading must throw and value is not looked at.
    bool ok;
  };
  // The two 101-character texts differ in where the zeros stand: leading zeros beyond 64 bits are
  // accepted, but a 1 at such a place is rejected. For "zz" the sum is 35 * 36 + 35 = 1295.
  const Case kCases[] = {
      {10, "123", 123, true},
      {10, "-5", -5, true},
      {10, "1a", 0, false},
      {16, "ff", 255, true},
      {16, "-FF", -255, true},
      {2, "101", 5, true},
      {2, "9", 9, true},       // the radix does not limit which characters count
      {16, "1-2", 258, true},  // an inner minus is a zero digit
      {16, "", 0, true},
      {16, "-", 0, true},
      {36, "zz", 1295, true},
      {16, "7FFFFFFFFFFFFFFF", INT64_MAX, true},
      {16, "-8000000000000000", INT64_MIN, true},
      {16, "8000000000000000", 0, false},
      {2, std::string(100, '0') + "1", 1, true},
      {2, "1" + std::string(100, '0'), 0, false},
      {1, "0", 0, false},
      {37, "0", 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.radix << " " << c.text);
    if (!c.ok) {
      EXPECT_THROW(StrToInt64Base(c.radix, c.text), pf::EConvertError);
      continue;
    }
    EXPECT_EQ(StrToInt64Base(c.radix, c.text), c.value);
    // What the writer makes of the value reads back.
    EXPECT_EQ(StrToInt64Base(c.radix, IntToStrBase(c.radix, c.value)), c.value);
  }
  EXPECT_EQ(IntToStrBase(16, INT64_MIN), "-8000000000000000");
  EXPECT_EQ(IntToStrBase(36, 1295), "ZZ");
  EXPECT_EQ(IntToStrBase(2, 0), "0");
}

TEST(NumberBaseTest, FractionsReadAndWrittenInTheRadix) {
  struct Case {
    int radix;
    const char* text;
    double value;
  };
  const Case kCases[] = {
      {10, "1.5", 1.5}, {10, "-.5", -0.5},   {10, "-", 0},      {10, "", 0},
      {2, "0.1", 0.5},  {2, "-1.1", -1.5},   {16, "A.8", 10.5}, {2, "-0.01", -0.25},
      {10, "0.8", 0.8}, {3, "0.1", 1.0 / 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.radix << " " << c.text);
    EXPECT_EQ(StrToFloatBase(c.radix, c.text, "."), c.value);
  }
  pf::TFormatSettings fs;
  EXPECT_EQ(FloatToStrBase(2, 0.5, fs), "0.1");
  EXPECT_EQ(FloatToStrBase(16, 10.5, fs), "A.8");
  EXPECT_EQ(FloatToStrBase(2, -0.25, fs), "-0.01");
  EXPECT_EQ(FloatToStrBase(3, 1.0 / 3, fs), "0.1");
  EXPECT_EQ(FloatToStrBase(10, 0.8, fs), "0.8");
  EXPECT_EQ(FloatToStrBase(16, -7, fs), "-7");
  // The separator comes from the settings when writing and from the argument when reading, so both
  // must agree: "10,1" is 2 + 1/2.
  fs.decimal_separator = ",";
  EXPECT_EQ(FloatToStrBase(2, 2.5, fs), "10,1");
  EXPECT_EQ(StrToFloatBase(2, "10,1", ","), 2.5);

  // 1e19 lies beyond 2^63, about 9.22e18, so its integer part does not fit; NaN and infinity fail
  // the finiteness test.
  for (double bad : {1e19, -1e19, double(NAN), double(INFINITY)}) {
    EXPECT_THROW(FloatToStrBase(8, bad, fs), pf::EConvertError);
  }
}

// Every radix writes a fraction that reads back within 64 digits.
TEST(NumberBaseTest, FractionsRoundTrip) {
  const double kValues[] = {0.1, -0.7, 3.14159, 1234.5678, 123456789.987};
  pf::TFormatSettings fs;
  for (int radix = 2; radix <= 36; ++radix) {
    for (double v : kValues) {
      SCOPED_TRACE(testing::Message() << radix << " " << v);
      const std::string text = FloatToStrBase(radix, v, fs);
      // The tolerance allows for a text whose digits ran out before the reader returned exactly v.
      EXPECT_NEAR(StrToFloatBase(radix, text, "."), v, std::fabs(v) * 1e-15) << text;
    }
  }
  // Tiny values stop at 64 digits.
  EXPECT_EQ(FloatToStrBase(2, 1e-9, fs).size(), 2u + 64u);
}

}  // namespace
}  // namespace brindle
