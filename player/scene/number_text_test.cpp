/*
 * Checks the number texts against what the C library prints and reads, mostly with tables of
 * inputs and expected results that a loop walks through. Values are compared exactly, so a change
 * in rounding fails a case. The last test repeats some conversions under a numeric locale with a
 * decimal comma.
 */
#include "player/scene/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "player/scene/locale_test_util.h"

namespace plenar {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(NumberTextTest, FormatsAsPrintfInTheCLocale) {
  struct Case {
    float value;
    const char* six;   // "%f"
    const char* four;  // "%.4f"
  };
  // The digits are those of the stored float, not of the literal, hence 123.456779. 0.00005f lies
  // just below 0.00005, so four decimals give 0.0000 rather than 0.0001. Negative zero keeps its
  // sign.
  const Case kCases[] = {
      {2.5f, "2.500000", "2.5000"},
      {-2.9f, "-2.900000", "-2.9000"},
      {-0.0f, "-0.000000", "-0.0000"},
      {0.00005f, "0.000050", "0.0000"},
      {1e10f, "10000000000.000000", "10000000000.0000"},
      {123.45678f, "123.456779", "123.4568"},
      {kInf, "inf", "inf"},
      {FLT_MAX, "340282346638528859811704183484516925440.000000",
       "340282346638528859811704183484516925440.0000"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FormatFloat(c.value), c.six);
    EXPECT_EQ(FormatFixed4List(&c.value, 1), c.four);
  }
  const float list[3] = {1, -0.5f, 3.25f};
  EXPECT_EQ(FormatFixed4List(list, 3), "1.0000,-0.5000,3.2500");
  EXPECT_EQ(FormatFixed4List(list, 0), "");
  EXPECT_EQ(FormatInt(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(FormatInt(42), "42");
}

TEST(NumberTextTest, ParseIntAsAtoi) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Digits must follow the sign directly, so "- 3" gives 0. The magnitude is held at 2^31 while
  // digits are read, which negated is exactly the smallest int32_t and otherwise is cut to
  // 2147483647.
  const Case kCases[] = {
      {nullptr, 0},
      {"", 0},
      {"abc", 0},
      {"42", 42},
      {"  \t\n42abc", 42},
      {"-7", -7},
      {"+3", 3},
      {"1.9", 1},
      {"- 3", 0},
      {"2147483647", 2147483647},
      {"99999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : kCases) EXPECT_EQ(ParseInt(c.text), c.value) << (c.text ? c.text : "null");
}

TEST(NumberTextTest, ParseDoubleAsAtof) {
  struct Case {
    const char* text;
    double value;
  };
  // An exponent without digits is left unread, so "1e" is 1. For "0.0000001e-400" the first
  // non-zero digit has position -7, and -7 - 400 is not positive, so the result is 0 and not
  // infinity. 1e-310 is subnormal but still a double and must survive.
  const Case kCases[] = {
      {nullptr, 0},        {"", 0},
      {"abc", 0},          {".", 0},
      {"e5", 0},           {"--1", 0},
      {"+-1", 0},          {" 1.5e3x", 1500},
      {"-.5", -0.5},       {"+2.", 2},
      {"1e", 1},           {"1,5", 1},
      {"inf", HUGE_VAL},   {"-Infinity", -HUGE_VAL},
      {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL},
      {"1e-400", 0},       {"0.0000001e-400", 0},
      {"1e-310", 1e-310},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ParseDouble(c.text), c.value) << (c.text ? c.text : "null");
  }
  // NaN compares unequal even to itself, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(ParseDouble("nan")));
  EXPECT_EQ(ParseFloat("1e39"), kInf);
  EXPECT_EQ(ParseFloat("-1e39"), -kInf);
  // This text is slightly above FLT_MAX but less than half an ulp away, so it must round down to
  // FLT_MAX and not overflow.
  EXPECT_EQ(ParseFloat("3.4028235e38"), FLT_MAX);
  EXPECT_EQ(ParseFloat("1e-40"), 1e-40f);
}

TEST(NumberTextTest, ParseFloatListAsSscanf) {
  struct Case {
    const char* text;
    int read;
    float values[3];
  };
  // In "1,,2" the first comma is consumed before the second number fails, yet the count stays 1.
  const Case kCases[] = {
      {nullptr, 0, {}},
      {"abc", 0, {}},
      {"1.5,2", 2, {1.5f, 2}},
      {"1.5,2,3,4", 3, {1.5f, 2, 3}},
      {" 1, 2,\t3", 3, {1, 2, 3}},  // white space before each number is skipped
      {"1 ,2,3", 1, {1}},           // but not before a comma
      {"1,,2", 1, {1}},
      {"1;2;3", 1, {1}},
      {"-1e39,1e-3", 2, {-kInf, 0.001f}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    // 7 occurs in no expected list, so an element that still holds it was not written.
    float out[3] = {7, 7, 7};
    EXPECT_EQ(ParseFloatList(c.text, out, 3), c.read);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], i < c.read ? c.values[i] : 7.0f) << i;
  }
}

TEST(NumberTextTest, EqualsIgnoreCase) {
  EXPECT_TRUE(EqualsIgnoreCase("TrUe", "true"));
  EXPECT_TRUE(EqualsIgnoreCase("", ""));
  EXPECT_FALSE(EqualsIgnoreCase("true ", "true"));
  // The loop ends at the shorter text's terminator, and comparing that with the remaining 'e'
  // makes a mere prefix unequal.
  EXPECT_FALSE(EqualsIgnoreCase("tru", "true"));
  EXPECT_FALSE(EqualsIgnoreCase(nullptr, "true"));
}

TEST(NumberTextTest, TextsDoNotDependOnTheNumericLocale) {
  testing::ScopedNumericLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  char printed[32];
  // snprintf follows the numeric locale, so its comma proves the locale is in effect; without that
  // the checks below would pass and show nothing.
  std::snprintf(printed, sizeof printed, "%.1f", 1.5);
  ASSERT_STREQ(printed, "1,5") << "the locale is not in effect";

  EXPECT_EQ(FormatFloat(1.5f), "1.500000");
  const float list[2] = {1.5f, -2.25f};
  EXPECT_EQ(FormatFixed4List(list, 2), "1.5000,-2.2500");
  EXPECT_EQ(ParseDouble("1.5"), 1.5);
  float out[2] = {};
  EXPECT_EQ(ParseFloatList("1.5,2.25", out, 2), 2);
  EXPECT_EQ(out[1], 2.25f);
}

}  // namespace
}  // namespace plenar
