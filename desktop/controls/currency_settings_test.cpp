/*
 * Checks currency text in both directions, first with fixed dollar settings and then under each
 * test locale. The fixed cases pin down cutting, rounding, range limits, grouping and what Assign
 * copies and notifies. The locale cases compare loaded values with known ones and send amounts
 * through each pair of patterns and back.
 */
#include "desktop/controls/currency_settings.h"

#include <cstdint>
#include <string>

#include "desktop/controls/testing/locale_fixture.h"

namespace brindle {
namespace {

// Dollars with two decimals, comma groups of three and the amount in parentheses when
// negative.
void UseDollars(TQmxCurrencySettings& c) {
  // Leaves the locale's mode; the lines below then replace each loaded value, so the expected
  // texts do not depend on the machine's locale.
  c.SetSystemDefaults(cmUser);
  c.Digits = 2;
  c.GroupSize = 3;
  c.ThousandSep = ",";
  c.DecimalSep = ".";
  c.SetFormatStr(2, "$");
  c.SetFormatStr(0, "¤1,1");
  c.SetFormatStr(1, "(¤1,1)");
}

TEST(CurrencySettingsTest, DollarAmountsAreCutNotRounded) {
  TQmxCurrencySettings c;
  UseDollars(c);
  struct Case {
    int64_t amount;
    const char* text;
  };
  // 24680190 is 2468.0190, which rounding would show as .02, and 9999 would become $1.00.
  // INT64_MIN checks that the magnitude is taken without signed overflow.
  const Case kCases[] = {
      {24680190, "$2,468.01"},
      {-50000, "($5.00)"},
      {1230000, "$123.00"},
      {0, "$0.00"},
      {9999, "$0.99"},
      {12345678900000, "$1,234,567,890.00"},
      {INT64_MIN, "($922,337,203,685,477.58)"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.amount);
    EXPECT_EQ(c.FormatCurrency(k.amount), k.text);
  }
  EXPECT_EQ(c.NumberPosition(5), 2);
  // The negative pattern opens with a parenthesis, which moves the number one character further
  // than in the positive one.
  EXPECT_EQ(c.NumberPosition(-5), 3);
  // A pattern without a "1" has no number position, hence 0.
  c.SetFormatStr(0, "¤");
  EXPECT_EQ(c.NumberPosition(5), 0);
}

TEST(CurrencySettingsTest, ParsesWhatUsersTypeAndRefusesTheRest) {
  TQmxCurrencySettings c;
  UseDollars(c);
  struct Case {
    const char* text;
    int64_t amount;
  };
  // "-$5.00" is negative although the pattern uses parentheses, because a leading minus is
  // accepted under any pattern. The last two rows fail at different points: one exceeds INT64_MAX
  // by a single unit, the other has too many whole digits to be converted at all.
  const Case kCases[] = {
      {"$1,234.75", 12347500},
      {"-$5.00", -50000},
      {"($5.00)", -50000},
      {"", 0},
      {"-", 0},
      {"$", 0},
      {"abc", 0},
      {"1.2.3", 0},  // two separators: no number
      {".5", 5000},
      {"7.", 70000},
      {"0.00005", 0},  // a tie goes to the even ten-thousandth
      {"0.00015", 2},
      {"0.000051", 1},
      {"922337203685477.5807", INT64_MAX},
      {"922337203685477.5808", 0},  // out of range
      {"99999999999999999999", 0},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(c.ParseCurrency(k.text), k.amount);
  }
}

TEST(CurrencySettingsTest, NoGroupsWithoutSizeOrSeparator) {
  TQmxCurrencySettings c;
  UseDollars(c);
  c.GroupSize = 0;
  EXPECT_EQ(c.FormatCurrency(12345670000), "$1234567.00");
  c.GroupSize = 2;
  // Seven digits in groups of two leave a single digit in front.
  EXPECT_EQ(c.FormatCurrency(12345670000), "$1,23,45,67.00");
  c.ThousandSep = "";
  EXPECT_EQ(c.FormatCurrency(12345670000), "$1234567.00");
  // With no decimals the separator is dropped too.
  c.Digits = 0;
  EXPECT_EQ(c.FormatCurrency(12345670000), "$1234567");
  c.Digits = 6;
  // 15 is 0.0015, so two zeros are added to reach six decimals.
  EXPECT_EQ(c.FormatCurrency(15), "$0.001500");
}

TEST(CurrencySettingsTest, AssignCopiesOnlyUserSettings) {
  TQmxCurrencySettings source, target;
  UseDollars(source);
  source.GroupSize = 4;
  // Saved beforehand because the target's own group size comes from the locale; the source's 4
  // must not replace it.
  const uint8_t group_size = target.GroupSize;
  int changes = 0;
  target.OnChange = [&](TObject*) { ++changes; };
  target.Assign(&source);
  EXPECT_EQ(target.SystemDefaults(), cmUser);
  EXPECT_EQ(target.Symbol(), "$");
  EXPECT_EQ(target.NegativeFormatStr(), "(¤1,1)");
  EXPECT_EQ(target.GroupSize, group_size);
  // One notification for the whole copy, not one per value.
  EXPECT_EQ(changes, 1);

  // Back to the system's values: the locale's, not the source's.
  TQmxCurrencySettings system;
  // The target and the source get different made-up symbols, so a match with the fresh settings
  // proves a reload rather than a kept or copied text.
  target.SetFormatStr(2, "XYZ");
  source.SetSystemDefaults(cmSystem);
  source.SetFormatStr(2, "QQ");
  target.Assign(&source);
  EXPECT_EQ(target.SystemDefaults(), cmSystem);
  EXPECT_EQ(target.Symbol(), system.Symbol());

  // Setting "XYZ" above was counted as well, so the count starts afresh.
  changes = 0;
  // Storing the value already held must not notify.
  target.SetFormatStr(1, target.NegativeFormatStr());
  EXPECT_EQ(changes, 0);
  target.SetFormatStr(1, "-1,1");
  EXPECT_EQ(changes, 1);
}

class CurrencyLocaleTest : public EditLocaleTest {};

TEST_P(CurrencyLocaleTest, TakesTheThreadLocale) {
  TQmxCurrencySettings c;
  // Holds for each locale; the exact texts below are checked for German and US English.
  EXPECT_EQ(c.DecimalSep, fs_.decimal_separator);
  if (German()) {
    EXPECT_EQ(c.Symbol(), "€");
    EXPECT_EQ(c.ThousandSep, ".");
    EXPECT_EQ(c.GroupSize, 3);
    EXPECT_EQ(c.Digits, 2);
    EXPECT_EQ(c.FormatCurrency(12345000), "1.234,50 €");
    EXPECT_EQ(c.FormatCurrency(-12345000), "-1.234,50 €");
    EXPECT_EQ(c.ParseCurrency("1.234,50 €"), 12345000);
    EXPECT_EQ(c.ParseCurrency("-1.234,50 €"), -12345000);
  } else if (std::string(GetParam()) == "en_US.UTF-8") {
    EXPECT_EQ(c.Symbol(), "$");
    EXPECT_EQ(c.FormatCurrency(12345000), "$1,234.50");
    // The minus stands before the symbol, and is still the first character once the symbol is
    // removed.
    EXPECT_EQ(c.ParseCurrency("-$1,234.50"), -12345000);
  }
}

// Every amount reads back from its text in every pattern, cut to the locale's decimals.
TEST_P(CurrencyLocaleTest, EveryPatternRoundTrips) {
  TQmxCurrencySettings c;
  c.SetSystemDefaults(cmUser);
  // INT64_MIN + 1 has INT64_MAX as its magnitude, the largest the parser accepts.
  const int64_t kAmounts[] = {0,        1,         12345,         -12345,    10000000,
                              -9990000, 123456789, -987654321098, INT64_MAX, INT64_MIN + 1};
  int64_t unit = 1;
  // The smallest step the text can show: two decimals give 100 ten-thousandths, four give 1.
  for (int d = c.Digits; d < 4; ++d) unit *= 10;
  for (const char* positive : kPositiveCurrencyPatterns) {
    for (const char* negative : kNegativeCurrencyPatterns) {
      c.SetFormatStr(0, positive);
      c.SetFormatStr(1, negative);
      for (int64_t amount : kAmounts) {
        const std::string text = c.FormatCurrency(amount);
        SCOPED_TRACE(text);
        // The remainder takes the amount's sign, so this cuts toward zero as the formatter does:
        // with two decimals, -12345 reads back as -12300.
        EXPECT_EQ(c.ParseCurrency(text), amount - amount % unit);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, CurrencyLocaleTest,
                         ::testing::ValuesIn(platform::forms::kTestLocales),
                         platform::forms::LocaleTestName);

}  // namespace
}  // namespace brindle
