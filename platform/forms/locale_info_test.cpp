/*
 * Checks the numbered locale items against fixed expectations for the C, US English and German
 * locales, then the format settings built from them and the per-thread override. The lookups pass
 * "Hallo" as default text, so an item that loses its value shows up as that word. The system must
 * have en_US.UTF-8 and de_DE.UTF-8 installed.
 */
#include "platform/forms/locale_info.h"

#include <gtest/gtest.h>

#include "platform/forms/format_settings.h"

namespace platform::forms {
namespace {

TEST(LocaleInfoTest, ItemsOfTheThreeLocales) {
  struct Case {
    uint32_t item;
    const char* c;
    const char* en;
    const char* de;
  };
  // Empty strings here are values the locale really has, distinct from a missing item. The name
  // items are offsets from the first one: month + 2 is March, and day + 6 is Sunday because days
  // start at Monday.
  const Case kCases[] = {
      {LOCALE_SDECIMAL, ".", ".", ","},
      {LOCALE_STHOUSAND, "", ",", "."},
      {LOCALE_SGROUPING, "0", "3;0", "3;0"},
      {LOCALE_SCURRENCY, "", "$", "€"},
      {LOCALE_ICURRENCY, "0", "0", "3"},
      {LOCALE_INEGCURR, "1", "1", "8"},
      {LOCALE_ICURRDIGITS, "2", "2", "2"},
      {LOCALE_SMONDECIMALSEP, ".", ".", ","},
      {LOCALE_SSHORTDATE, "MM/dd/yy", "MM/dd/yyyy", "dd.MM.yyyy"},
      {LOCALE_SDATE, "/", "/", "."},
      {LOCALE_STIMEFORMAT, "HH:mm:ss", "hh:mm:ss tt", "HH:mm:ss"},
      {LOCALE_ITIME, "1", "0", "1"},
      {LOCALE_S1159, "AM", "AM", ""},
      {LOCALE_IFIRSTDAYOFWEEK, "6", "6", "0"},
      {LOCALE_IFIRSTWEEKOFYEAR, "2", "0", "2"},
      {LOCALE_IMEASURE, "0", "1", "0"},
      {LOCALE_SLIST, ",", ",", ";"},
      {LOCALE_SNEGATIVESIGN, "-", "-", "-"},
      {LOCALE_SMONTHNAME1 + 2, "March", "March", "März"},
      {LOCALE_SDAYNAME1 + 6, "Sunday", "Sunday", "Sonntag"},
  };
  const auto c = Locale::Open("C");
  const auto en = Locale::Open("en_US.UTF-8");
  const auto de = Locale::Open("de_DE.UTF-8");
  // Stops the test before the loop dereferences a null locale.
  ASSERT_TRUE(c && en && de) << "scripts/install-deps generates the locales";
  for (const Case& k : kCases) {
    SCOPED_TRACE(testing::Message() << "item 0x" << std::hex << k.item);
    EXPECT_EQ(GetLocaleStr(*c, k.item, "Hallo"), k.c);
    EXPECT_EQ(GetLocaleStr(*en, k.item, "Hallo"), k.en);
    EXPECT_EQ(GetLocaleStr(*de, k.item, "Hallo"), k.de);
  }
}

TEST(LocaleInfoTest, NumericItemsNeverYieldThePlaceholder) {
  // glibc has no data for these; numeric conversions of them must still succeed.
  const uint32_t kNumeric[] = {LOCALE_IDIGITS,      LOCALE_ILZERO,       LOCALE_INEGNUMBER,
                               LOCALE_ICURRDIGITS,  LOCALE_ICURRENCY,    LOCALE_INEGCURR,
                               LOCALE_SMONGROUPING, LOCALE_SNEGATIVESIGN};
  // Matched to kNumeric by position, so both arrays must change together.
  const char* kExpectedInC[] = {"2", "1", "1", "2", "0", "1", "0", "-"};
  const auto c = Locale::Classic();
  for (size_t i = 0; i < std::size(kNumeric); ++i) {
    EXPECT_EQ(GetLocaleStr(*c, kNumeric[i], "Hallo"), kExpectedInC[i]) << i;
  }
  // Items without any value keep the caller's default text.
  EXPECT_EQ(GetLocaleStr(*c, 0, "Hallo"), "Hallo");
  EXPECT_EQ(GetLocaleStr(*c, 0x7777, "Hallo"), "Hallo");
}

TEST(LocaleInfoTest, SettingsFollowTheItems) {
  const auto de = Locale::Open("de_DE.UTF-8");
  ASSERT_NE(de, nullptr);
  const TFormatSettings fs = GetLocaleFormatSettings(*de);
  EXPECT_EQ(fs.decimal_separator, ",");
  EXPECT_EQ(fs.thousand_separator, ".");
  EXPECT_EQ(fs.currency_string, "€");
  EXPECT_EQ(fs.currency_format, 3);
  EXPECT_EQ(fs.neg_curr_format, 8);
  EXPECT_EQ(fs.short_date_format, "dd.MM.yyyy");
  // The settings write the 24-hour clock as "hh", where the locale item has "HH:mm:ss"; a 12-hour
  // clock is marked by AMPM, as the English settings below show.
  EXPECT_EQ(fs.long_time_format, "hh:mm:ss");
  // The settings' day names start at Sunday, unlike the day items, which start at Monday.
  EXPECT_EQ(fs.short_day_names[0], "So");
  const TFormatSettings en = GetLocaleFormatSettings(*Locale::Open("en_US.UTF-8"));
  EXPECT_EQ(en.long_time_format, "hh:mm:ss AMPM");
  EXPECT_EQ(en.short_time_format, "hh:mm AMPM");
}

TEST(LocaleInfoTest, ThreadLocaleIsSetAndRestored) {
  const auto de = Locale::Open("de_DE.UTF-8");
  ASSERT_NE(de, nullptr);
  // Compares pointers, so both calls must return the same shared object. It relies on no earlier
  // test leaving an override on this thread.
  EXPECT_EQ(GetThreadLocale(), UserDefaultLocale());
  SetThreadLocale(de);
  EXPECT_EQ(GetThreadLocale(), de);
  // Null removes the override, which also keeps the German locale from leaking into later tests on
  // this thread.
  SetThreadLocale(nullptr);
  EXPECT_EQ(GetThreadLocale(), UserDefaultLocale());
  EXPECT_EQ(Locale::Open("xx_NOWHERE.UTF-8"), nullptr);
}

}  // namespace
}  // namespace platform::forms
