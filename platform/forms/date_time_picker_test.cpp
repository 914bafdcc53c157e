#include "platform/forms/date_time_picker.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/clock.h"
#include "platform/forms/filer.h"
#include "platform/forms/scripted_input.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

namespace platform::forms {
namespace {

class DateTimePickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::ClearInputState();
    form.SetBounds(0, 0, 300, 250);
    picker.SetParent(&form);
    picker.SetBounds(10, 10, 150, 21);
    picker.SetDateTime(EncodeDate(2024, 1, 31) + EncodeTime(12, 30, 0, 0));
    picker.OnChange = [this](TObject*) { ++changes; };
    form.Show();
    Pump();
    picker.SetFocus();
  }
  void Pump() { input.Pump(); }
  void Key(uint32_t vk) { input.Key(vk); }
  void Type(std::u32string_view text) { input.Type(text); }
  std::string Day() { return FormatDateTime("yyyy-mm-dd", picker.DateTime()); }

  base::ManualClock clock{100000};
  TForm form{nullptr};
  TDateTimePicker picker{&form};
  ScriptedInput input{&form};
  int changes = 0;
};

TEST_F(DateTimePickerTest, FieldsStepWrapAndKeepTheDayWithinTheMonth) {
  // The default short date format is month, day, year.
  using F = TDateTimePicker::Field;
  ASSERT_EQ(picker.Fields(), (std::vector<F>{F::kMonth, F::kDay, F::kYear}));
  EXPECT_EQ(picker.DisplayText(), DateToStr(picker.DateTime()));
  struct Step {
    uint32_t vk;
    const char* day;
  };
  const Step kSteps[] = {
      {window::kVkUp, "2024-02-29"},     // 31 January + a month: the last of February
      {window::kVkDown, "2024-01-29"},   // the day stays as it became
      {window::kVkDown, "2024-12-29"},   // months wrap within the year
      {window::kVkRight, "2024-12-29"},  // to the day
      {window::kVkUp, "2024-12-30"},
      {window::kVkUp, "2024-12-31"},
      {window::kVkUp, "2024-12-01"},
      {window::kVkRight, "2024-12-01"},  // to the year
      {window::kVkUp, "2025-12-01"},
      {window::kVkRight, "2025-12-01"},  // stays at the last field
      {window::kVkUp, "2026-12-01"},
  };
  for (const Step& s : kSteps) {
    Key(s.vk);
    EXPECT_EQ(Day(), s.day) << s.vk;
  }
  EXPECT_EQ(changes, 8);
  // The time of day is kept, and code changes nothing that tells.
  EXPECT_EQ(FormatDateTime("hh:nn", picker.DateTime()), "12:30");
  picker.SetDateTime(EncodeDate(2000, 5, 5));
  EXPECT_EQ(changes, 8);

  // Bounds hold the user's steps and code alike.
  picker.SetMaxDate(EncodeDate(2000, 5, 20));
  picker.SetMinDate(EncodeDate(2000, 5, 1));
  Key(window::kVkUp);  // year 2001: held at the maximum
  EXPECT_EQ(Day(), "2000-05-20");
  picker.SetDateTime(EncodeDate(1999, 1, 1));
  EXPECT_EQ(Day(), "2000-05-01");
}

TEST_F(DateTimePickerTest, DigitsFillAFieldAndMoveOnWhenItIsFull) {
  Type(U"3");  // no month 30 and above: 3 is the whole month
  EXPECT_EQ(Day(), "2024-03-31");
  EXPECT_EQ(picker.CurrentField(), TDateTimePicker::Field::kDay);
  Type(U"1");
  Type(U"5");
  EXPECT_EQ(Day(), "2024-03-15");
  EXPECT_EQ(picker.CurrentField(), TDateTimePicker::Field::kYear);
  Type(U"1999");
  EXPECT_EQ(Day(), "1999-03-15");

  picker.SetKind(dtkTime);
  EXPECT_EQ(picker.DisplayText(), "12:30:00");
  Type(U"0");
  Type(U"7");
  Key(window::kVkDown);  // minutes wrap
  EXPECT_EQ(FormatDateTime("hh:nn:ss", picker.DateTime()), "07:29:00");
  Key(window::kVkF1 + 3);  // a time has no month to drop
  EXPECT_FALSE(picker.DroppedDown());
}

TEST_F(DateTimePickerTest, TheDroppedMonthMovesByDayWeekAndMonth) {
  Key(window::kVkF1 + 3);
  ASSERT_TRUE(picker.DroppedDown());
  EXPECT_TRUE(picker.Calendar()->Visible());
  EXPECT_EQ(picker.Calendar()->Top(), picker.Top() + picker.Height());
  Key(window::kVkRight);  // 1 February
  Key(window::kVkDown);   // 8 February
  Key(window::kVkNext);   // 8 March
  Key(window::kVkUp);     // 1 March
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", picker.CalendarDay()), "2024-03-01");
  EXPECT_EQ(changes, 0);
  Key(window::kVkEscape);
  EXPECT_FALSE(picker.DroppedDown());
  EXPECT_EQ(Day(), "2024-01-31");
  Key(window::kVkF1 + 3);
  Key(window::kVkLeft);
  Key(window::kVkReturn);
  EXPECT_EQ(Day(), "2024-01-30");
  EXPECT_EQ(changes, 1);
  // A click on a day of the dropped month takes it: 1 January 2024 is a Monday, so the
  // grid's first row starts on 31 December.
  const TRect b = picker.ButtonRect();
  window::InputMouseButton(form.Handle(), 1, true, picker.Left() + b.left + 3, picker.Top() + 5);
  window::InputMouseButton(form.Handle(), 1, false, picker.Left() + b.left + 3, picker.Top() + 5);
  Pump();
  ASSERT_TRUE(picker.DroppedDown());
  TCustomControl* month = picker.Calendar();
  const int x = month->Left() + 1 + 2 * 24 + 5, y = month->Top() + 1 + 16 + 5;  // Tuesday
  window::InputMouseButton(form.Handle(), 1, true, x, y);
  window::InputMouseButton(form.Handle(), 1, false, x, y);
  Pump();
  EXPECT_FALSE(picker.DroppedDown());
  EXPECT_EQ(Day(), "2024-01-02");
  EXPECT_EQ(FormatDateTime("hh:nn", picker.DateTime()), "12:30");
}

TEST(DateTimePickerStreamTest, KindValueAndBoundsRoundTrip) {
  RegisterControlClasses();
  TDateTimePicker picker(nullptr);
  picker.SetKind(dtkTime);
  picker.SetDateTime(EncodeDate(2020, 2, 2) + EncodeTime(1, 2, 3, 0));
  picker.SetMaxDate(EncodeDate(2030, 1, 1));
  TDateTimePicker copy(nullptr);
  TextToComponent(ComponentToText(&picker), &copy);
  EXPECT_EQ(copy.Kind(), dtkTime);
  EXPECT_DOUBLE_EQ(copy.DateTime(), picker.DateTime());
  EXPECT_DOUBLE_EQ(copy.MaxDate(), picker.MaxDate());
}

// A picker at 0 (the calendar's day zero) is saved too: a new picker starts at the
// current time.
TEST(DateTimePickerStreamTest, DayZeroSurvivesTheStoredForm) {
  RegisterControlClasses();
  TDateTimePicker picker(nullptr);
  picker.SetMinDate(0);
  picker.SetDateTime(0);
  ASSERT_EQ(picker.DateTime(), 0);
  TDateTimePicker copy(nullptr);
  TextToComponent(ComponentToText(&picker), &copy);
  EXPECT_EQ(copy.DateTime(), 0);
}

}  // namespace
}  // namespace platform::forms
