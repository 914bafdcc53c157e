#include "desktop/controls/spin_edit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/controls/application.h"
#include "platform/base/clock.h"
#include "platform/forms/controls.h"
#include "platform/forms/filer.h"
#include "platform/window/input.h"
#include "platform/window/messages.h"

namespace brindle {
namespace {

namespace pf = platform::forms;
namespace win = platform::window;

int64_t At(int32_t x, int32_t y) { return (x & 0xFFFF) | ((y & 0xFFFF) << 16); }

class SpinEditTest : public ::testing::Test {
 protected:
  SpinEditTest() {
    QmxApplication().SetEditMode(emInsert);
    saved_ = pf::DefaultFormatSettings();
    pf::DefaultFormatSettings() = pf::TFormatSettings();
    form.SetBounds(0, 0, 300, 100);
    edit = std::make_unique<TQmxExtSpinEdit>(&form);
    edit->SetParent(&form);
    edit->SetBounds(10, 10, 120, 24);
    form.Show();
    pf::Application().ProcessMessages();
  }
  ~SpinEditTest() override {
    edit.reset();
    pf::DefaultFormatSettings() = saved_;
  }
  // Runs the timers for ms of the manual clock, 10 ms at a time.
  void Wait(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
      clock.Advance(10);
      pf::Application().ProcessMessages();
    }
  }
  void Key(uint16_t key) { edit->KeyDown(key, {}); }
  void Caret(int32_t pos) {
    edit->SetCaretPos(pos);
    edit->SetSelStart(pos);
  }
  // The gains of the desktop program: floats stepped by 0.1 up to 100.
  void UseGain(double value) {
    edit->SetEditType(ntFloat);
    edit->Step = 0.1;
    edit->SetValue(value);
  }

  platform::base::ManualClock clock{0};
  pf::TFormatSettings saved_;
  pf::TForm form{nullptr};
  std::unique_ptr<TQmxExtSpinEdit> edit;
};

TEST_F(SpinEditTest, NewEditAndItsButton) {
  EXPECT_EQ(edit->GetText(), "0");
  EXPECT_EQ(edit->MinValue(), 0);
  EXPECT_EQ(edit->MaxValue(), 100);
  EXPECT_EQ(edit->MaskMode(), kMaskInteger);
  TQmxSpinButton* spin = edit->SpinButton();
  EXPECT_EQ(spin->Parent(), edit.get());
  EXPECT_EQ(spin->Parts(), (TQmxSpinParts{spUp, spDown}));
  // The button stands at the right of the edit area, as wide as it is high.
  EXPECT_EQ(spin->Left(), edit->EditArea().right + 1);
  EXPECT_EQ(spin->Width(), edit->EditArea().Height());
  edit->SetEnabled(false);
  EXPECT_FALSE(spin->Enabled());
}

TEST_F(SpinEditTest, FloatStepsByCaretAndClampAtTheLimit) {
  UseGain(0.8);
  EXPECT_EQ(edit->GetText(), "0.8");
  Caret(1);
  Key(38);
  EXPECT_EQ(edit->GetText(), "0.9");
  EXPECT_EQ(edit->CaretPos(), 1);
  EXPECT_EQ(edit->Value(), 0.8);  // steps change only the text
  edit->SetText("99.95");
  Caret(1);
  Key(38);
  EXPECT_EQ(edit->GetText(), "100");
  // Right of the separator the fraction step applies.
  edit->FractionStep = 0.01;
  edit->SetText("1.5");
  Caret(4);
  Key(38);
  EXPECT_EQ(edit->GetText(), "1.51");
  Key(40);
  Key(40);
  EXPECT_EQ(edit->GetText(), "1.49");
  // Page keys take the large step; below the minimum the text is raised first.
  edit->SetText("-5");
  Caret(1);
  Key(33);
  EXPECT_EQ(edit->GetText(), "10");
  Key(34);
  Key(34);
  EXPECT_EQ(edit->GetText(), "0");
}

TEST_F(SpinEditTest, IntegerStepsRoundButTestTheLimitUnrounded) {
  edit->Step = 1.5;
  edit->SetValue(5);
  Key(38);
  EXPECT_EQ(edit->GetText(), "7");
  Key(40);
  EXPECT_EQ(edit->GetText(), "5");
  edit->SetText("1");
  Key(40);  // 1 - 1.5 is not above 0: the minimum
  EXPECT_EQ(edit->GetText(), "0");
  edit->SetText("99");
  Key(38);
  EXPECT_EQ(edit->GetText(), "100");
  edit->InfiniteMax = true;
  Key(38);
  EXPECT_EQ(edit->GetText(), "102");
}

TEST_F(SpinEditTest, LeavingCommitsTheClampedValue) {
  struct Case {
    bool infinite_max;
    const char* typed;
    double value;
    const char* text;
  };
  const Case kCases[] = {{false, "150", 100, "100"}, {true, "150", 150, "150"}, {false, "42", 42, "42"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    edit->InfiniteMax = c.infinite_max;
    edit->SelectAll();
    for (const char* p = c.typed; *p != 0; ++p) edit->TypeChar(static_cast<char32_t>(*p));
    edit->Perform(win::kWmKillFocus, 0, 0);
    EXPECT_EQ(edit->Value(), c.value);
    EXPECT_EQ(edit->GetText(), c.text);
  }
}

TEST_F(SpinEditTest, ReadOnlyStopsStepsEditorDisabledStopsTyping) {
  edit->SetReadOnly(true);
  Key(38);
  edit->SpinUp();
  EXPECT_EQ(edit->GetText(), "0");
  edit->SetReadOnly(false);
  edit->EditorEnabled = false;
  edit->SelectAll();
  edit->TypeChar(U'7');
  EXPECT_EQ(edit->GetText(), "0");
  Key(38);
  EXPECT_EQ(edit->GetText(), "1");
}

TEST_F(SpinEditTest, HeldButtonRepeatsAfterDelayThenEveryInterval) {
  UseGain(0.8);
  int ups = 0;
  edit->OnSpinBtnUpClick = [&](TObject*) { ++ups; };
  TQmxSpinButton* spin = edit->SpinButton();
  spin->Perform(pf::WM_LBUTTONDOWN, pf::MK_LBUTTON, At(2, 2));
  EXPECT_EQ(edit->GetText(), "0.9");
  Wait(290);
  EXPECT_EQ(ups, 1);
  Wait(10);  // 300
  EXPECT_EQ(edit->GetText(), "1");
  Wait(100);  // 400
  EXPECT_EQ(edit->GetText(), "1.1");
  EXPECT_EQ(ups, 3);
  spin->Perform(pf::WM_LBUTTONUP, 0, At(2, 2));
  Wait(300);
  EXPECT_EQ(ups, 3);
}

// The button pressed and held as the window system delivers it: the edit hands the whole
// press to its spin button, so the caret keeps its place (and the steps their size), the
// repeats run, and the release lets the part go.
TEST_F(SpinEditTest, DeliveredPressOnTheButtonKeepsTheCaretAndRepeats) {
  UseGain(0.8);
  edit->SetFocus();
  pf::Application().ProcessMessages();
  Caret(1);
  TQmxSpinButton* spin = edit->SpinButton();
  const int32_t x = edit->Left() + spin->Left() + 2;
  const int32_t y = edit->Top() + spin->Top() + 2;
  ASSERT_TRUE(win::InputMouseButton(form.Handle(), 1, true, x, y));
  pf::Application().ProcessMessages();
  EXPECT_EQ(edit->GetText(), "0.9");
  EXPECT_EQ(edit->CaretPos(), 1);
  EXPECT_EQ(spin->PartState(spUp), kSpinPressed);
  Wait(400);
  EXPECT_EQ(edit->GetText(), "1.1");
  EXPECT_EQ(edit->CaretPos(), 1);
  ASSERT_TRUE(win::InputMouseButton(form.Handle(), 1, false, x, y));
  pf::Application().ProcessMessages();
  Wait(300);
  EXPECT_EQ(edit->GetText(), "1.1");
  // The button no longer holds the mouse: the next move shows the part hot.
  EXPECT_EQ(pf::CaptureControl(), nullptr);
  ASSERT_TRUE(win::InputMouseMove(form.Handle(), x, y + 1));
  pf::Application().ProcessMessages();
  EXPECT_EQ(spin->PartState(spUp), kSpinHot);
  EXPECT_EQ(edit->CaretPos(), 1);
}

TEST_F(SpinEditTest, StoredFormRestoresTypeValueAndText) {
  UseGain(0.5);
  edit->SetName("Gain");
  edit->SetMaxValue(50);
  edit->SetSuffix(" s");
  const std::string text = pf::ComponentToText(edit.get());
  EXPECT_NE(text.find("EditType = ntFloat"), std::string::npos) << text;
  EXPECT_NE(text.find("Value = "), std::string::npos) << text;
  EXPECT_NE(text.find("DateTime = "), std::string::npos) << text;
  RegisterSpinEditClasses();
  std::unique_ptr<pf::TComponent> back(pf::TextToComponent(text));
  auto* copy = dynamic_cast<TQmxExtSpinEdit*>(back.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->EditType(), ntFloat);
  EXPECT_EQ(copy->Value(), 0.5);
  EXPECT_EQ(copy->MaxValue(), 50);
  EXPECT_EQ(copy->GetText(), "0.5 s");
  // Read without a parent, the copy has no place in a tab order to write back.
  std::string placed = text;
  const size_t order = placed.find("  TabOrder = 0\n");
  ASSERT_NE(order, std::string::npos) << text;
  placed.erase(order, 15);
  EXPECT_EQ(pf::ComponentToText(copy), placed);
}

// Limits and values of 0 are saved like any other: a new edit starts at 0 to 100.
TEST_F(SpinEditTest, ZeroLimitsAndValuesSurviveTheStoredForm) {
  RegisterSpinEditClasses();
  struct Case {
    double min, max, value;
  };
  for (const Case c : {Case{-5, 0, -1}, Case{0, 0, 0}, Case{0, 7, 0}}) {
    SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
    TQmxExtSpinEdit source(nullptr);
    source.SetEditType(ntFloat);
    source.SetMinValue(c.min);
    source.SetMaxValue(c.max);
    source.SetValue(c.value);
    std::unique_ptr<pf::TComponent> back(pf::TextToComponent(pf::ComponentToText(&source)));
    auto* copy = dynamic_cast<TQmxExtSpinEdit*>(back.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->MinValue(), c.min);
    EXPECT_EQ(copy->MaxValue(), c.max);
    EXPECT_EQ(copy->Value(), c.value);
  }
}

}  // namespace
}  // namespace brindle
