#include <gtest/gtest.h>

#include "platform/forms/filer.h"
#include "tools/formdump/sample_classes.h"

namespace formdump {
namespace {

namespace pf = platform::forms;

constexpr char kSpinEditForm[] = R"(object Form1: TForm1
  Left = 192
  Top = 107
  Width = 743
  Height = 480
  Caption = 'PID'#27700#37327#25511#21046
  OnCreate = FormCreate
  object QmxExtSpinEditP: TQmxExtSpinEdit
    Left = 63
    Top = 144
    Width = 60
    Height = 21
    Hint = #27604#20363#25918#22823#31995#25968
    Bevel.Mode = bmWindows
    Caret.BlinkRate = 530
    CtlXP = False
    CustomButtons = <>
    ParentShowHint = False
    ShowHint = True
    Step = 0.1
    TabOrder = 0
    MaxValue = 100.0
    EditType = ntFloat
    Value = 0.8
    FractionStep = 0.1
    DateTime = 0.8
  end
  object QmxExtSpinEditI: TQmxExtSpinEdit
    Left = 63
    Top = 168
    Width = 60
    Height = 21
    Hint = #31215#20998#26102#38388
    Bevel.Mode = bmWindows
    Caret.BlinkRate = 530
    CtlXP = False
    CustomButtons = <>
    ParentShowHint = False
    ShowHint = True
    Step = 0.1
    TabOrder = 1
    MaxValue = 100.0
    EditType = ntFloat
    Value = 0.5
    FractionStep = 0.1
    DateTime = 0.5
  end
  object QmxExtSpinEditD: TQmxExtSpinEdit
    Left = 63
    Top = 192
    Width = 60
    Height = 21
    Hint = #24494#20998#26102#38388
    Bevel.Mode = bmWindows
    Caret.BlinkRate = 530
    CtlXP = False
    CustomButtons = <>
    ParentShowHint = False
    ShowHint = True
    Step = 0.1
    TabOrder = 2
    MaxValue = 100.0
    EditType = ntFloat
    Value = 0.5
    FractionStep = 0.1
    DateTime = 0.5
  end
end
)";

TEST(FormdumpTest, SpinEditFormIsWrittenAndRoundTrips) {
  RegisterSampleClasses();
  const std::string text = pf::ComponentToText(BuildSpinEditForm().get());
  EXPECT_EQ(text, kSpinEditForm);
  std::unique_ptr<pf::TComponent> root(pf::TextToComponent(text));
  auto* p = dynamic_cast<GenericSpinEdit*>(root->FindComponent("QmxExtSpinEditP"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Bevel()->mode, bmWindows);
  EXPECT_EQ(p->Caret()->blink_rate, 530);
  EXPECT_EQ(p->value, 0.8);
  EXPECT_EQ(p->date_time, 0.8);
  EXPECT_EQ(pf::ComponentToText(root.get()), text);
}

TEST(FormdumpTest, SampleWidgetsRoundTrip) {
  RegisterSampleClasses();
  auto form = BuildSampleWidgetForm();
  // A character above 127 once read back as a negative number.
  dynamic_cast<SampleWidget*>(form->FindComponent("WidgetB"))->letter = static_cast<char>(0xF4);
  const std::string text = pf::ComponentToText(form.get());
  EXPECT_NE(text.find("Letter = 244"), std::string::npos);
  std::unique_ptr<pf::TComponent> root(pf::TextToComponent(text));
  auto* a = dynamic_cast<SampleWidget*>(root->FindComponent("WidgetA"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Buddy(), root->FindComponent("WidgetB"));
  EXPECT_EQ(a->letter, 'z');
  EXPECT_EQ(a->data.size(), 40u);
  EXPECT_EQ(pf::ComponentToText(root.get()), text);
}

}  // namespace
}  // namespace formdump
