/*
 * Checks that forms built in code survive being written as text and read back. Each test registers
 * the classes, writes a form, reads the text into a second component tree, and compares fields
 * there. Writing that tree again and comparing whole texts also catches differences in properties
 * no assertion names.
 */
#include <gtest/gtest.h>

#include "desktop/controls/spin_edit.h"
#include "platform/forms/filer.h"
#include "tools/formdump/sample_classes.h"

namespace formdump {
namespace {

namespace pf = platform::forms;

// The gain spin edits are the library's class, read back with the settings the desktop
// program's form stores, and the form writes again byte for byte.
TEST(FormdumpTest, SpinEditFormIsWrittenAndRoundTrips) {
  // Reading creates components by class name, so registration comes first; repeating it in each
  // test lets either run alone.
  RegisterSampleClasses();
  const std::string text = pf::ComponentToText(BuildSpinEditForm().get());
  // These are plain substring searches, so neither order nor owning component is checked. The hint
  // is in decimal character codes: its first character, U+6BD4, appears as #27604.
  for (const char* line :
       {"object Form1: TForm\n", "  object QmxExtSpinEditP: TQmxExtSpinEdit\n", "    Left = 63\n",
        "    Width = 60\n", "    Height = 21\n",
        "    Hint = #27604#20363#25918#22823#31995#25968\n", "    Bevel.Mode = bmWindows\n",
        "    Caret.BlinkRate = 530\n", "    CtlXP = False\n", "    CustomButtons = <>\n",
        "    ParentShowHint = False\n", "    ShowHint = True\n", "    Step = 0.1\n",
        "    MaxValue = 100.0\n", "    EditType = ntFloat\n", "    Value = 0.8\n",
        "    DateTime = 0.8\n", "    Value = 0.5\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  std::unique_ptr<pf::TComponent> root(pf::TextToComponent(text));
  const char* kNames[] = {"QmxExtSpinEditP", "QmxExtSpinEditI", "QmxExtSpinEditD"};
  const double kValues[] = {0.8, 0.5, 0.5};
  for (int i = 0; i < 3; ++i) {
    auto* edit = dynamic_cast<brindle::TQmxExtSpinEdit*>(root->FindComponent(kNames[i]));
    ASSERT_NE(edit, nullptr) << kNames[i];
    EXPECT_EQ(edit->Bevel()->Mode(), brindle::bmWindows);
    EXPECT_EQ(edit->Caret()->BlinkRate, 530);
    EXPECT_FALSE(edit->CtlXP());
    EXPECT_EQ(edit->EditType(), brindle::ntFloat);
    EXPECT_EQ(edit->Value(), kValues[i]);
    EXPECT_EQ(edit->Step, 0.1);
    EXPECT_EQ(edit->MaxValue(), 100.0);
    // The builder sets just Value, yet DateTime must come back equal to it.
    EXPECT_EQ(edit->DateTimeValue(), kValues[i]);
  }
  EXPECT_EQ(pf::ComponentToText(root.get()), text);
}

TEST(FormdumpTest, SampleWidgetsRoundTrip) {
  RegisterSampleClasses();
  auto form = BuildSampleWidgetForm();
  // A character above 127 once read back as a negative number.
  dynamic_cast<SampleWidget*>(form->FindComponent("WidgetB"))->letter = static_cast<char>(0xF4);
  // 0xF4 is 244 unsigned but -12 as a signed char; the text must hold the former.
  const std::string text = pf::ComponentToText(form.get());
  EXPECT_NE(text.find("Letter = 244"), std::string::npos);
  std::unique_ptr<pf::TComponent> root(pf::TextToComponent(text));
  auto* a = dynamic_cast<SampleWidget*>(root->FindComponent("WidgetA"));
  ASSERT_NE(a, nullptr);
  // The reference must lead to the WidgetB of the new tree, not the original form's.
  EXPECT_EQ(a->Buddy(), root->FindComponent("WidgetB"));
  EXPECT_EQ(a->letter, 'z');
  EXPECT_EQ(a->data.size(), 40u);
  EXPECT_EQ(pf::ComponentToText(root.get()), text);
}

}  // namespace
}  // namespace formdump
