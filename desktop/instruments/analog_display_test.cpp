// The analog display's texts, its value setter's protocol and its text rectangle.
#include "desktop/instruments/analog_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindle {
namespace {

TEST(AnalogDisplayTest, TextsFromValuePrecisionUnitsAndError) {
  TgAnalogDisplay d(nullptr);
  struct Case {
    double value;
    int precision;
    const char* units;
    const char* text;
  };
  const Case kCases[] = {
      {12.34, 1, "", "12.3"},        {1234.5, 2, "%", "1234.50%"},
      {-0.75, 0, "   ", "-1"},       {42, 1, " t", "42.0 t"},  // the leading blank stays
      {3, 3, "m ", "3.000m "},       {0, 1, "", "0.0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    d.SetValue(c.value);
    d.SetPrecision(c.precision);
    d.SetUnitsText(c.units);
    EXPECT_EQ(d.DisplayText(), c.text);
  }
  d.SetErrorActive(true);
  EXPECT_EQ(d.DisplayText(), "Error");
  d.SetErrorText("No signal");
  EXPECT_EQ(d.DisplayText(), "No signal");
}

TEST(AnalogDisplayTest, ValueSetterAsksThenStoresThenTells) {
  TgAnalogDisplay d(nullptr);
  std::vector<std::string> calls;
  bool allow = true;
  d.PropertyChangeRequestHook = TPropertyChangeRequestHook(
      [&](pf::TObject*, const std::string& name, bool& ok) {
        calls.push_back("ask " + name);
        ok = allow;
      });
  d.PropertyChangedHook = TPropertyChangedHook(
      [&](pf::TObject*, const std::string& name) { calls.push_back("changed " + name); });
  d.OnChange = pf::TNotifyEvent([&](pf::TObject*) { calls.push_back("OnChange"); });

  d.SetValue(5);
  EXPECT_EQ(calls, (std::vector<std::string>{"ask Value", "changed Value", "OnChange"}));
  calls.clear();
  d.SetValue(5);  // the same value: nothing
  EXPECT_TRUE(calls.empty());
  allow = false;
  d.SetValue(6);  // refused
  EXPECT_EQ(calls, (std::vector<std::string>{"ask Value"}));
  EXPECT_EQ(d.Value(), 5);
}

TEST(AnalogDisplayTest, TextRectByAlignmentAndBorder) {
  TgAnalogDisplay d(nullptr);  // 80 x 21, lowered, margin 5
  struct Case {
    TgAlignmentHorizontal alignment;
    TgBevelStyle border;
    pf::TRect rect;
  };
  const Case kCases[] = {
      {gahCenter, gbsLowered, {2, 2, 78, 17}},
      {gahLeft, gbsLowered, {7, 2, 78, 17}},
      {gahRight, gbsNone, {2, 2, 73, 19}},
      {gahRight, gbsRaised, {2, 2, 73, 19}},
  };
  for (const Case& c : kCases) {
    d.SetAlignment(c.alignment);
    d.SetBorderStyle(c.border);
    EXPECT_EQ(d.TextRect(), c.rect) << c.alignment << " " << c.border;
  }
  // The error state keeps the alignment and the margins.
  d.SetErrorActive(true);
  EXPECT_EQ(d.TextRect(), (pf::TRect{2, 2, 73, 19}));
}

TEST(AnalogDisplayTest, NewDisplayDefaults) {
  TgAnalogDisplay d(nullptr);
  EXPECT_EQ(d.Width(), 80);
  EXPECT_EQ(d.Height(), 21);
  EXPECT_EQ(d.BackGroundColor(), pf::clBlack);
  EXPECT_EQ(d.BorderStyle(), gbsLowered);
  EXPECT_EQ(d.DisplayFont()->Color(), pf::clAqua);
  EXPECT_TRUE(d.DisplayFont()->Style().Contains(pf::fsBold));
  EXPECT_EQ(d.ErrorFont()->Color(), pf::clRed);
}

}  // namespace
}  // namespace brindle
