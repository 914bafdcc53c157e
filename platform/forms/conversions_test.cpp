/*
 * Checks number and text conversions, Format, and the integer rounding helpers against tables of
 * inputs and exact expected results. The parameterized tests run once per entry of kTestLocales
 * and pass the fixture's fs_ to the routine under test. Their expected texts are mostly written
 * with '.' and ',' and go through L, which puts them in the separators of the locale being run.
 * Integer, layout and rounding checks use no settings, so they are plain tests that run once.
 */
#include "platform/forms/conversions.h"

#include <cmath>
#include <limits>

#include "platform/forms/exceptions.h"
#include "platform/forms/format.h"
#include "platform/forms/locale_test_support.h"

namespace platform::forms {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

using ConversionsTest = LocaleTest;

TEST_P(ConversionsTest, GeneralFormatAtPrecision15) {
  struct Case {
    double value;
    int precision;
    int digits;
    const char* text;  // in '.' notation
  };
  // Two steps decide each text: rounding to the precision, then the choice of notation. 0.1 + 0.2
  // is 0.300000000000000044 at 18 digits and 0.3 at 15. 100000 has six integer digits against a
  // precision of 3, so it turns scientific, and digits = 2 pads its exponent 5 to "05". 0.0001
  // sits exactly on the lower limit and stays fixed.
  const Case kCases[] = {
      {0, 15, 0, "0"},
      {-0.0, 15, 0, "0"},
      {50, 15, 0, "50"},
      {0.1, 15, 0, "0.1"},
      {0.1 + 0.2, 15, 0, "0.3"},  // 18 digits, then rounded at 15
      {1.0 / 3, 15, 0, "0.333333333333333"},
      {2.0 / 3, 15, 0, "0.666666666666667"},
      {-1234.5, 15, 0, "-1234.5"},
      {123456789012345.0, 15, 0, "123456789012345"},
      {1e15, 15, 0, "1E15"},               // more integer digits than the precision
      {999999999999999.9, 15, 0, "1E15"},  // the carry adds a digit
      {1.5e300, 15, 0, "1.5E300"},
      {0.0001, 15, 0, "0.0001"},
      {0.00001, 15, 0, "1E-5"},
      {-1.25e-7, 15, 0, "-1.25E-7"},
      {1e20, 15, 2, "1E20"},
      {100000, 3, 2, "1E05"},  // digits: minimum exponent digits
      {1234.5678, 6, 0, "1234.57"},
      {kNan, 15, 0, "NAN"},
      {kInf, 15, 0, "INF"},
      {-kInf, 15, 0, "-INF"},
  };
  for (const Case& c : kCases) {
    // All rows share one assertion, so the trace is what tells which row failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStrF(c.value, ffGeneral, c.precision, c.digits, fs_), L(c.text));
  }
  EXPECT_EQ(FloatToStr(0.5, fs_), L("0.5"));
}

TEST_P(ConversionsTest, FixedNumberAndExponentFormats) {
  struct Case {
    double value;
    TFloatFormat format;
    int precision;
    int digits;
    const char* text;  // '.' decimal, ',' thousands
  };
  // Rounding works on the 18-digit decimal text of the double. 1.005 is stored as about
  // 1.00499999999999989 and gives 1.00, while 99.995 is stored as about 99.9950000000000045 and
  // carries to 100.00. Halves round by magnitude, so -1234.5 becomes -1,235. For ffExponent the
  // precision counts the digit before the point: 15 gives 14 decimals.
  const Case kCases[] = {
      {1234.5678, ffFixed, 15, 2, "1234.57"},
      {0.125, ffFixed, 15, 2, "0.13"},  // halves round up in the formats
      {2.5, ffFixed, 15, 0, "3"},
      {1.005, ffFixed, 15, 2, "1.00"},     // the double lies below the half
      {99.995, ffFixed, 15, 2, "100.00"},  // and this one above it
      {0.006, ffFixed, 15, 2, "0.01"},
      {0.004, ffFixed, 15, 2, "0.00"},
      {-0.001, ffFixed, 15, 2, "0.00"},  // no sign on a value that rounds to zero
      {-7, ffFixed, 15, 1, "-7.0"},
      {1e16, ffFixed, 15, 2, "1E16"},  // falls back to the general format
      {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
      {-1234.5, ffNumber, 15, 0, "-1,235"},
      {999.999, ffNumber, 15, 2, "1,000.00"},
      {12, ffNumber, 15, 1, "12.0"},
      {123, ffNumber, 15, 0, "123"},
      {1234.5, ffExponent, 15, 3, "1.23450000000000E+003"},
      {-0.00012, ffExponent, 4, 2, "-1.200E-04"},
      {0, ffExponent, 3, 0, "0.00E+0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, fs_), L(c.text));
  }
}

TEST_P(ConversionsTest, CurrencyFormatFollowsTheLocalePatterns) {
  // The number is the ffNumber text; the patterns place it and the symbol.
  const std::string number = L("1,234.50");
  const std::string& s = fs_.currency_string;
  // The position in each array is the format code itself, 0 to 3 here and 0 to 15 for the negative
  // patterns, so the entries must not be reordered.
  const std::string kPositive[] = {s + number, number + s, s + " " + number, number + " " + s};
  const std::string kNegative[] = {"(" + s + number + ")",
                                   "-" + s + number,
                                   s + "-" + number,
                                   s + number + "-",
                                   "(" + number + s + ")",
                                   "-" + number + s,
                                   number + "-" + s,
                                   number + s + "-",
                                   "-" + number + " " + s,
                                   "-" + s + " " + number,
                                   number + " " + s + "-",
                                   s + " " + number + "-",
                                   s + " -" + number,
                                   number + "- " + s,
                                   "(" + s + " " + number + ")",
                                   "(" + number + " " + s + ")"};
  EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2, fs_), kPositive[fs_.currency_format]);
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, fs_), kNegative[fs_.neg_curr_format]);
  // A copy, so that stepping through the negative patterns leaves the fixture's settings as they
  // were. Each locale selects just one pattern; the loop covers all 16 with that locale's symbol
  // and separators.
  TFormatSettings all = fs_;
  for (uint8_t f = 0; f < 16; ++f) {
    all.neg_curr_format = f;
    // The index is widened to int because a uint8_t would be streamed as a character, not a
    // number.
    EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, all), kNegative[f]) << int{f};
  }
  // Amounts held in ten-thousandths print exactly.
  EXPECT_EQ(CurrToStrF(TCurrency{123456789012345678}, ffFixed, 4, fs_), L("12345678901234.5678"));
  // -15000 ten-thousandths are -1.5; the unused decimals are dropped. The 18-digit amount above
  // has more digits than a double can hold exactly, so it would not survive a detour through
  // floating point.
  EXPECT_EQ(CurrToStr(TCurrency{-15000}, fs_), L("-1.5"));
}

// The expected texts are literals here. The preceding test takes symbol and pattern codes from fs_
// and would agree with wrongly loaded settings; this one would not. The last branch expects
// neither a symbol nor a thousand separator.
TEST_P(ConversionsTest, CurrencyFormatsOfTheLocales) {
  const std::string name = GetParam();
  const std::string positive = FloatToStrF(1234.5, ffCurrency, 15, 2, fs_);
  const std::string negative = FloatToStrF(-1234.5, ffCurrency, 15, 2, fs_);
  if (name == "de_DE.UTF-8") {
    EXPECT_EQ(positive, "1.234,50 €");
    EXPECT_EQ(negative, "-1.234,50 €");
  } else if (name == "en_US.UTF-8") {
    EXPECT_EQ(positive, "$1,234.50");
    EXPECT_EQ(negative, "-$1,234.50");
  } else {
    EXPECT_EQ(positive, "1234.50");
    EXPECT_EQ(negative, "-1234.50");
  }
}

TEST_P(ConversionsTest, FormatFloatPictures) {
  struct Case {
    const char* picture;
    double value;
    const char* text;
  };
  // The section is chosen after rounding: 0.001 at two decimals is 0.00 and takes the zero
  // section. An explicit negative section writes its own sign, hence (2.50) without a minus, while
  // falling back to the positive section adds one. In scientific pictures the mantissa is rounded:
  // 12345 with three decimals is 1.2345, then 1.235E+04. "E-" shows a sign only for negative
  // exponents.
  const Case kCases[] = {
      {"0.00", 1.005, "1.00"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", 999.5, "1,000"},
      {"#.##", 0.5, ".5"},
      {"0.##", 1, "1"},
      {"0.##", 1.5, "1.5"},
      {"000", 7, "007"},
      {"00", 1234, "1234"},  // extra integer digits all appear
      {"#", 0, ""},
      {"0", 2.5, "3"},
      {"0", -0.4, "0"},
      {"0.00;(0.00)", -2.5, "(2.50)"},
      {"0.00;", -3, "-3.00"},                 // an empty negative section uses the positive one
      {"0.00;(0.00);'zero'", 0.001, "zero"},  // rounds to zero
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.000E+00", 12345, "1.235E+04"},
      {"0.0e-0", 0.000123, "1.2e-4"},
      {"0.0E-00", 12345, "1.2E04"},
      {"'#'0\" pcs\"", 5, "#5 pcs"},
      {"", 1.5, "1.5"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.picture);
    // Only the expected text goes through L. In a picture '.' and ',' are fixed placeholders,
    // whatever the locale's separators are.
    EXPECT_EQ(FormatFloat(c.picture, c.value, fs_), L(c.text));
  }
}

TEST_P(ConversionsTest, TextToFloat) {
  struct Case {
    const char* text;  // '.' is the locale's decimal separator
    bool ok;
    double value;
  };
  const Case kCases[] = {
      {"1.5", true, 1.5}, {" -2 ", true, -2},  {"+3", true, 3},         {".5", true, 0.5},
      {"1.", true, 1},    {"1e3", true, 1000}, {"1.5E-2", true, 0.015}, {"1e-400", true, 0},
      {"0.1", true, 0.1}, {"1e400", false, 0}, {"", false, 0},          {" ", false, 0},
      {"abc", false, 0},  {"1.5x", false, 0},  {"1e", false, 0},        {"--1", false, 0},
      {".", false, 0},    {"1.2.3", false, 0}, {"1 000", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // No row expects -99, so a call that reports success without storing a value fails the
    // comparison.
    double value = -99;
    EXPECT_EQ(TextToFloat(L(c.text), &value, fs_), c.ok);
    if (c.ok) {
      // Exact comparison is intended: parsing "0.1" must give the same double as the literal 0.1.
      EXPECT_EQ(value, c.value);
    }
  }
  // Thousand separators are not part of a number.
  if (!fs_.thousand_separator.empty()) {
    double value = 0;
    EXPECT_FALSE(TextToFloat("1" + fs_.thousand_separator + "000", &value, fs_));
  }
  EXPECT_THROW(StrToFloat("x", fs_), EConvertError);
  EXPECT_EQ(StrToFloatDef("x", 7.5, fs_), 7.5);
  // The general format reads back: the property files rely on it.
  for (double v : {0.1, 1.0 / 3, 1234.5678, -2.5e-9, 1e300}) {
    // Fifteen significant digits do not restore each double bit for bit: 1.0 / 3 comes back as
    // 0.333333333333333. Rounding at the 15th digit costs at most about 5e-15 of the value, which
    // the relative tolerance of 1e-14 covers.
    EXPECT_NEAR(StrToFloat(FloatToStr(v, fs_), fs_), v, std::fabs(v) * 1e-14);
  }
}

TEST_P(ConversionsTest, FormatConversions) {
  struct Case {
    const char* format;
    std::string expected;
  };
  const Case kCases[] = {
      {"%.2f", L("0.13")}, {"%.1f|%5.1f", L("2.5|  2.5")}, {"%e", L("1.23450000000000E+003")},
      {"%g", L("0.5")},    {"%n", L("1,234,567.00")},
  };
  // Rows are checked one by one because each format needs its own argument list.
  EXPECT_EQ(Format(kCases[0].format, {0.125}, fs_), kCases[0].expected);
  EXPECT_EQ(Format(kCases[1].format, {2.5, 2.5}, fs_), kCases[1].expected);
  EXPECT_EQ(Format(kCases[2].format, {1234.5}, fs_), kCases[2].expected);
  EXPECT_EQ(Format(kCases[3].format, {0.5}, fs_), kCases[3].expected);
  EXPECT_EQ(Format(kCases[4].format, {1234567.0}, fs_), kCases[4].expected);
  EXPECT_EQ(Format("%m", {-1234.5}, fs_),
            FloatToStrF(-1234.5, ffCurrency, 18, fs_.currency_decimals, fs_));
  // 1e17 has 18 integer digits, just within the limit; at precision 15 it would fall back to
  // scientific notation. The text has no separators, so it needs no L.
  EXPECT_EQ(Format("%.0f", {1e17}, fs_), "100000000000000000");  // %f keeps 18 digits
}

// The last argument names each instance. Test names may hold only letters, digits and underscores,
// so a locale name such as de_DE.UTF-8 cannot serve unchanged.
INSTANTIATE_TEST_SUITE_P(Locales, ConversionsTest, ::testing::ValuesIn(kTestLocales),
                         LocaleTestName);

TEST(FormatTest, IntegerStringAndLayoutConversions) {
  struct Case {
    std::string result;
    const char* expected;
  };
  // The calls run while the table is built, so an exception in one row ends the test before any
  // comparison. In "%1:s %0:s %s" an index also moves the position for what follows: after
  // argument 0 the plain %s takes argument 1, giving "b a b". In "%*d" the width 4 is itself taken
  // from the arguments.
  const Case kCases[] = {
      {Format("%d", {42}), "42"},
      {Format("%.3d", {-5}), "-005"},
      {Format("%5d|%-5d|", {1, 2}), "    1|2    |"},
      {Format("%03d", {7}), "  7"},  // no zero fill: the 0 belongs to the width
      {Format("%u", {-1}), "4294967295"},
      {Format("%x", {255}), "FF"},
      {Format("%.4x", {255}), "00FF"},
      {Format("%s: %s", {"a", std::string("b")}), "a: b"},
      {Format("%.2s", {"abc"}), "ab"},
      {Format("%1:s %0:s %s", {"a", "b", "c"}), "b a b"},
      {Format("%*d", {4, 7}), "   7"},
      {Format("%d%%", {50}), "50%"},
      {Format("%s", {'x'}), "x"},
      {Format("%d", {int64_t{-9223372036854775807 - 1}}), "-9223372036854775808"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.result, c.expected);
}

// Arguments are not converted between kinds: %f refuses the integer 1, so callers must pass 1.0.
// Too few arguments, a lone % at the end and an unknown letter throw as well.
TEST(FormatTest, BadFormatsAndArgumentsThrow) {
  EXPECT_THROW(Format("%d", {1.5}), EConvertError);
  EXPECT_THROW(Format("%f", {1}), EConvertError);
  EXPECT_THROW(Format("%s", {1}), EConvertError);
  EXPECT_THROW(Format("%d %d", {1}), EConvertError);
  EXPECT_THROW(Format("100%", {}), EConvertError);
  EXPECT_THROW(Format("%q", {1}), EConvertError);
}

TEST(IntegerConversionTest, StrToIntFollowsTheRuntimeRules) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Leading blanks pass but trailing ones fail, unlike in TextToFloat. "$FFFFFFFF" fills exactly
  // 32 bits and reads as -1; "$100000000" needs a 33rd bit and is refused.
  const Case kCases[] = {
      {"123", true, 123},
      {" 42", true, 42},
      {"+7", true, 7},
      {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0},
      {"$FF", true, 255},
      {"0x10", true, 16},
      {"$FFFFFFFF", true, -1},
      {"$100000000", false, 0},
      {"12 ", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"1.0", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    int32_t value = 0;
    EXPECT_EQ(TryStrToInt(c.text, &value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
  int64_t big = 0;
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", &big));
  EXPECT_EQ(big, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", &big));
  try {
    StrToInt("abc");
    // Reached only when StrToInt returns; without it a missing exception would pass unnoticed.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
  EXPECT_EQ(StrToIntDef("x", -3), -3);
  // A plain int selects the 32-bit overload, so -1 gives eight digits even though only two are
  // requested. The cast on the next line selects the 64-bit one.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{255}, 4), "00FF");
}

TEST(RoundingTest, EachRoutineRoundsItsOwnWay) {
  struct Case {
    double value;
    int64_t round;
    int64_t trunc;
  };
  // Round sends ties to the even neighbour, Trunc drops the fraction toward zero.
  // 0.49999999999999994 is the largest double below one half: adding 0.5 to it already yields 1.0,
  // so rounding by adding a half and truncating would fail this row.
  const Case kCases[] = {
      {2.5, 2, 2},
      {3.5, 4, 3},
      {-2.5, -2, -2},
      {-3.5, -4, -3},
      {0.49999999999999994, 0, 0},
      {-1.9, -2, -1},
      {1e15 + 0.5, 1000000000000000, 1000000000000000},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Round(c.value), c.round) << c.value;
    EXPECT_EQ(Trunc(c.value), c.trunc) << c.value;
  }
  EXPECT_THROW(Round(std::nan("")), EInvalidOp);
  // 1e19 lies beyond the int64_t range, which ends near 9.22e18.
  EXPECT_THROW(Trunc(1e19), EInvalidOp);

  struct MulDivCase {
    int32_t a, b, c, result;
  };
  // MulDiv rounds halves away from zero: 5 * 1 / 2 is 3, where Round(2.5) is 2. A zero divisor or
  // a result outside 32 bits gives -1. The product alone may exceed 32 bits, as in the last row,
  // so it must be formed in a wider type.
  const MulDivCase kMulDiv[] = {
      {10, 3, 4, 8},  {-10, 3, 4, -8},        {5, 1, 2, 3},
      {-5, 1, 2, -3}, {5, 1, -2, -3},         {7, 1, 3, 2},
      {1, 1, 0, -1},  {0x7FFFFFFF, 2, 1, -1}, {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},
  };
  for (const MulDivCase& c : kMulDiv) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result);
  // 0.00005 is half a ten-thousandth and goes to the even 0; 1.23456 is 12345.6 ten-thousandths
  // and becomes 12346.
  EXPECT_EQ(TCurrency::FromDouble(0.00005).value, 0);  // ties to even
  EXPECT_EQ(TCurrency::FromDouble(1.23456).value, 12346);
}

}  // namespace
}  // namespace platform::forms
