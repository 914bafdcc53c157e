/*
 * Checks TQmxDateFormat from several sides: the texts it writes, the dates it reads back, the
 * field positions an editor asks for at a caret position, and the events its setters raise. The
 * text, parsing and field tests inject English names and a chosen separator through UsePattern, so
 * their expected strings can be spelled out. The DateLocaleTest cases leave the object with the
 * settings its constructor took and build expectations from fs_, which lets the same tests run
 * once per locale.
 */
#include "desktop/controls/date_format.h"

#include <string>

#include "desktop/controls/testing/locale_fixture.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/text_utils.h"

namespace brindle {
namespace {

namespace pf = platform::forms;

// A custom pattern over settings with English names and the given date separator.
void UsePattern(TQmxDateFormat& f, const std::string& pattern, const std::string& separator) {
  // The format strings in fs stay at their defaults, which has no effect here: with dfCustom the
  // pattern comes from FormatStr. The name lists start at January and Sunday, the order the
  // lookups by month and weekday rely on.
  pf::TFormatSettings fs;
  fs.date_separator = separator;
  fs.short_month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  fs.long_month_names = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};
  fs.short_day_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  fs.long_day_names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                       "Thursday", "Friday", "Saturday"};
  f.SetSettings(fs);
  f.SetFormat(dfCustom);
  f.SetFormatStr(pattern);
}

// Holds the clock fixed for the whole test, since CurrentYear reads the runtime's clock and the
// year 2004 asserted below would otherwise drift.
class DateFormatTest : public ::testing::Test {
  pf::ScopedFixedNow fixed_now_;
};

TEST_F(DateFormatTest, DisplayAndEditingTexts) {
  TQmxDateFormat f;
  const pf::TDateTime march5 = pf::EncodeDate(2004, 3, 5);
  struct Case {
    const char* pattern;
    const char* display;
    const char* editing;
  };
  // The longest English day and month names, Wednesday and September, both have 9 characters, so
  // "Friday" gets 3 padding spaces and "March" 4 in the fourth case. In the last case the runs yyy
  // and ddddd write nothing for display, leaving the two literal spaces after "Fri", while the
  // editing text still gives them a full year and a two-character day.
  const Case kCases[] = {
      {"dd/mm/yyyy", "05.03.2004", "05.03.2004"},
      {"D/M/YY", "5.3.04", "5 .3 .04"},
      {"d/mmm/yyyy", "5.Mar.2004", "5 .Mar.2004"},
      {"dddd d mmmm", "Friday 5 March", "Friday    5  March    "},
      {"ddd yyy ddddd", "Fri  ", "Fri 2004 5 "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    UsePattern(f, c.pattern, ".");
    EXPECT_EQ(f.FormatDate(march5), c.display);
    EXPECT_EQ(f.FormatEditDate(march5), c.editing);
  }
  // A month without a name shows blanks of the name's width.
  UsePattern(f, "mmm-yy", "/");
  // Months 13 and 0 lie just outside the name list on either side; the short names are 3
  // characters wide, hence 3 blanks.
  EXPECT_EQ(f.FormatEditDate(2004, 13, 1), "   -04");
  EXPECT_EQ(f.FormatEditDate(2004, 0, 1), "   -04");
}

TEST_F(DateFormatTest, TwoDigitYearsFallInTheWindow) {
  TQmxDateFormat f;
  UsePattern(f, "yy", "/");
  // The expected years below hold only for this clock and window, so the test stops here if either
  // differs.
  ASSERT_EQ(f.CurrentYear(), 2004);
  ASSERT_EQ(f.CenturyWindow(), 50);
  struct Case {
    int delta;
    const char* text;
    int year;
  };
  // The window value itself is the last one placed in the 2000s: with 50, "50" gives 2050 and "51"
  // gives 1951; with a YearDelta of 10, "10" gives 2010 and "11" gives 1911. A four-digit year is
  // taken as written.
  const Case kCases[] = {
      {-1, "49", 2049}, {-1, "50", 2050}, {-1, "51", 1951},   {-1, "00", 2000},
      {10, "10", 2010}, {10, "11", 1911}, {-1, "1999", 1999},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    f.SetYearDelta(static_cast<int8_t>(c.delta));
    f.SetFormatStr(std::string(c.text).size() == 4 ? "yyyy" : "yy");
    // Starting from 0 shows that the decoder itself writes month 1 and day 1 when the pattern has
    // no such fields.
    int year = 0, month = 0, day = 0;
    f.DecodeDateText(c.text, &year, &month, &day);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, 1);
    EXPECT_EQ(day, 1);
  }
}

TEST_F(DateFormatTest, ParseDateMendsFebruaryOnly) {
  TQmxDateFormat f;
  UsePattern(f, "dd/mm/yyyy", ".");
  // The last day depends on the year: 29 in the leap year 2004, 28 in 2003.
  EXPECT_EQ(f.ParseDate("31.02.2004"), pf::EncodeDate(2004, 2, 29));
  EXPECT_EQ(f.ParseDate("30.02.2003"), pf::EncodeDate(2003, 2, 28));
  EXPECT_EQ(f.ParseDate(" 5 . 3 .2004"), pf::EncodeDate(2004, 3, 5));
  // April has 30 days, and outside February a day too many is an error. The blank day in the third
  // text reads as 0 and fails just as "00" does.
  for (const char* bad : {"31.04.2004", "", "  .03.2004", "05.13.2004", "00.01.2004"}) {
    SCOPED_TRACE(bad);
    try {
      f.ParseDate(bad);
      ADD_FAILURE() << "parsed";
    } catch (const pf::EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid date format!");
    }
  }
  // Names are read ignoring case; a day name leaves the day as it is.
  UsePattern(f, "ddd, d. mmmm yyyy", ".");
  EXPECT_EQ(f.ParseDate("mon, 7. june 2004"), pf::EncodeDate(2004, 6, 7));
  int year = 0, month = 0, day = 0;
  // The month field is of the long kind, so "Juno" fails to match "June" although it begins with
  // the short name "Jun".
  f.DecodeDateText("Fri, 7. Juno 2004", &year, &month, &day);
  EXPECT_EQ(month, 0);
}

TEST_F(DateFormatTest, FieldsOfAnEditingText) {
  TQmxDateFormat f;
  UsePattern(f, "dd/mmm/yyyy", "/");
  const std::string text = "05/Mar/2004";
  struct Case {
    int n, kind, start, end;
  };
  // Positions are 1-based and the end is exclusive: "05" covers [1, 3), the slash sits at 3, "Mar"
  // covers [4, 7) and "2004" covers [8, 12).
  const Case kFields[] = {
      {1, 2, 1, 3}, {2, 13, 4, 7}, {3, 24, 8, 12}, {4, 24, 8, 12},  // no 4th: the last stays
  };
  for (const Case& c : kFields) {
    SCOPED_TRACE(c.n);
    int kind = -1, end = -1, start = -1;
    f.GetField(c.n, text, &kind, &end, &start);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
  struct At {
    int pos, field, start, length, kind, next, prev;
  };
  // For FieldAt the end counts as inside, so that a caret just behind a field still belongs to it:
  // position 3 is in field 1, and 12, one past the 11 characters, is in field 3. From the last
  // field, next gives that field's own start, 8. Past the end, next gives the position back and
  // previous gives 1.
  const At kPositions[] = {
      {1, 1, 1, 2, 2, 4, 1},   {3, 1, 1, 2, 2, 4, 1},  {4, 2, 4, 3, 13, 8, 1},
      {6, 2, 4, 3, 13, 8, 1},  {9, 3, 8, 4, 24, 8, 4}, {12, 3, 8, 4, 24, 8, 4},
      {13, 0, 0, 0, 0, 13, 1},  // past the end
  };
  for (const At& c : kPositions) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(f.FieldAt(c.pos, text), c.field);
    EXPECT_EQ(f.FieldStart(c.pos, text), c.start);
    EXPECT_EQ(f.FieldLength(c.pos, text), c.length);
    EXPECT_EQ(f.FieldKind(c.pos, text), c.kind);
    EXPECT_EQ(f.NextFieldStart(c.pos, text), c.next);
    EXPECT_EQ(f.PrevFieldStart(c.pos, text), c.prev);
  }
  // Padding spaces belong to no field; a name field without a name is empty.
  UsePattern(f, "d/mmm/yy", "/");
  // The day "5" covers [1, 2), so position 2 still counts as its end; position 3, the slash behind
  // the padding space, is in no field.
  EXPECT_EQ(f.FieldAt(2, "5 /Mar/04"), 1);
  EXPECT_EQ(f.FieldAt(3, "5 /Mar/04"), -1);
  EXPECT_EQ(f.FieldAt(4, "5 /Mar/04"), 2);
  EXPECT_EQ(f.FieldLength(4, "5 /Xyz/04"), 0);
}

TEST_F(DateFormatTest, EventsAndAssign) {
  TQmxDateFormat f;
  int changing = 0, changed = 0, notified = 0;
  f.OnFormatChanging = [&](TObject*) { ++changing; };
  f.OnFormatChanged = [&](TObject*) { ++changed; };
  f.OnChange = [&](TObject*) { ++notified; };
  f.SetFormatStr("dd/mm");  // not the pattern in use: no format change
  EXPECT_EQ((std::vector<int>{changing, changed, notified}), (std::vector<int>{1, 0, 1}));
  // The first call switches to the custom format and raises OnFormatChanged and OnChange; the two
  // calls after it store equal values and raise nothing.
  f.SetFormat(dfCustom);
  f.SetFormat(dfCustom);
  f.SetFormatStr("dd/mm");
  EXPECT_EQ((std::vector<int>{changing, changed, notified}), (std::vector<int>{1, 1, 2}));
  f.SetFormatStr("mm/dd");
  EXPECT_EQ((std::vector<int>{changing, changed, notified}), (std::vector<int>{2, 2, 3}));

  TQmxDateFormat other;
  other.SetYearDelta(20);
  other.SetFormatStr("yyyy");
  // Format goes from dfCustom back to dfShortSystem here, yet both format counters stand still and
  // OnChange runs once for all three copied properties.
  f.Assign(&other);
  EXPECT_EQ((std::vector<int>{changing, changed, notified}), (std::vector<int>{2, 2, 4}));
  EXPECT_EQ(f.Format(), dfShortSystem);
  EXPECT_EQ(f.FormatStr(), "yyyy");
  EXPECT_EQ(f.CenturyWindow(), 20);
}

// The tests call no SetSettings: the constructor copies the runtime's settings, so the
// TQmxDateFormat has to be created after the fixture has set the locale up, as it is inside the
// test bodies.
class DateLocaleTest : public EditLocaleTest {};

// The system's short and long dates, and a custom pattern in the locale's separator and
// names, read back what they write, in both texts.
TEST_P(DateLocaleTest, SystemAndCustomFormatsRoundTrip) {
  TQmxDateFormat f;
  // With a window of 50 these years also survive a short format with two-digit years: 99 reads
  // back as 1999 and 49 as 2049.
  const pf::TDateTime kDates[] = {pf::EncodeDate(2004, 3, 5), pf::EncodeDate(1999, 12, 31),
                                  pf::EncodeDate(2049, 9, 1)};
  for (TQmxDateFormats format : {dfShortSystem, dfLongSystem, dfCustom}) {
    f.SetFormat(format);
    f.SetFormatStr("dddd, d/mmmm/yyyy");
    SCOPED_TRACE(f.GetFormatString());
    for (pf::TDateTime date : kDates) {
      EXPECT_EQ(f.ParseDate(f.FormatDate(date)), date) << f.FormatDate(date);
      EXPECT_EQ(f.ParseDate(f.FormatEditDate(date)), date) << f.FormatEditDate(date);
    }
  }
  // The loop ends on dfCustom, so the custom pattern is still in use. Index 5 is Friday, counting
  // from Sunday as 0, and index 2 is March.
  EXPECT_EQ(f.FormatDate(kDates[0]), fs_.long_day_names[5] + ", 5" + fs_.date_separator +
                                         fs_.long_month_names[2] + fs_.date_separator + "2004");
}

// Names outside ASCII count as characters: fields keep their character widths.
TEST_P(DateLocaleTest, NamesArePaddedByCharacters) {
  TQmxDateFormat f;
  f.SetFormat(dfCustom);
  f.SetFormatStr("mmmm/yyyy");
  const std::string text = f.FormatEditDate(2004, 3, 5);
  const int width = f.LongestLongMonthName();
  // The 5 extra characters are a one-character separator and four year digits. Comparing bytes
  // would fail for "März", whose second letter takes two bytes in UTF-8.
  EXPECT_EQ(static_cast<int>(pf::Utf8ToChars(text).size()), width + 5);
  EXPECT_EQ(f.FieldLength(1, text),
            static_cast<int>(pf::Utf8ToChars(fs_.long_month_names[2]).size()));
  // The padded name fills positions 1 to width and the separator follows at width + 1, so the year
  // starts at width + 2.
  EXPECT_EQ(f.NextFieldStart(1, text), width + 2);
  if (German()) {
    EXPECT_EQ(text, "März     .2004");
    EXPECT_EQ(width, 9);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, DateLocaleTest, ::testing::ValuesIn(pf::kTestLocales),
                         pf::LocaleTestName);

}  // namespace
}  // namespace brindle
