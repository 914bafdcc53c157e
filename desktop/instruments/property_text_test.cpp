// Property text and property files, through the specimen that publishes one property of
// each kind.
#include "desktop/instruments/property_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "desktop/instruments/testing/property_swatch.h"
#include "platform/base/temp_file.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/format_settings.h"
#include "platform/forms/locale_info.h"

namespace brindle {
namespace {

using testing::TgPropertySpecimen;

// Binary mode keeps the "\r\n" line ends that the tests compare. A file that cannot be opened
// gives an empty string, so a missing golden file shows up as a text mismatch.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// text is complete before the load that follows.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Golden(const std::string& name) {
  return ReadFile(std::string(KVX_INSTRUMENTS_TESTDATA) + "/" + name);
}

// Sets every kind away from its default.
void Fill(TgPropertySpecimen& s) {
  // Colours are written in decimal, so this one appears in the file as 3368601.
  s.SetBackGroundColor(0x00336699);
  s.IntegerValue = -42;
  s.ByteValue = 200;
  s.CharValue = 'z';
  s.BooleanValue = true;
  s.EnumValue = gbsLowered;
  s.SetValue = pf::TFontStyles{pf::fsBold, pf::fsUnderline};
  s.DoubleValue = 0.1;
  s.SingleValue = 2.5f;
  s.CurrencyValue = pf::TCurrency{12345};
  // The value holds the separator itself, so the round trip also checks that only the first "=" of
  // a line splits it.
  s.StringValue = "with = sign";
  // This value, the string line and the collection item below have no text form. They are set so
  // that the round trip can show them still at their defaults in the loaded specimen.
  s.Int64Value = 1;
  s.FontValue->SetName("Liberation Sans");
  s.FontValue->SetColor(pf::clWindowText);
  s.Lines->Add("not saved");
  new testing::TgSpecimenItem(s.Items);
  s.SetUpdateFrameRate(25);
}

// Files under the C locale's settings unless a test says otherwise.
class PropertyFileTest : public ::testing::Test {
 protected:
  // The format settings are shared by the whole process, so they are saved before the first
  // UseLocale overwrites them.
  void SetUp() override {
    path_ = platform::base::CreateTempFile("prop");
    saved_settings_ = pf::DefaultFormatSettings();
    UseLocale("C");
  }
  // Without this a test that stops early under another locale would pass its decimal separator on
  // to the tests after it.
  void TearDown() override { pf::DefaultFormatSettings() = saved_settings_; }
  // ASSERT_TRUE needs a function returning void and ends only this function; the calling test goes
  // on with the settings it had.
  static void UseLocale(const char* name) {
    const auto locale = pf::Locale::Open(name);
    ASSERT_TRUE(locale) << name;
    pf::DefaultFormatSettings() = pf::GetLocaleFormatSettings(*locale);
  }
  std::string path_;
  pf::TFormatSettings saved_settings_;
};

TEST_F(PropertyFileTest, EveryKindRoundTripsAgainstTheGoldenFile) {
  TgPropertySpecimen saved(nullptr);
  Fill(saved);
  saved.SavePropertiesToFile(path_);
  // The whole file is compared byte for byte, so publishing another saved property, or registering
  // them in another order, means a new golden file.
  EXPECT_EQ(ReadFile(path_), Golden("property_swatch.txt"));

  // A fresh specimen starts from the defaults, so the values Fill changed can only come from the
  // file.
  TgPropertySpecimen loaded(nullptr);
  loaded.LoadPropertiesFromFile(path_);
  EXPECT_EQ(loaded.BackGroundColor(), 0x00336699);
  EXPECT_EQ(loaded.IntegerValue, -42);
  EXPECT_EQ(loaded.ByteValue, 200);
  EXPECT_EQ(loaded.CharValue, 'z');
  EXPECT_TRUE(loaded.BooleanValue);
  EXPECT_EQ(loaded.EnumValue, gbsLowered);
  EXPECT_EQ(loaded.SetValue, (pf::TFontStyles{pf::fsBold, pf::fsUnderline}));
  // Exact comparison works: the text 0.1 parses to the same double as the literal, and 2.5 is
  // exact in binary.
  EXPECT_EQ(loaded.DoubleValue, 0.1);
  EXPECT_EQ(loaded.SingleValue, 2.5f);
  EXPECT_EQ(loaded.CurrencyValue, pf::TCurrency{12345});
  EXPECT_EQ(loaded.StringValue, "with = sign");
  EXPECT_EQ(loaded.FontValue->Name(), "Liberation Sans");
  EXPECT_EQ(loaded.UpdateFrameRate(), 25);
  // The kinds that save nothing.
  EXPECT_EQ(loaded.Int64Value, 0);
  EXPECT_EQ(loaded.Lines->Count(), 0);
  EXPECT_EQ(loaded.Items->Count(), 0);
  EXPECT_FALSE(loaded.Updating());
}

TEST_F(PropertyFileTest, ReadingFindsLinesByPathAnyCaseAndTakesLinesWhole) {
  const std::string long_text(300, 'x');
  // std::function rather than a plain function pointer, because one check captures long_text by
  // reference; that string is declared first and so outlives the table.
  struct Case {
    const char* name;
    std::string line;
    std::function<bool(const TgPropertySpecimen&)> check;
  };
  // A line may hold several file lines, ended by "\r\n" or a bare "\n". Mask 3 is 1 + 2, the bits
  // of bold and italic, and -16777208 is the signed reading of 0xFF000008. Left and Top load
  // although the specimen's save-all option was not set. "IntegerValue 5" has no "=", hence no
  // name part, and the property stays 0.
  const Case kCases[] = {
      {"blanks trimmed", "StringValue =   padded  ",
       [](const auto& s) { return s.StringValue == "padded"; }},
      {"only the first = separates", "StringValue = a = b",
       [](const auto& s) { return s.StringValue == "a = b"; }},
      {"other case", "stringVALUE = lower", [](const auto& s) { return s.StringValue == "lower"; }},
      {"Boolean as 1", "BooleanValue = 1", [](const auto& s) { return s.BooleanValue; }},
      {"set as mask", "SetValue = 3",
       [](const auto& s) {
         return s.SetValue == pf::TFontStyles{pf::fsBold, pf::fsItalic};
       }},
      {"colour signed", "FontValue.Color = -16777208",
       [](const auto& s) { return s.FontValue->Color() == pf::clWindowText; }},
      {"long line whole", "StringValue = " + long_text,
       [&](const auto& s) { return s.StringValue == long_text; }},
      {"another file type", "File Type = TgSlider\r\nIntegerValue = 9",
       [](const auto& s) { return s.IntegerValue == 9; }},
      {"geometry without the option", "Left = 17\r\nTop = 4",
       [](const auto& s) { return s.Left() == 17 && s.Top() == 4; }},
      {"first of two lines", "IntegerValue = 1\nIntegerValue = 2",
       [](const auto& s) { return s.IntegerValue == 1; }},
      {"line without =", "IntegerValue 5", [](const auto& s) { return s.IntegerValue == 0; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Ends the last line of the case; the specimen below is new each time, so no case sees
    // another's values.
    WriteFile(path_, c.line + "\r\n");
    TgPropertySpecimen s(nullptr);
    s.LoadPropertiesFromFile(path_);
    EXPECT_TRUE(c.check(s));
  }

  // Written whole, too: cutting at 255 characters would lose the text.
  TgPropertySpecimen s(nullptr);
  s.StringValue = long_text;
  pf::TStringList lines;
  WritePropertiesToStrings(s, "Pre", lines);
  EXPECT_GE(lines.IndexOf("Pre.StringValue = " + long_text), 0);
  EXPECT_GE(lines.IndexOf("Pre.FontValue.Name = MS Sans Serif"), 0);
  // IndexOf compares whole lines, so this rules out a Name line with an empty value, not one with
  // some other text.
  EXPECT_LT(lines.IndexOf("Pre.Name = "), 0);
}

TEST_F(PropertyFileTest, FloatsUseTheLocalesSeparatorBothWays) {
  TgPropertySpecimen s(nullptr);
  s.DoubleValue = 2.5;
  UseLocale("de_DE.UTF-8");
  // The separator is not recorded in the file: "2,5" loads under the German settings and throws
  // under "C". The specimen s still holds 2.5, so the last save writes the same value with a
  // point.
  s.SavePropertiesToFile(path_);
  EXPECT_NE(ReadFile(path_).find("DoubleValue = 2,5\r\n"), std::string::npos);
  TgPropertySpecimen comma(nullptr);
  comma.LoadPropertiesFromFile(path_);
  EXPECT_EQ(comma.DoubleValue, 2.5);
  UseLocale("C");
  TgPropertySpecimen point(nullptr);
  EXPECT_THROW(point.LoadPropertiesFromFile(path_), pf::Exception);
  s.SavePropertiesToFile(path_);
  EXPECT_NE(ReadFile(path_).find("DoubleValue = 2.5\r\n"), std::string::npos);
}

// What a load accepts, a save writes back as text that loads again to the same file; values
// the property cannot hold are refused at the load instead.
TEST_F(PropertyFileTest, WhatLoadsSavesAsTextThatLoadsAgain) {
  // Saving keeps 15 significant digits. The largest Single, 3.4028234663852886e38, is therefore
  // saved slightly too high as 3.40282346638529E38 and must still load by rounding to the nearest
  // Single, while 3.5e38 is refused. The largest Double would be saved as 1.79769313486232E308,
  // which no Double can hold, so it is refused at the load; 1.79769313486231e308 survives. 1e-50
  // is below the smallest Single and becomes 0.
  const struct {
    const char* line;
    const char* error;  // null: loads and round-trips
  } cases[] = {
      {"SingleValue = 3.4e38", nullptr},
      {"SingleValue = 3.40282346638529E38", nullptr},  // how the largest Single is saved
      {"SingleValue = -3.4028235e38", nullptr},
      {"SingleValue = 1e-50", nullptr},
      {"SingleValue = 3.5e38", "'3.5e38' is not a valid floating point value"},
      {"SingleValue = -1e39", "'-1e39' is not a valid floating point value"},
      {"SingleValue = 033333333333333333333333333333333333333333",
       "'033333333333333333333333333333333333333333' is not a valid floating point value"},
      {"DoubleValue = 1e308", nullptr},
      {"DoubleValue = 1.79769313486231e308", nullptr},
      {"DoubleValue = 1.7976931348623157e308",
       "'1.7976931348623157e308' is not a valid floating point value"},
      {"DoubleValue = 1e309", "'1e309' is not a valid floating point value"},
      {"CurrencyValue = 922337203685477", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFile(path_, std::string(c.line) + "\r\n");
    TgPropertySpecimen s(nullptr);
    if (c.error != nullptr) {
      try {
        s.LoadPropertiesFromFile(path_);
        ADD_FAILURE() << "no exception";
      } catch (const pf::Exception& e) {
        EXPECT_EQ(e.Message(), std::string("Error Loading Properties - ") + c.error);
      }
      continue;
    }
    s.LoadPropertiesFromFile(path_);
    // Set on both specimens before they save, so that the two files cover the same properties.
    s.SetOptionSaveAllProperties(true);
    s.SavePropertiesToFile(path_);
    const std::string saved = ReadFile(path_);
    TgPropertySpecimen again(nullptr);
    ASSERT_NO_THROW(again.LoadPropertiesFromFile(path_)) << saved;
    again.SetOptionSaveAllProperties(true);
    again.SavePropertiesToFile(path_);
    // The second save is compared with the first, not with the case's line, whose spelling may
    // change: 1e-50 comes back as zero.
    EXPECT_EQ(ReadFile(path_), saved);
  }
}

TEST_F(PropertyFileTest, FailuresKeepWhatWasReadAndCarryThePrefix) {
  // DoubleValue stands first in the file but after ByteValue among the properties, which shows
  // that the walk follows the properties and not the lines.
  WriteFile(path_, "DoubleValue = 3\r\nIntegerValue = 7\r\nByteValue = x\r\n");
  TgPropertySpecimen s(nullptr);
  try {
    s.LoadPropertiesFromFile(path_);
    ADD_FAILURE() << "no exception";
  } catch (const pf::Exception& e) {
    EXPECT_EQ(e.Message(), "Error Loading Properties - 'x' is not a valid integer value");
  }
  EXPECT_EQ(s.IntegerValue, 7);   // before the bad line in property order
  EXPECT_EQ(s.DoubleValue, 0.0);  // after it
  EXPECT_FALSE(s.Updating());     // the bracket is closed anyway

  try {
    s.LoadPropertiesFromFile(path_ + ".missing");
    ADD_FAILURE() << "no exception";
  } catch (const pf::Exception& e) {
    // rfind with position 0 tests for a leading prefix; the rest of the message is left open.
    EXPECT_EQ(e.Message().rfind("Error Loading Properties - ", 0), 0u) << e.Message();
  }
  try {
    s.SavePropertiesToFile("/nonexistent-dir/x.txt");
    ADD_FAILURE() << "no exception";
  } catch (const pf::Exception& e) {
    EXPECT_EQ(e.Message().rfind("Error Saving Properties - ", 0), 0u) << e.Message();
  }
}

TEST(PropertyTextTest, ReferencesAreFollowedButNotInCircles) {
  // The two specimens refer to each other, so a walk that did not remember the objects on its path
  // would never end.
  TgPropertySpecimen a(nullptr), b(nullptr);
  a.Reference = &b;
  b.Reference = &a;
  b.IntegerValue = 5;
  pf::TStringList lines;
  WritePropertiesToStrings(a, "", lines);
  EXPECT_GE(lines.IndexOf("Reference.IntegerValue = 5"), 0);
  // a.IntegerValue is 0, so this is the line that entering a again through b would have written.
  EXPECT_LT(lines.IndexOf("Reference.Reference.IntegerValue = 0"), 0);
  lines.Clear();
  // The reader follows the same paths: the value goes through a's reference into b, and the line
  // is removed.
  lines.Add("Reference.IntegerValue = 6");
  ReadPropertiesFromStrings(a, "", lines);
  EXPECT_EQ(b.IntegerValue, 6);
  EXPECT_EQ(lines.Count(), 0);
}

TEST(PropertyTextTest, HelpersSplitAndExtract) {
  std::string left, right;
  SplitAtSeparator("  a b = c = d ", "=", left, right);
  EXPECT_EQ(left, "a b");
  EXPECT_EQ(right, "c = d");
  // The parts of the previous split are still in left and right, so this shows that a failed split
  // clears them.
  SplitAtSeparator("no separator", "=", left, right);
  EXPECT_EQ(left, "");
  EXPECT_EQ(right, "");
  pf::TStringList lines;
  lines.Add("x = 1");
  lines.Add("Y = 2");
  std::string value;
  EXPECT_TRUE(ExtractNameValue("y", value, lines));
  EXPECT_EQ(value, "2");
  EXPECT_EQ(lines.Count(), 1);
  // The first call deleted the only matching line, so the same name is no longer found.
  EXPECT_FALSE(ExtractNameValue("y", value, lines));
  TgPropertySpecimen s(nullptr);
  EXPECT_EQ(GetPublishedObjectProperty(s, "fontvalue"), s.FontValue);
  EXPECT_EQ(GetPublishedObjectProperty(s, "IntegerValue"), nullptr);
  EXPECT_EQ(GetPublishedObjectProperty(s, "Nothing"), nullptr);
}

TEST(PropertyTextTest, SetPropertyByNameConvertsByKind) {
  TgPropertySpecimen s(nullptr);
  SetPropertyByName(s, "", pf::Variant(int32_t{5}), "integervalue");
  EXPECT_EQ(s.IntegerValue, 5);
  // For a Boolean any text but "0" counts as 1, so "yes" sets it; "FALSE" below turns into 0 first
  // and clears it.
  SetPropertyByName(s, "", pf::Variant("yes"), "BooleanValue");
  EXPECT_TRUE(s.BooleanValue);
  SetPropertyByName(s, "", pf::Variant("FALSE"), "BooleanValue");
  EXPECT_FALSE(s.BooleanValue);
  SetPropertyByName(s, "", pf::Variant("yes"), "Enabled");
  EXPECT_TRUE(s.Enabled());
  // "True" becomes 1, the ordinal of gbsRaised. "yes" gets no such treatment for an enumeration
  // and fails as an integer.
  SetPropertyByName(s, "", pf::Variant("True"), "EnumValue");
  EXPECT_EQ(s.EnumValue, gbsRaised);
  EXPECT_THROW(SetPropertyByName(s, "", pf::Variant("yes"), "EnumValue"), pf::EConvertError);
  SetPropertyByName(s, "", pf::Variant(int32_t{255}), "Font.Color");
  EXPECT_EQ(s.Font()->Color(), 255);
  SetPropertyByName(s, "", pf::Variant(2.5), "DoubleValue");
  EXPECT_EQ(s.DoubleValue, 2.5);
  // The prefix is part of the path compared, so the property is found only as "P.StringValue".
  SetPropertyByName(s, "P", pf::Variant("t"), "P.StringValue");
  EXPECT_EQ(s.StringValue, "t");
  SetPropertyByName(s, "", pf::Variant(int32_t{1}), "NoSuchProperty");  // nothing
}

}  // namespace
}  // namespace brindle
