/*
 * Pins how date and time values are encoded, decoded, formatted, parsed and read from the clock. A
 * value counts days from 1899-12-30 in its whole part and holds the time of day in its fraction,
 * and the expected numbers rest on that. The plain tests need no locale. The FormatDateTimeTest
 * cases run once per entry of kTestLocales and build most expectations from the fixture's fs_, so
 * one table serves different separators, names and markers.
 */
#include "platform/forms/date_time.h"

#include "platform/base/clock.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/locale_test_support.h"

namespace platform::forms {
namespace {

// Each row goes through TryEncodeDate. A refused row must also make EncodeDate throw, so the two
// entry points agree on what is valid; an accepted row must decode to the same year, month and
// day.
TEST(DateTimeTest, EncodeAndDecodeDates) {
  struct Case {
    int year, month, day;
    bool valid;
    double value;
  };
  // The leap rule shows in two rows: 2000-02-29 is 36526 + 31 + 28 = 36585, while 1900-02-29 is
  // refused. The other refusals are month 13, year 0, day 0 and 31 April.
  const Case kCases[] = {
      {1899, 12, 30, true, 0},    {1900, 1, 1, true, 2},    {2000, 1, 1, true, 36526},
      {2000, 2, 29, true, 36585}, {1, 1, 1, true, -693593}, {9999, 12, 31, true, 2958465},
      {1900, 2, 29, false, 0},    {2001, 13, 1, false, 0},  {0, 1, 1, false, 0},
      {2001, 4, 31, false, 0},    {2001, 1, 0, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    TDateTime value = -1;
    ASSERT_EQ(TryEncodeDate(c.year, c.month, c.day, &value), c.valid);
    if (!c.valid) {
      EXPECT_THROW(EncodeDate(c.year, c.month, c.day), EConvertError);
      continue;
    }
    // Whole day counts are exact in a double, so this compares without a tolerance.
    EXPECT_EQ(value, c.value);
    int y = 0, m = 0, d = 0;
    DecodeDate(value, &y, &m, &d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

TEST(DateTimeTest, TimesAndValuesBeforeTheEpochDay) {
  int h = 0, n = 0, s = 0, ms = 0;
  DecodeTime(EncodeTime(23, 59, 59, 999), &h, &n, &s, &ms);
  EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{23, 59, 59, 999}));
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);

  // Before 1899-12-30 the time is the fraction's absolute value: -1.25 is the 29th, 06:00.
  int y = 0, m = 0, d = 0;
  DecodeDate(-1.25, &y, &m, &d);
  DecodeTime(-1.25, &h, &n, &s, &ms);
  EXPECT_EQ((std::vector<int>{y, m, d, h}), (std::vector<int>{1899, 12, 29, 6}));
  EXPECT_EQ(TimeStampToDateTime(DateTimeToTimeStamp(-1.25)), -1.25);

  // Values round to whole milliseconds: just before midnight is the next day.
  DecodeDate(0.99999999999, &y, &m, &d);
  // A day has 86,400,000 ms, so this value is about 86,399,999.999 ms and rounds up to a full day.
  // The date must carry along with the time, or the result would be midnight of the wrong day.
  DecodeTime(0.99999999999, &h, &n, &s, &ms);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{1899, 12, 31, 0, 0, 0, 0}));

  EXPECT_EQ(DayOfWeek(0), 7);                       // 1899-12-30 was a Saturday
  // Days count from Sunday as 1 to Saturday as 7.
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 7)), 1);  // a Sunday
  int dow = 0;
  // One day below -693593, the value of 0001-01-01 and the lowest date the table above accepts.
  // The call reports false and sets the year to 0.
  EXPECT_FALSE(DecodeDateFully(-693594, &y, &m, &d, &dow));  // before 0001-01-01
  EXPECT_EQ(y, 0);
  EXPECT_THROW(DateTimeToTimeStamp(1e300), EConvertError);
}

using FormatDateTimeTest = LocaleTest;

TEST_P(FormatDateTimeTest, FormatsByTheRuntimeRules) {
  // Thursday, 2021-03-04 17:05:07.089
  const TDateTime value = EncodeDate(2021, 3, 4) + EncodeTime(17, 5, 7, 89);
  const std::string& ds = fs_.date_separator;
  const std::string& ts = fs_.time_separator;
  struct Case {
    const char* format;
    std::string expected;
  };
  // The name arrays start at 0, with Sunday first for days: index 2 is March and index 4 is
  // Thursday. The rows for ddddd, dddddd, tt and c compare a shorthand with the locale pattern it
  // stands for, and an empty format must act as c.
  const Case kCases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2021-03-04 17" + ts + "05" + ts + "07.089"},
      {"d/m/yy", "4" + ds + "3" + ds + "21"},
      {"mmmm mmm", fs_.long_month_names[2] + " " + fs_.short_month_names[2]},
      {"dddd ddd", fs_.long_day_names[4] + " " + fs_.short_day_names[4]},
      {"h:mm am/pm", "5" + ts + "05 pm"},  // m after h is the minute
      {"hh A/P", "05 P"},
      {"h ampm", "5 " + fs_.time_pm_string},
      {"HH", "17"},
      {"'h'h \"m\"", "h17 m"},
      {"z zz", "89 89"},
      {"ddddd", FormatDateTime(fs_.short_date_format, value, fs_)},
      {"dddddd", FormatDateTime(fs_.long_date_format, value, fs_)},
      {"tt", FormatDateTime(fs_.long_time_format, value, fs_)},
      {"c", FormatDateTime(fs_.short_date_format, value, fs_) + " " +
                FormatDateTime(fs_.long_time_format, value, fs_)},
      {"", FormatDateTime("c", value, fs_)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatDateTime(c.format, value, fs_), c.expected);
  }
  // Midnight shows no time in "c".
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2021, 3, 4), fs_),
            FormatDateTime("ddddd", EncodeDate(2021, 3, 4), fs_));
  EXPECT_EQ(fs_.two_digit_year_century_window, 50);
}

TEST_P(FormatDateTimeTest, NamesAndPatternsOfTheLocales) {
  const TDateTime value = EncodeDate(2021, 3, 4) + EncodeTime(17, 5, 7, 0);
  const std::string name = GetParam();
  if (name == "de_DE.UTF-8") {
    EXPECT_EQ(FormatDateTime("dddd, d. mmmm yyyy", value, fs_), "Donnerstag, 4. März 2021");
    EXPECT_EQ(DateTimeToStr(value, fs_), "04.03.2021 17:05:07");
  } else if (name == "en_US.UTF-8") {
    EXPECT_EQ(FormatDateTime("dddd, mmmm d, yyyy", value, fs_), "Thursday, March 4, 2021");
    EXPECT_EQ(DateTimeToStr(value, fs_), "03/04/2021 05:05:07 PM");
  } else {
    EXPECT_EQ(DateTimeToStr(value, fs_), "03/04/21 17:05:07");
  }
}

TEST_P(FormatDateTimeTest, StrToTimeReadsHoursMinutesSecondsAndAMarker) {
  const std::string& ts = fs_.time_separator;
  // Shortens the table below; EncodeTime would throw if a row held an impossible time.
  const auto t = [](int h, int n, int s, int ms) { return EncodeTime(h, n, s, ms); };
  struct Case {
    std::string text;
    double expected;  // -1: refused
  };
  // Twelve is the special hour: 12:10 am becomes 0:10 and 12 PM stays 12, while 13 PM is refused.
  // A dangling separator, trailing letters and a number too long for an integer are refused as
  // well.
  const Case kCases[] = {
      {"7", t(7, 0, 0, 0)},
      {" 14" + ts + "30 ", t(14, 30, 0, 0)},
      {"14" + ts + "30" + ts + "15", t(14, 30, 15, 0)},
      {"14" + ts + "30" + ts + "15" + fs_.decimal_separator + "250", t(14, 30, 15, 250)},
      {"2" + ts + "05 pm", t(14, 5, 0, 0)},
      {"2" + ts + "05PM", t(14, 5, 0, 0)},
      {"12" + ts + "10 am", t(0, 10, 0, 0)},
      {"12 PM", t(12, 0, 0, 0)},
      // A locale without markers (de_DE) leaves the hour alone.
      {"1 " + fs_.time_pm_string, t(fs_.time_pm_string.empty() ? 1 : 13, 0, 0, 0)},
      {"1 " + fs_.time_am_string, t(1, 0, 0, 0)},
      {"", -1},
      {"24", -1},
      {"13 PM", -1},
      {"10" + ts + "60", -1},
      {"10" + ts, -1},
      {"10" + ts + "5x", -1},
      {"99999999999999999999", -1},
      {"am", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // 42 marks the output, so the check below proves that a refused text leaves it untouched.
    TDateTime value = 42;
    const bool ok = TryStrToTime(c.text, &value, fs_);
    EXPECT_EQ(ok, c.expected >= 0);
    if (ok)
      EXPECT_NEAR(value, c.expected, 1e-12);
    else
      EXPECT_EQ(value, 42);
  }
  // What TimeToStr writes reads back.
  const TDateTime value = t(17, 5, 7, 0);
  // The tolerance of 1e-12 day is under a tenth of a microsecond, far finer than the millisecond
  // the values hold.
  EXPECT_NEAR(StrToTime(TimeToStr(value, fs_), fs_), value, 1e-12);
  try {
    StrToTime("25", fs_);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'25' is not a valid time");
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, FormatDateTimeTest, ::testing::ValuesIn(kTestLocales),
                         LocaleTestName);


TEST(DateTimeTest, NowFollowsTheFixedSourceThenTheManualClock) {
  {
    ScopedFixedNow fixed;
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()), "2004-03-05 14:30:00");
    EXPECT_EQ(Date(), EncodeDate(2004, 3, 5));
  }
  {
    // The fixed source's block has ended, so the manual clock decides here. Its 1500 ms show as
    // 14:30:01.500, which puts its zero at 14:30:00.
    platform::base::ManualClock clock(0);
    clock.Advance(1500);
    EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", Now()), "14:30:01.500");
  }
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

}  // namespace
}  // namespace platform::forms
