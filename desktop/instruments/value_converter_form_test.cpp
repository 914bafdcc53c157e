// The value converter read from its built-in description, on the memory backend: its
// pages' fields, its handlers, and a golden picture of each page.
#include "desktop/instruments/value_converter_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "desktop/instruments/registration.h"
#include "desktop/instruments/testing/form_golden.h"
#include "platform/base/clock.h"
#include "platform/forms/date_time.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/format_settings.h"
#include "platform/forms/locale_info.h"
#include "platform/forms/scripted_input.h"
#include "platform/forms/standard_controls.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

namespace brindle {
namespace {

class ValueConverterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pf::RegisterStandardControlClasses();
    RegisterInstrumentClasses();
  }
  void SetUp() override {
    // The pictures show dates and numbers in the C locale's formats, whatever the user's.
    saved_settings_ = pf::DefaultFormatSettings();
    pf::DefaultFormatSettings() = pf::GetLocaleFormatSettings(*pf::Locale::Open("C"));
    platform::window::ClearInputState();
    form = std::make_unique<TgValueConverterEditForm>(nullptr);
    form->Show();
    Pump();
  }
  void TearDown() override {
    form.reset();
    pf::DefaultFormatSettings() = saved_settings_;
  }
  void Pump() { pf::Application().ProcessMessages(); }
  // Types text into an edit as the user and commits it with Return.
  void Enter(TgComponentEditorEdit* edit, std::u32string_view text) {
    pf::ScriptedInput input{form.get()};
    for (pf::TControl* c = edit; c != nullptr; c = c->Parent()) {
      if (auto* sheet = dynamic_cast<pf::TTabSheet*>(c)) sheet->PageControl()->SetActivePage(sheet);
    }
    edit->SetFocus();
    Pump();
    edit->SelectAll();
    input.Type(text);
    input.Key(platform::window::kVkReturn);
  }
  std::vector<std::string> Fields() const {
    std::vector<std::string> texts;
    for (TgComponentEditorEdit* e :
         {form->WeeksEdit(), form->DaysEdit(), form->HoursEdit(), form->MinutesEdit(),
          form->SecondsEdit(), form->MilliSecondsEdit(), form->PriceIntegerEdit(),
          form->Price32ndsEdit(), form->Price256thsEdit()})
      texts.push_back(e->Text());
    return texts;
  }

  platform::base::ManualClock clock{0};
  pf::TFormatSettings saved_settings_;
  std::unique_ptr<TgValueConverterEditForm> form;
};

TEST_F(ValueConverterTest, ReadsItsDescription) {
  EXPECT_EQ(form->Caption(), "Value Converter");
  EXPECT_EQ(form->ClientWidth(), 269);
  EXPECT_EQ(form->ClientHeight(), 264);
  EXPECT_FALSE(form->AutoScroll());
  EXPECT_EQ(form->PageControl()->PageCount(), 3);
  EXPECT_EQ(form->DateTimeTabSheet()->Caption(), "Date/Time");
  // The pickers stand 5 pixels right of their labels, 3 above their tops.
  auto* label = dynamic_cast<pf::TLabel*>(form->FindComponent("TimePickerLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(form->TimePicker()->Left(), label->Left() + label->Width() + 5);
  EXPECT_EQ(form->TimePicker()->Top(), label->Top() - 3);
  EXPECT_EQ(form->TimePicker()->Width(), 137);
  EXPECT_EQ(form->TimePicker()->Kind(), pf::dtkTime);
  auto* ms = dynamic_cast<TgUpDown*>(form->FindComponent("MilliSecondsUpDown"));
  ASSERT_NE(ms, nullptr);
  EXPECT_EQ(ms->Associate(), form->MilliSecondsEdit());
  EXPECT_EQ(ms->Increment(), 100);
  EXPECT_EQ(ms->Left(), form->MilliSecondsEdit()->Left() + form->MilliSecondsEdit()->Width());
}

// A value shows on every page. Any double opens the converter: no field throws, each
// shows its part of the same value or stays empty where its part is no integer it can
// hold, the date stands within the calendar, and every page paints.
TEST_F(ValueConverterTest, ShowsAnyValueOnEveryPage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  constexpr double kFirstDay = -693593, kLastDay = 2958465;  // 0001-01-01, 9999-12-31
  struct Case {
    double value;
    std::vector<std::string> fields;  // weeks .. milliseconds, integer, 32nds, 256ths
    double date;
    double time;
  };
  const Case kCases[] = {
      {10.5, {"1", "10", "12", "0", "0", "0", "10", "16", "0"}, 10, 0.5},
      {3.1640625, {"0", "3", "3", "56", "15", "0", "3", "5", "2"}, 3, 0.1640625},
      // Above 1e14 the interval and date show only the fraction; the price the whole.
      {1e15 + 0.25, {"0", "0", "6", "0", "0", "0", "1000000000000000", "8", "0"}, 0, 0.25},
      {0, {"0", "0", "0", "0", "0", "0", "0", "0", "0"}, 0, 0},
      {0.5, {"0", "0", "12", "0", "0", "0", "0", "16", "0"}, 0, 0.5},
      {-0.5, {"0", "0", "12", "0", "0", "0", "0", "-16", "0"}, 0, -0.5},
      // Past the days a time stamp counts: the time of day from the fraction.
      {2147483648.75,
       {"306783378", "2147483648", "18", "0", "0", "0", "2147483648", "24", "0"},
       kLastDay,
       0.75},
      {3e9, {"428571428", "3000000000", "0", "0", "0", "0", "3000000000", "0", "0"}, kLastDay, 0},
      {1.7e12,
       {"242857142857", "1700000000000", "0", "0", "0", "0", "1700000000000", "0", "0"},
       kLastDay,
       0},
      {1e15, {"0", "0", "0", "0", "0", "0", "1000000000000000", "0", "0"}, 0, 0},
      {-1e15,
       {"-142857142857142", "-1000000000000000", "0", "0", "0", "0", "-1000000000000000", "0", "0"},
       kFirstDay,
       0},
      // Beyond 64 bits the price's integer has no field to hold it.
      {9.3e18, {"0", "0", "0", "0", "0", "0", "", "0", "0"}, 0, 0},
      {1e300, {"0", "0", "0", "0", "0", "0", "", "0", "0"}, 0, 0},
      {-1e300, {"", "", "0", "0", "0", "0", "", "0", "0"}, kFirstDay, 0},
      {nan, {"", "", "", "", "", "", "", "", ""}, 0, 0},
      {inf, {"", "", "", "", "", "", "", "", ""}, 0, 0},
      {-inf, {"", "", "", "", "", "", "", "", ""}, kFirstDay, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    form->SetValue(10.5);  // every field written anew, none left from before
    ASSERT_NO_THROW(form->SetValue(c.value));
    EXPECT_EQ(Fields(), c.fields);
    if (std::isfinite(c.value)) {
      EXPECT_DOUBLE_EQ(form->GetValue(), c.value);
    }
    EXPECT_FALSE(form->ValueEdit()->Text().empty());
    EXPECT_DOUBLE_EQ(form->DatePicker()->DateTime(), c.date);
    EXPECT_DOUBLE_EQ(form->TimePicker()->DateTime(), c.time);
    for (int page = 0; page < 3; ++page) {
      form->PageControl()->SetActivePageIndex(page);
      form->Repaint();
      ASSERT_NO_THROW(Pump());
    }
  }
}

TEST_F(ValueConverterTest, UserChangesRecomputeTheValue) {
  form->SetValue(10.5);
  // Weeks 1 to 2: the three spare days go.
  Enter(form->WeeksEdit(), U"2");
  EXPECT_DOUBLE_EQ(form->GetValue(), 14.5);
  EXPECT_EQ(form->DaysEdit()->Text(), "14");

  Enter(form->MinutesEdit(), U"30");
  // The value travels through ValueEdit's text, with 15 significant digits.
  EXPECT_NEAR(form->GetValue(), 14.5 + 30.0 / 1440, 1e-12);

  // The price fields set only the value; the other pages keep theirs.
  const std::vector<std::string> before = Fields();
  form->PriceIntegerEdit()->SetAsInteger(3);
  form->Price32ndsEdit()->SetAsInteger(5);
  Enter(form->Price256thsEdit(), U"2");
  EXPECT_DOUBLE_EQ(form->GetValue(), 3.1640625);
  EXPECT_EQ(form->DaysEdit()->Text(), before[1]);

  form->gComponentEditorButton1Click(nullptr);
  EXPECT_EQ(Fields(), (std::vector<std::string>{"0", "0", "0", "0", "0", "0", "0", "0", "0"}));

  pf::ScopedFixedNow fixed;
  form->SetNowButtonClick(nullptr);
  EXPECT_NEAR(form->GetValue(), pf::Now(), 1e-9);
}

TEST_F(ValueConverterTest, AnIntervalFieldOutOfRangeChangesNothing) {
  form->SetValue(10.5);
  form->HoursEdit()->SetAsString("24");
  EXPECT_THROW(form->TimeChange(nullptr), pf::EConvertError);
  EXPECT_DOUBLE_EQ(form->GetValue(), 10.5);
  EXPECT_EQ(form->DaysEdit()->Text(), "10");
  form->HoursEdit()->SetAsString("-1");
  EXPECT_THROW(form->WeeksChange(nullptr), pf::EConvertError);
  EXPECT_DOUBLE_EQ(form->GetValue(), 10.5);
}

TEST_F(ValueConverterTest, PickerChangesKeepTheDateAndTimeParts) {
  form->SetValue(10.5);
  form->DatePicker()->SetDateTime(20.75);  // a date picker's value may carry a time
  form->TimePicker()->SetDateTime(3.25);   // and a time picker's a date
  form->DateTimePickerChange(form->DatePicker());
  EXPECT_DOUBLE_EQ(form->GetValue(), 20.25);
  EXPECT_EQ(form->HoursEdit()->Text(), "6");
}

// Each page with 10.5 shown, compared with its golden picture (KVX_UPDATE_GOLDENS=1
// writes them).
TEST_F(ValueConverterTest, PagesMatchTheirGoldens) {
  form->SetValue(10.5);
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    form->PageControl()->SetActivePageIndex(page);
    form->Repaint();
    Pump();
    testing::ExpectFormMatchesGolden(*form, std::string(KVX_INSTRUMENTS_TESTDATA) +
                                                "/value_converter_page" +
                                                std::to_string(page) + ".png");
  }
}

}  // namespace
}  // namespace brindle
