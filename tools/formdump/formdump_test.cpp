#include <gtest/gtest.h>

#include "platform/forms/filer.h"
#include "tools/formdump/sample_classes.h"

namespace formdump {
namespace {

namespace pf = platform::forms;

// One gain spin edit as the form file holds it.
std::string SpinEditBlock(const char* name, int top, const char* hint, int tab_order,
                          const char* value) {
  return std::string("  object ") + name + ": TQmxExtSpinEdit\n" +
         "    Left = 63\n"
         "    Top = " +
         std::to_string(top) + "\n" +
         "    Width = 60\n"
         "    Height = 21\n"
         "    Hint = " +
         hint + "\n" +
         "    Bevel.Mode = bmWindows\n"
         "    Caret.BlinkRate = 530\n"
         "    CtlXP = False\n"
         "    CustomButtons = <>\n"
         "    ParentShowHint = False\n"
         "    ShowHint = True\n"
         "    Step = 0.1\n"
         "    TabOrder = " +
         std::to_string(tab_order) + "\n" +
         "    MaxValue = 100.0\n"
         "    EditType = ntFloat\n"
         "    Value = " +
         value + "\n" +
         "    FractionStep = 0.1\n"
         "    DateTime = " +
         value + "\n" + "  end\n";
}

const std::string kSpinEditForm =
    "object Form1: TForm1\n"
    "  Left = 192\n"
    "  Top = 107\n"
    "  Width = 743\n"
    "  Height = 480\n"
    "  Caption = 'PID'#27700#37327#25511#21046\n"
    "  OnCreate = FormCreate\n" +
    SpinEditBlock("QmxExtSpinEditP", 144, "#27604#20363#25918#22823#31995#25968", 0, "0.8") +
    SpinEditBlock("QmxExtSpinEditI", 168, "#31215#20998#26102#38388", 1, "0.5") +
    SpinEditBlock("QmxExtSpinEditD", 192, "#24494#20998#26102#38388", 2, "0.5") + "end\n";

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
